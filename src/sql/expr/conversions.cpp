#include "sql/expr/conversions.h"

#include <charconv>

#include "core/text/ascii.h"
#include "core/text/number_text.h"
#include "core/text/text_helpers.h"

namespace quenlo {
namespace {

/// `text` without the white space and the sign at its front.
std::string_view Magnitude(std::string_view text) {
    SkipSpace(text);
    return text.substr(text.starts_with('-') || text.starts_with('+') ? 1 : 0);
}

}  // namespace

int64_t ParsePrefixedInteger(std::string_view text) {
    std::string_view digits = Magnitude(text);
    if (!digits.starts_with('0'))
        return ParseLLong(text);

    const bool hexadecimal = StartsWithNoCase(digits, "0x");
    digits.remove_prefix(hexadecimal ? 2 : 1);
    uint64_t magnitude = 0;
    const std::errc error =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, hexadecimal ? 16 : 8).ec;

    const bool negative = Trimmed(text).starts_with('-');
    if (error == std::errc::result_out_of_range || magnitude > INT64_MAX)
        return negative ? INT64_MIN : INT64_MAX;
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

double ParseDecimal(std::string_view text) {
    const std::string_view digits = Magnitude(text);
    return digits.empty() || IsLetter(digits.front()) ? 0 : ParseDouble(text);
}

size_t WriteNumber(int64_t value, std::span<char> buffer) {
    char text[std::numeric_limits<int64_t>::digits10 + 2];
    return CopyText({text, std::to_chars(text, std::end(text), value).ptr}, buffer);
}

size_t WriteNumber(double value, std::span<char> buffer) {
    return WriteGeneralText(value, kDoubleDigits, buffer);
}

}  // namespace quenlo
