/*
 * Checks the conversions between dates and day numbers, with the calendar of std::chrono as the
 * reference. The first test walks from the year 1 to the last day that can be converted and
 * compares date, weekday and number. The second takes short years and dates that do not exist, and
 * expects the numbers of the full dates they amount to.
 */
#include "sql/functions/day_number.h"

#include <chrono>

#include <gtest/gtest.h>

namespace quenlo {
namespace {

TEST(DayNumber, AgreesWithTheStandardCalendar) {
    using namespace std::chrono;
    const sys_days first = year(1) / January / 1;
    const sys_days last = year(10000) / March / 15;
    // Every day of one whole cycle of leap years, and a sample of the others.
    const auto step = [](sys_days day) {
        // 37 is no multiple of 7, so the sample still meets all weekdays.
        return days(day >= year(1800) / January / 1 && day < year(2200) / January / 1 ? 1 : 37);
    };
    for (sys_days day = first; day <= last; day += step(day)) {
        const year_month_day civil(day);
        const Date expected{int{civil.year()}, static_cast<uint16_t>(unsigned{civil.month()}),
                            static_cast<uint16_t>(unsigned{civil.day()})};
        // January 1 of the year 1 has the number 366; 365 and below give the zero date.
        const auto number = static_cast<int32_t>((day - first).count() + 366);

        ASSERT_EQ(PackDate(ENX_DateFromDayNumber(number)), PackDate(expected)) << number;
        ASSERT_EQ(ENX_WeekDayOf(number, true), static_cast<int32_t>(weekday(day).c_encoding())) << number;
        // Smaller years are taken as short ones, 199 as 2099, so they do not lead back to the same
        // number.
        if (expected.year >= 200) {
            ASSERT_EQ(ENX_DayNumber(expected), number);
        }
    }
    EXPECT_EQ(PackDate(ENX_DateFromDayNumber(3652499)), PackDate({10000, 3, 15}));
    EXPECT_EQ(PackDate(ENX_DateFromDayNumber(3652500)), 0U);
    EXPECT_EQ(PackDate(ENX_DateFromDayNumber(365)), 0U);
}

TEST(DayNumber, CompletesShortYearsAndCountsThroughInvalidDates) {
    // Years below 70 count from 2000, also negative ones, and those from 70 to 199 count from
    // 1900. Surplus days and months run on into the next month or year.
    const std::pair<Date, Date> same[] = {
        {{69, 1, 1}, {2069, 1, 1}}, {{70, 1, 1}, {1970, 1, 1}},    {{199, 1, 1}, {2099, 1, 1}},
        {{-5, 1, 1}, {1995, 1, 1}}, {{2001, 2, 29}, {2001, 3, 1}}, {{2001, 13, 1}, {2002, 1, 1}},
    };
    for (const auto& [written, meant] : same)
        EXPECT_EQ(ENX_DayNumber(written), ENX_DayNumber(meant)) << written.year;
}

}  // namespace
}  // namespace quenlo
