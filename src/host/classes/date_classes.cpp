// QDate, QTime and QDateTime.

#include "host/classes/field_class.h"
#include "kernel/fields/date_fields.h"

namespace quenlo {
namespace {

/// The date or the time of a `Field`, which `kGet` reads and `kSet` writes as a whole.
template <class Field, auto kGet, auto kSet>
struct Parts {
    using Whole = std::invoke_result_t<decltype(kGet), Field&>;

    // Reads the whole value and picks one member out of it, so reading Year, Month and Day takes
    // three full reads.
    template <auto kPart>
    static int32_t GetPart(Field& field) {
        return (field.*kGet)().*kPart;
    }

    template <auto kPart>
    static void SetPart(Field& field, int32_t value) {
        // The other two parts are kept by reading the value first and writing it back whole.
        // Setting Month to 2 on 31 January 2024 therefore hands 2024, 2, 31 to the setter.
        // Assigning the parts one after another passes through such mixed values; SetAll writes
        // once and avoids them.
        Whole whole = (field.*kGet)();
        // A member reached through a pointer to member has a reference type here, which must be
        // stripped before the cast. The cast narrows the host's integer to the width of the member
        // without a range check.
        whole.*kPart = static_cast<std::remove_reference_t<decltype(whole.*kPart)>>(value);
        (field.*kSet)(whole);
    }

    static void SetAll(Field& field, int32_t first, uint16_t second, uint16_t third) {
        // Braces do not allow narrowing, so the year can go in as a 32-bit value while the hour
        // needs the cast. A year of -1 stays -1, but an hour of -1 reaches the setter as 65535.
        if constexpr (std::is_same_v<Whole, Date>)
            (field.*kSet)({first, second, third});
        else
            (field.*kSet)({static_cast<uint16_t>(first), second, third});
    }

    // Makes the record for one property, with separate entry names for reading and writing. The
    // names are template arguments, so they must be literals or constants.
    template <auto kPart, FixedText kGetEntry, FixedText kSetEntry>
    static HostPropertyRecord Part(const char* name) {
        return Property(name, Get<kGetEntry, kKeep, GetPart<kPart>>(),
                        Set<kSetEntry, kKeep, SetPart<kPart>>());
    }
};

using DateParts = Parts<QNK_Date, &QNK_Date::Get, &QNK_Date::Set>;
using TimeParts = Parts<QNK_Time, &QNK_Time::Get, &QNK_Time::Set>;
using DateHalf = Parts<QNK_DateTime, &QNK_DateTime::GetDate, &QNK_DateTime::SetDate>;
using TimeHalf = Parts<QNK_DateTime, &QNK_DateTime::GetTime, &QNK_DateTime::SetTime>;

HostPropertyRecord gDateProperties[] = {
    DateParts::Part<&Date::year, "Year_GetValue...", "Year_SetValue...">("Year"),
    DateParts::Part<&Date::month, "Month_GetValue...", "Month_SetValue...">("Month"),
    DateParts::Part<&Date::day, "Day_GetValue...", "Day_SetValue...">("Day"),
};

HostMethodRecord gDateMethods[] = {
    PlainConstructor<"Date", QNK_Date>(),
    FlagsConstructor<"Date", QNK_Date>(),
    Method<"SetDate...", kKeep, DateParts::SetAll>("Set(year as integer, month as integer, day as integer)"),
};

HostPropertyRecord gTimeProperties[] = {
    TimeParts::Part<&Time::hour, "Hour_GetValue...", "Hours_SetValue...">("Hour"),
    TimeParts::Part<&Time::minute, "Minutes_GetValue...", "Minutes_SetValue...">("Minute"),
    TimeParts::Part<&Time::second, "Seconds_GetValue...", "Seconds_SetValue...">("Second"),
};

HostMethodRecord gTimeMethods[] = {
    PlainConstructor<"Time", QNK_Time>(),
    FlagsConstructor<"Time", QNK_Time>(),
    Method<"SetTimeValue...", kKeep, TimeParts::SetAll>(
        "Set(hour as integer, minute as integer, second as integer)"),
};

// The first three properties work on the date and the last three on the time of the same field.
// Setting Hour reads and writes through GetTime and SetTime only.
HostPropertyRecord gDateTimeProperties[] = {
    DateHalf::Part<&Date::year, "DateTime_GetYear...", "DateTime_SetYear...">("Year"),
    DateHalf::Part<&Date::month, "DateTime_GetMonth...", "DateTime_SetMonth...">("Month"),
    DateHalf::Part<&Date::day, "DateTime_GetDay...", "DateTime_SetDay...">("Day"),
    TimeHalf::Part<&Time::hour, "DateTime_GetHours...", "DateTime_SetHours...">("Hour"),
    TimeHalf::Part<&Time::minute, "DateTime_GetMinutes...", "DateTime_SetMinutes...">("Minute"),
    TimeHalf::Part<&Time::second, "DateTime_GetSeconds...", "DateTime_SetSeconds...">("Second"),
};

// No method sets both halves at once, so a full change takes SetDate and SetTime, two separate
// writes.
HostMethodRecord gDateTimeMethods[] = {
    PlainConstructor<"DateTime", QNK_DateTime>(),
    FlagsConstructor<"DateTime", QNK_DateTime>(),
    Method<"DateTime_SetDate...", kKeep, DateHalf::SetAll>(
        "SetDate(year as integer, month as integer, day as integer)"),
    Method<"DateTime_SetTime...", kKeep, TimeHalf::SetAll>(
        "SetTime(hour as integer, minute as integer, second as integer)"),
};

// All three derive from QField directly: to the host a QDateTime is neither a QDate nor a QTime,
// which is why it declares the six parts itself.
FieldClass gClasses[] = {
    Subclass(FieldType::kDate, "QDate", "QField", gDateProperties, gDateMethods),
    Subclass(FieldType::kTime, "QTime", "QField", gTimeProperties, gTimeMethods),
    Subclass(FieldType::kDateTime, "QDateTime", "QField", gDateTimeProperties, gDateTimeMethods),
};

}  // namespace

std::span<FieldClass> DateClasses() {
    return gClasses;
}

}  // namespace quenlo
