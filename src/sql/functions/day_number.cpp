/*
 * Converts between dates, day numbers, weekdays and month counts with integer arithmetic alone.
 * Short years are completed first, by one helper with a different limit for dates and for periods.
 * The way to a day number and the way back share one count of leap days, and both treat the year 0
 * as a common year, so they must change together.
 */
#include "sql/functions/day_number.h"

namespace quenlo {
namespace {

constexpr int32_t kFirstDay = 366;
constexpr int32_t kLastDay = 3652499;
constexpr int32_t kMonthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

template <class Integer>
Integer WithCentury(Integer year, Integer firstFullYear) {
    // 69 becomes 2069 and 70 becomes 1970. With a limit of 200, 150 becomes 2050.
    if (year >= firstFullYear)
        return year;
    return year + (year < 70 ? 2000 : 1900);
}

/// The leap days of the years up to and including `year`.
int64_t LeapDaysThrough(int64_t year) {
    // Takes off three of every four century years: 2000 gives 500 - 15 = 485.
    return year / 4 - 3 * (year / 100 + 1) / 4;
}

}  // namespace

int32_t ENX_DayNumber(Date date) {
    const int64_t year = WithCentury<int64_t>(date.year, 200);
    // First as if all months had 31 days; from March on, the surplus is taken off again.
    const int64_t days = 365 * year + 31 * (date.month - 1) + date.day;
    // In January and February the leap day of the year itself is still to come, so the count stops
    // at the year before.
    if (date.month <= 2)
        return static_cast<int32_t>(days + LeapDaysThrough(year - 1));
    // The surplus is 3 days for March and 7 for December.
    return static_cast<int32_t>(days - (4 * date.month + 23) / 10 + LeapDaysThrough(year));
}

int32_t ENX_DaysInYear(int32_t year) {
    const bool leap = year % 4 == 0 && (year % 100 != 0 || (year % 400 == 0 && year != 0));
    return leap ? 366 : 365;
}

Date ENX_DateFromDayNumber(int32_t dayNumber) {
    if (dayNumber < kFirstDay || dayNumber > kLastDay)
        return {};

    // The estimate is never too late.
    int32_t year = dayNumber * 100 / 36525;
    auto day = static_cast<int32_t>(dayNumber - year * 365 - LeapDaysThrough(year - 1));
    // Moves on from an estimate that was too early, one year at a time.
    while (day > ENX_DaysInYear(year))
        day -= ENX_DaysInYear(year++);

    uint16_t month = 1;
    for (int32_t length : kMonthLengths) {
        if (month == 2)
            length += ENX_DaysInYear(year) - 365;
        if (day <= length)
            break;
        day -= length;
        ++month;
    }
    return {year, month, static_cast<uint16_t>(day)};
}

int32_t ENX_WeekDayOf(int32_t dayNumber, bool sundayFirst) {
    // Widened so that the sum cannot overflow. Day 366 gives 371 % 7 = 0, a Monday.
    return static_cast<int32_t>((int64_t{dayNumber} + (sundayFirst ? 6 : 5)) % 7);
}

uint32_t ENX_PeriodToMonths(uint32_t period) {
    return period == 0 ? 0 : WithCentury<uint32_t>(period / 100, 100) * 12 + period % 100 - 1;
}

uint32_t ENX_MonthsToPeriod(uint32_t months) {
    return months == 0 ? 0 : WithCentury<uint32_t>(months / 12, 100) * 100 + months % 12 + 1;
}

}  // namespace quenlo
