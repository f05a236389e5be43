#pragma once

// Dates and times, packed so that they order as numbers. Nothing is validated: a month 13 stays one.
//
//   date   | year (23 bits, signed) | month (4) | day (5) |
//   time   | hour (20 bits)  | minute (6) | second (6)    |

#include <cstdint>
#include <string>
#include <string_view>

namespace quenlo {

struct Date {
    int32_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
};

struct Time {
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
};

/// The value of a DateTime field: the packed time, then the packed date.
struct PackedDateTime {
    uint32_t time = 0;
    uint32_t date = 0;

    bool operator==(const PackedDateTime&) const = default;
};

constexpr uint32_t PackDate(Date date) {
    return static_cast<uint32_t>(date.year) << 9 | (date.month & 15U) << 5 | (date.day & 31U);
}

constexpr Date UnpackDate(uint32_t packed) {
    return {static_cast<int32_t>(packed) >> 9, static_cast<uint16_t>(packed >> 5 & 15),
            static_cast<uint16_t>(packed & 31)};
}

constexpr uint32_t PackTime(Time time) {
    return uint32_t{time.hour} << 12 | (time.minute & 63U) << 6 | (time.second & 63U);
}

constexpr Time UnpackTime(uint32_t packed) {
    return {static_cast<uint16_t>(packed >> 12), static_cast<uint16_t>(packed >> 6 & 63),
            static_cast<uint16_t>(packed & 63)};
}

/// With any other value no date is read and its text is empty.
enum class DateOrder : uint8_t {
    kMonthDayYear = 0,
    kDayMonthYear = 1,
    kYearMonthDay = 2,
};

/// How dates and times are written and read. Every database has its own.
struct KRT_DateFormat {
    DateOrder order = DateOrder::kMonthDayYear;
    char dateSep = '/';
    char timeSep = ':';
    int32_t century1 = 1900;  ///< Added to a year from `bound` + 1 to 99.
    int32_t century2 = 2000;  ///< Added to a year from 0 to `bound`.
    uint16_t bound = 20;      ///< 0 leaves every year as it is.

    /// A format that dies while it is current makes the default one current.
    ~KRT_DateFormat();

    /// `year` with its century when it has two digits.
    int32_t CompleteYear(int32_t year) const;

    /// Any one character separates two parts, and parts that are missing are 0.
    uint32_t ParseDate(std::string_view text) const;
    PackedDateTime ParseDateTime(std::string_view text) const;
    static uint32_t ParseTime(std::string_view text);

    /// The same without packing, which would cut a part that is out of its range.
    Date ParseDateParts(std::string_view text) const;
    static Time ParseTimeParts(std::string_view text);

    std::string DateText(uint32_t date) const;
    std::string TimeText(uint32_t time) const;
    std::string DateTimeText(PackedDateTime value) const;
};

/// Takes the default format from the system's locale and makes it current.
void KRT_InitDateFormat();

/// Forgets the locale's settings and whichever format is current.
void KRT_FreeDateFormat();

const KRT_DateFormat& DefaultDateFormat();

/// The format of the conversions that are given none: the one last made current.
const KRT_DateFormat& CurrentDateFormat();
void SetCurrentDateFormat(const KRT_DateFormat& format);

}  // namespace quenlo
