// The date and time functions. Texts are read and written by the current date format, which the method field
// has made that of its database.

#include <functional>

#include "core/text/number_text.h"
#include "core/text/text_helpers.h"
#include "sql/expr/arithmetic.h"
#include "sql/expr/field_item.h"
#include "sql/functions/day_number.h"
#include "sql/functions/function_table.h"

namespace quenlo {
namespace {

/// An integer made of a date or a time. A field of such a type gives its value, and anything else its text.
class ENX_Item_Func_DateTime : public ENX_Item_Func_Int {
public:
    // The base class must have taken the arguments before ClassifyArgument looks at the first one.
    // The argument is classified once here, so the choice between field and text costs nothing per
    // record.
    explicit ENX_Item_Func_DateTime(Arguments arguments) : ENX_Item_Func_Int(std::move(arguments)) {
        SetResultKind(ResultKind::kUndecided);
        SetFixedLength(kTextLength);
        ClassifyArgument();
    }

protected:
    /// Nothing, and NULL, for a NULL and for a Time field.
    std::optional<Date> ReadDate(const MethodInput& input) {
        // The packed value of the field is unpacked directly, without a way through text and the
        // date format. A Time field is the unfit type, since it has no date.
        if (mField) {
            const std::optional<PackedDateTime> value = ReadField(input, FieldType::kTime);
            return value ? std::optional(UnpackDate(value->date)) : std::nullopt;
        }
        char buffer[kBufferSize];
        const auto text = ReadInto(0, input, buffer);
        return text ? std::optional(CurrentDateFormat().ParseDateParts(*text)) : std::nullopt;
    }

    /// Nothing, and NULL, for a NULL and for a Date field.
    std::optional<Time> ReadTime(const MethodInput& input) {
        if (mField) {
            const std::optional<PackedDateTime> value = ReadField(input, FieldType::kDate);
            return value ? std::optional(UnpackTime(value->time)) : std::nullopt;
        }
        // Unlike a date, a time is parsed by a static function and does not depend on the current
        // date format.
        char buffer[kBufferSize];
        const auto text = ReadInto(0, input, buffer);
        return text ? std::optional(KRT_DateFormat::ParseTimeParts(*text)) : std::nullopt;
    }

private:
    static constexpr uint32_t kTextLength = 32;
    static constexpr size_t kBufferSize = 24;

    // Keeps the first argument as a field if its type lies between kDate and kDateTime, so the
    // order of the FieldType values matters. A field of another type leaves mField null and is
    // read as a text, like an expression.
    void ClassifyArgument() {
        auto* field = dynamic_cast<ENX_Item_StringField*>(&Argument(0));
        if (field && field->GetFieldType() >= FieldType::kDate &&
            field->GetFieldType() <= FieldType::kDateTime)
            mField = field;
    }

    // A field of the unfit type is not read at all. The flag is set in both cases, so that a NULL
    // from an earlier record does not linger.
    std::optional<PackedDateTime> ReadField(const MethodInput& input, FieldType unfit) {
        const auto value = mField->GetFieldType() == unfit ? std::nullopt : mField->GetDateTime(input);
        SetNull(!value);
        return value;
    }

    // Points to the first argument, which this item holds; it is not owned here. Null means that
    // the argument is read as a text.
    ENX_Item_StringField* mField = nullptr;
};

// kPartOf is a member of Date or a function of a Date. std::invoke takes both, so YEAR needs no
// function of its own while QUARTER brings one.
template <auto kPartOf>
class DateFunction final : public ENX_Item_Func_DateTime {
public:
    using ENX_Item_Func_DateTime::ENX_Item_Func_DateTime;

    int32_t GetLong(const MethodInput& input) override {
        const std::optional<Date> date = ReadDate(input);
        return date ? std::invoke(kPartOf, *date) : 0;
    }
};

template <auto kPartOf>
class TimeFunction final : public ENX_Item_Func_DateTime {
public:
    using ENX_Item_Func_DateTime::ENX_Item_Func_DateTime;

