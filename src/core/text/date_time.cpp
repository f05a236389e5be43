#include "core/text/date_time.h"

#include "core/text/number_text.h"
#include "platform/locale.h"

namespace quenlo {
namespace {

KRT_DateFormat gDefaultFormat;
const KRT_DateFormat* gCurrentFormat = &gDefaultFormat;

bool IsKnown(DateOrder order) {
    return order <= DateOrder::kYearMonthDay;
}

/// Reads numbers that are one character apart. From the first one that is missing on, all are 0.
class PartScanner {
public:
    explicit PartScanner(std::string_view text) : mRest(text) {}

    uint16_t Next() { return static_cast<uint16_t>(Take(ScanULong(mRest))); }
    int32_t NextYear() { return Take(ScanLong(mRest)); }
    void Stop() { mRest = {}; }

    bool SkipMinus() {
        const bool minus = mRest.starts_with('-');
        mRest.remove_prefix(minus ? 1 : 0);
        return minus;
    }

private:
    template <class Integer>
    Integer Take(std::optional<Integer> number) {
        if (number && !mRest.empty())
            mRest.remove_prefix(1);
        else
            Stop();
        return number.value_or(0);
    }

    std::string_view mRest;
};

Date ScanDate(PartScanner& parts, const KRT_DateFormat& format) {
    const DateOrder order = format.order;
    const bool negative = parts.SkipMinus();
    Date date;
    if (!IsKnown(order))
        parts.Stop();
    if (order == DateOrder::kYearMonthDay)
        date.year = parts.NextYear();
    date.month = parts.Next();
    date.day = parts.Next();
    if (order == DateOrder::kDayMonthYear)
        std::swap(date.month, date.day);
    if (order != DateOrder::kYearMonthDay)
        date.year = parts.NextYear();
    date.year = format.CompleteYear(negative ? static_cast<int32_t>(-int64_t{date.year}) : date.year);
    return date;
}

Time ScanTime(PartScanner& parts) {
    return {parts.Next(), parts.Next(), parts.Next()};
}

void AppendPair(std::string& text, uint16_t first, char separator, uint16_t second) {
    AppendUnsigned(text, first, 2);
    text += separator;
    AppendUnsigned(text, second, 2);
}

}  // namespace

KRT_DateFormat::~KRT_DateFormat() {
    if (gCurrentFormat == this)
        gCurrentFormat = &gDefaultFormat;
}

int32_t KRT_DateFormat::CompleteYear(int32_t year) const {
    if (bound == 0 || year < 0 || year > 99)
        return year;
    return static_cast<int32_t>(int64_t{year} + (year > bound ? century1 : century2));
}

uint32_t KRT_DateFormat::ParseDate(std::string_view text) const {
    return ParseDateTime(text).date;
}

PackedDateTime KRT_DateFormat::ParseDateTime(std::string_view text) const {
    PartScanner parts(text);
    const Date date = ScanDate(parts, *this);
    return {PackTime(ScanTime(parts)), PackDate(date)};
}

uint32_t KRT_DateFormat::ParseTime(std::string_view text) {
    return PackTime(ParseTimeParts(text));
}

Date KRT_DateFormat::ParseDateParts(std::string_view text) const {
    PartScanner parts(text);
    return ScanDate(parts, *this);
}

Time KRT_DateFormat::ParseTimeParts(std::string_view text) {
    PartScanner parts(text);
    return ScanTime(parts);
}

std::string KRT_DateFormat::DateText(uint32_t date) const {
    constexpr int kYearDigits = 4;
    const auto [year, month, day] = UnpackDate(date);
    std::string text;
    if (order == DateOrder::kYearMonthDay) {
        AppendSigned(text, year, kYearDigits);
        text += dateSep;
        AppendPair(text, month, dateSep, day);
    } else if (IsKnown(order)) {
        const bool dayFirst = order == DateOrder::kDayMonthYear;
        AppendPair(text, dayFirst ? day : month, dateSep, dayFirst ? month : day);
        text += dateSep;
        AppendSigned(text, year, kYearDigits);
    }
    return text;
}

std::string KRT_DateFormat::TimeText(uint32_t time) const {
    const auto [hour, minute, second] = UnpackTime(time);
    std::string text;
    AppendPair(text, hour, timeSep, minute);
    text += timeSep;
    AppendUnsigned(text, second, 2);
    return text;
}

std::string KRT_DateFormat::DateTimeText(PackedDateTime value) const {
    return IsKnown(order) ? DateText(value.date) + ' ' + TimeText(value.time) : std::string();
}

void KRT_InitDateFormat() {
    KRT_FreeDateFormat();
    const platform::DateSettings locale = platform::GetDateSettings();
    gDefaultFormat.order = static_cast<DateOrder>(locale.order);
    gDefaultFormat.dateSep = locale.dateSeparator;
    gDefaultFormat.timeSep = locale.timeSeparator;
}

void KRT_FreeDateFormat() {
    gDefaultFormat = {};
    gCurrentFormat = &gDefaultFormat;
}

const KRT_DateFormat& DefaultDateFormat() {
    return gDefaultFormat;
}

const KRT_DateFormat& CurrentDateFormat() {
    return *gCurrentFormat;
}

void SetCurrentDateFormat(const KRT_DateFormat& format) {
    gCurrentFormat = &format;
}

}  // namespace quenlo
