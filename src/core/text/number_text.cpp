/*
 * Reads and writes numbers through std::from_chars and std::to_chars, which never consult the
 * process locale. The scanners work on a copy of the caller's view, take the sign first and the
 * unsigned magnitude after it, and move the caller's view only once a number is found. The writers
 * format into local storage sized so that the conversion cannot run out of room, and then append,
 * copy or shrink the result.
 */
#include "core/text/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/text/ascii.h"
#include "core/text/text_helpers.h"

namespace quenlo {
namespace {

// The longest general text has 47 characters: a sign, 40 digits, a point and an exponent such as
// "e-308".
constexpr size_t kGeneralTextSize = 64;

/// Removes white space and a sign from the front of `text`, and tells whether it was a minus.
bool ScanSign(std::string_view& text) {
    SkipSpace(text);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    return negative;
}

// The digits go into the unsigned type, so from_chars accepts no sign of its own and "--5" is no
// number. As int32_t, "-2147483648" has a magnitude above the maximum and gets its exact value
// from the clamp.
template <class Integer>
std::optional<Integer> ScanInteger(std::string_view& text) {
    using Limits = std::numeric_limits<Integer>;
    using Magnitude = std::make_unsigned_t<Integer>;

    std::string_view rest = text;
    const bool negative = ScanSign(rest);
    Magnitude magnitude = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    if (error == std::errc::invalid_argument)
        return std::nullopt;
    // On overflow `end` still stands behind the last digit, so the caller goes on after the whole
    // number.
    text = rest.substr(end - rest.data());

    if (error == std::errc::result_out_of_range || magnitude > static_cast<Magnitude>(Limits::max()))
        return negative && Limits::is_signed ? Limits::min() : Limits::max();
    // The unsigned subtraction wraps: "-1" read as uint32_t gives 4294967295.
    return static_cast<Integer>(negative ? Magnitude{0} - magnitude : magnitude);
}

/// Whether `number`, which no double can hold, is too large rather than too small.
bool Overflows(std::string_view number) {
    // from_chars reports both cases with one error, so the size is judged by where the first
    // nonzero digit stands. "0.001e400" has its point at 1 and that digit at 4, and 1 - 4 + 400 =
    // 397 is above 0; "1e-400" gives -399.
    const std::string_view mantissa = number.substr(0, number.find_first_of("eE"));
    const int32_t exponent =
        mantissa.size() < number.size() ? ParseLong(number.substr(mantissa.size() + 1)) : 0;
    // Without a point, find gives npos, and the point counts as standing behind the last digit.
    const auto point = static_cast<int64_t>(std::min(mantissa.find('.'), mantissa.size()));
    const auto firstDigit = static_cast<int64_t>(mantissa.find_first_not_of("0."));
    return point - firstDigit + exponent > 0;
}

std::optional<double> ScanNonFinite(std::string_view& text) {
    constexpr size_t kLength = 3;
    const std::string_view word = text.substr(0, kLength);
    if ((word != "INF" && word != "NAN") || (text.size() > kLength && IsLetter(text[kLength])))
        return std::nullopt;
    text.remove_prefix(kLength);
    return word == "INF" ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
}

std::optional<double> ScanMagnitude(std::string_view& text) {
    // from_chars would itself accept "inf" and "nan" in either case, so only a digit or a point
    // may lead to it.
    if (text.empty() || !(IsDigit(text.front()) || text.front() == '.'))
        return ScanNonFinite(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::invalid_argument)
        return std::nullopt;
    const size_t length = end - text.data();
    if (error == std::errc::result_out_of_range && Overflows(text.substr(0, length)))
        value = std::numeric_limits<double>::infinity();
    text.remove_prefix(length);
    return value;
}

/// The sign of a NaN differs between processors, so it is not shown.
double WithoutNaNSign(double value) {
    return std::isnan(value) ? std::fabs(value) : value;
}

}  // namespace

void AppendUnsigned(std::string& text, uint64_t value, int minDigits) {
    char digits[std::numeric_limits<uint64_t>::digits10 + 1];
    const int count = static_cast<int>(std::to_chars(digits, std::end(digits), value).ptr - digits);
    if (count < minDigits)
        text.append(minDigits - count, '0');
    text.append(digits, count);
}

void AppendSigned(std::string& text, int64_t value, int minDigits) {
    // Negating as unsigned also works for INT64_MIN, whose magnitude no int64_t holds. `minDigits`
    // does not count the sign: -7 with 3 gives "-007".
    const auto bits = static_cast<uint64_t>(value);
    if (value < 0)
        text += '-';
    AppendUnsigned(text, value < 0 ? 0 - bits : bits, minDigits);
}

std::string GeneralText(double value, int significantDigits) {
    char text[kGeneralTextSize];
    return {text, WriteGeneralText(value, significantDigits, text)};
}

size_t WriteGeneralText(double value, int significantDigits, std::span<char> target) {
    char text[kGeneralTextSize];
    char* end = std::to_chars(text, std::end(text), WithoutNaNSign(value), std::chars_format::general,
                              std::clamp(significantDigits, 1, 40))
                    .ptr;
    // to_chars writes "e", "inf" and "nan" in lower case, while `ScanNonFinite` reads capitals
    // only.
    std::transform(text, end, text, ToUpper);
    return CopyText({text, end}, target);
}

std::string FixedText(double value, int decimals) {
    // The largest double has 309 digits before the point; the sign and the point make it 311.
    constexpr int kSignPointAndDigits = std::numeric_limits<double>::max_exponent10 + 3;
    std::string text(kSignPointAndDigits + decimals, '\0');
    const char* end = std::to_chars(text.data(), text.data() + text.size(), WithoutNaNSign(value),
                                    std::chars_format::fixed, decimals)
                          .ptr;
    text.resize(end - text.data());
    return text;
}

std::optional<int32_t> ScanLong(std::string_view& text) {
    return ScanInteger<int32_t>(text);
}

std::optional<uint32_t> ScanULong(std::string_view& text) {
    return ScanInteger<uint32_t>(text);
}

std::optional<int64_t> ScanLLong(std::string_view& text) {
    return ScanInteger<int64_t>(text);
}

std::optional<uint64_t> ScanULLong(std::string_view& text) {
    return ScanInteger<uint64_t>(text);
}

std::optional<double> ScanDouble(std::string_view& text) {
    std::string_view rest = text;
    const bool negative = ScanSign(rest);
    const std::optional<double> magnitude = ScanMagnitude(rest);
    if (!magnitude)
        return std::nullopt;
    text = rest;
    return negative ? -*magnitude : *magnitude;
}

int64_t ParsePrefixedInteger(std::string_view text) {
    std::string_view digits = Trimmed(text);
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+'))
        digits.remove_prefix(1);
    if (!digits.starts_with('0'))
        return ParseLLong(text);

    // A lone "0" and "08" have no octal digit behind the prefix; from_chars then leaves
    // `magnitude` at 0, so its other error needs no check.
    const bool hexadecimal = StartsWithNoCase(digits, "0x");
    digits.remove_prefix(hexadecimal ? 2 : 1);
    uint64_t magnitude = 0;
    const std::errc error =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, hexadecimal ? 16 : 8).ec;

    // "-0x8000000000000000" ends here as well, and INT64_MIN is its exact value.
    if (error == std::errc::result_out_of_range || magnitude > INT64_MAX)
        return negative ? INT64_MIN : INT64_MAX;
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace quenlo