    int32_t GetLong(const MethodInput& input) override {
        // For NULL the parts come from an all-zero time, which makes each of these functions
        // return 0; the null flag set by ReadTime remains.
        return std::invoke(kPartOf, ReadTime(input).value_or(Time{}));
    }
};

// 0 for 1 January. For 1 March 2024 it is 31 + 29 = 60. Both day numbers go through the same
// completion of short years, so the difference holds for a two-digit year too.
int32_t DaysSinceNewYear(Date date) {
    return Difference::Of(ENX_DayNumber(date), ENX_DayNumber({date.year, 1, 1}));
}

int32_t DayOfYear(Date date) {
    // Counts from 1, up to 366. The cast keeps the result between 0 and 65535: a date of all zeros
    // yields -31 before it and 65505 after it.
    return static_cast<uint16_t>(DaysSinceNewYear(date) + 1);
}

int32_t Quarter(Date date) {
    // Integer division groups the months by three: March gives 5 / 3 = 1, April 6 / 3 = 2,
    // December 14 / 3 = 4. A month of 0 gives 0.
    return (date.month + 2) / 3;
}

/// From 0 for Monday, or from 1 for Sunday.
template <bool kFromSunday>
int32_t WeekDay(Date date) {
    return ENX_WeekDayOf(ENX_DayNumber(date), kFromSunday) + (kFromSunday ? 1 : 0);
}

int32_t SecondsOfDay(Time time) {
    return time.hour * 3600 + time.minute * 60 + time.second;
}

using ENX_Item_Func_Year = DateFunction<&Date::year>;
using ENX_Item_Func_Month = DateFunction<&Date::month>;
using ENX_Item_Func_DayOfMonth = DateFunction<&Date::day>;
using ENX_Item_Func_DayOfYear = DateFunction<DayOfYear>;
using ENX_Item_Func_Quarter = DateFunction<Quarter>;
using ENX_Item_Func_To_Days = DateFunction<ENX_DayNumber>;
template <bool kFromSunday>
using ENX_Item_Func_WeekDay = DateFunction<WeekDay<kFromSunday>>;
using ENX_Item_Func_Hour = TimeFunction<&Time::hour>;
using ENX_Item_Func_Minute = TimeFunction<&Time::minute>;
using ENX_Item_Func_Second = TimeFunction<&Time::second>;
using ENX_Item_Func_Time_To_Sek = TimeFunction<SecondsOfDay>;

/// Week 1 is the first with four days in the year; the days before it are week 0. Weeks begin on Sunday, or
/// on Monday when the second argument is not 0.
class ENX_Item_Func_Week final : public ENX_Item_Func_DateTime {
public:
    using ENX_Item_Func_DateTime::ENX_Item_Func_DateTime;

    int32_t GetLong(const MethodInput& input) override {
        const std::optional<Date> date = ReadDate(input);
        // Without a second argument the value is 0, which means weeks from Sunday. The flag is
        // then set from both values, because the second read could have replaced the NULL of the
        // date.
        const std::optional<int32_t> firstDay = GetArgumentCount() > 1 ? Read(1, input) : 0;
        SetNull(!date || !firstDay);
        if (IsNull())
            return 0;

        // The weekday of 1 January, from 0 to 6, counted from the day on which weeks begin.
        const int32_t newYear = ENX_WeekDayOf(ENX_DayNumber({date->year, 1, 1}), *firstDay == 0);
        // From 4 on, at most three days of that first week lie in the year, and they go before
        // week 1. Below 4, week 1 has begun in the old year, so the number is negative. With
        // Sunday weeks, 2021 starts on a Friday: 5 gives 2 days before week 1. 2024 starts on a
        // Monday: 1 gives -1.
        const int32_t daysBeforeWeekOne = newYear >= 4 ? 7 - newYear : -newYear;
        // These days need a case of their own, because division rounds toward zero: 2 January 2021
        // would give (1 - 2) / 7 + 1 = 1 instead of 0.
        if (date->month == 1 && newYear >= 4 && date->day <= daysBeforeWeekOne)
            return 0;
        // In 2024, 6 January gives (5 + 1) / 7 + 1 = 1 and the Sunday after it (6 + 1) / 7 + 1 =
        // 2. The last days of December stay in their own year: 31 December 2024 gives (365 + 1) /
        // 7 + 1 = 53.
        return (DaysSinceNewYear(*date) - daysBeforeWeekOne) / 7 + 1;
    }
};

/// A first period of 0 gives 0, without a look at the second argument.
template <uint32_t (*kCompute)(uint32_t months, uint32_t second)>
class PeriodFunction final : public ENX_Item_Func_Int {
public:
    using ENX_Item_Func_Int::ENX_Item_Func_Int;

