#pragma once

// Calendar arithmetic. Day 366 is 1 January of the year 1 in the Gregorian calendar. Nothing is validated: 29
// February of a common year counts through to 1 March.

#include <cstdint>

#include "core/text/date_time.h"

namespace quenlo {

/// A year below 70 is taken as one from 2000 on, and one from 70 to 199 as one from 1970 on.
int32_t ENX_DayNumber(Date date);

int32_t ENX_DaysInYear(int32_t year);

/// All zeros for a day before the year 1 or after 15 March 10000.
Date ENX_DateFromDayNumber(int32_t dayNumber);

/// 0 for the first day of the week, which is Monday unless `sundayFirst`.
int32_t ENX_WeekDayOf(int32_t dayNumber, bool sundayFirst);

/// Between a period, written YYMM or YYYYMM, and the months since the year 0. Two-digit years lie in 1970 to
/// 2069, and 0 stays 0.
uint32_t ENX_PeriodToMonths(uint32_t period);
uint32_t ENX_MonthsToPeriod(uint32_t months);

}  // namespace quenlo