    int32_t GetLong(const MethodInput& input) override {
        // A NULL period takes the same way out as 0. As no second read follows, its null flag
        // stands, while a plain 0 gives a result that is not NULL.
        const int32_t period = Read(0, input).value_or(0);
        const std::optional<int32_t> second = period == 0 ? std::nullopt : Read(1, input);
        return second ? static_cast<int32_t>(kCompute(ENX_PeriodToMonths(period), *second)) : 0;
    }
};

// A negative number of months arrives as a large unsigned one, and the sum wraps round to the
// right month. 9801 is month 23976: adding 2 gives 199803, adding -1 gives 199712.
uint32_t PeriodAfter(uint32_t months, uint32_t added) {
    return ENX_MonthsToPeriod(months + added);
}

// The difference may wrap below zero; the cast to int32_t in GetLong makes it negative again. From
// 9801 and 9803 it gives -2.
uint32_t MonthsSince(uint32_t months, uint32_t period) {
    return months - ENX_PeriodToMonths(period);
}

using ENX_Item_Func_Period_Add = PeriodFunction<PeriodAfter>;
using ENX_Item_Func_Period_Diff = PeriodFunction<MonthsSince>;

/// A number written as a date or a time, in at most `kLength` characters.
template <std::string (*kTextOf)(int64_t), uint32_t kLength>
class FormattingFunction final : public ENX_Item_Func_String {
public:
    explicit FormattingFunction(Arguments arguments) : ENX_Item_Func_String(std::move(arguments)) {
        SetFixedLength(kLength);
    }

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        const std::optional<int64_t> number = Read<int64_t>(0, input);
        return number ? CopyText(kTextOf(*number), buffer) : EndText(buffer, 0);
    }
};

// A day number outside the calendar is written as the date with all parts zero, not as NULL.
std::string DayNumberText(int64_t dayNumber) {
    return CurrentDateFormat().DateText(PackDate(ENX_DateFromDayNumber(static_cast<int32_t>(dayNumber))));
}

std::string DurationText(int64_t seconds) {
    // Negated after Wrapping rather than as a signed number, since the smallest int64_t has no
    // positive counterpart.
    const uint64_t magnitude = seconds < 0 ? 0 - Wrapping(seconds) : Wrapping(seconds);
    std::string text = seconds < 0 ? "-" : "";
    // The hours are cut to 32 bits and so have at most ten digits. With the sign and six
    // characters for minutes and seconds that makes 17, the length declared for SEC_TO_TIME. -3661
    // gives a minus sign and the parts 1, 1 and 1.
    AppendUnsigned(text, static_cast<uint32_t>(magnitude / 3600), 2);
    text += ':';
    AppendUnsigned(text, magnitude / 60 % 60, 2);
    text += ':';
    AppendUnsigned(text, magnitude % 60, 2);
    return text;
}

using ENX_Item_Func_From_Days = FormattingFunction<DayNumberText, 11>;
using ENX_Item_Func_Sec_To_Time = FormattingFunction<DurationText, 17>;

// A row without numbers takes exactly one argument. WEEK takes one or two, and its GetLong depends
// on that when it asks for the count.
constexpr Function kFunctions[] = {
    Define<ENX_Item_Func_DayOfMonth>("DAYOFMONTH"),
    Define<ENX_Item_Func_WeekDay<true>>("DAYOFWEEK"),
    Define<ENX_Item_Func_DayOfYear>("DAYOFYEAR"),
    Define<ENX_Item_Func_From_Days>("FROM_DAYS"),
    Define<ENX_Item_Func_Hour>("HOUR"),
    Define<ENX_Item_Func_Minute>("MINUTE"),
    Define<ENX_Item_Func_Month>("MONTH"),
    Define<ENX_Item_Func_Period_Add>("PERIOD_ADD", 2),
    Define<ENX_Item_Func_Period_Diff>("PERIOD_DIFF", 2),
    Define<ENX_Item_Func_Quarter>("QUARTER"),
    Define<ENX_Item_Func_Second>("SECOND"),
    Define<ENX_Item_Func_Sec_To_Time>("SEC_TO_TIME"),
    Define<ENX_Item_Func_Time_To_Sek>("TIME_TO_SEC"),
    Define<ENX_Item_Func_To_Days>("TO_DAYS"),
    Define<ENX_Item_Func_Week>("WEEK", 1, 2),
    Define<ENX_Item_Func_WeekDay<false>>("WEEKDAY"),
    Define<ENX_Item_Func_Year>("YEAR"),
};

}  // namespace

std::span<const Function> DateFunctions() {
    return kFunctions;
}

}  // namespace quenlo
