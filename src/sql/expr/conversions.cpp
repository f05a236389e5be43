/*
 * Reads numbers from the text of a formula and writes numbers as text into the caller's buffer.
 */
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

double ParseDecimal(std::string_view text) {
    const std::string_view digits = Magnitude(text);
    // Only the check looks behind the sign: "-INF" gives 0, while "-12" reaches ParseDouble with
    // its sign.
    return digits.empty() || IsLetter(digits.front()) ? 0 : ParseDouble(text);
}

size_t WriteNumber(int64_t value, std::span<char> buffer) {
    // digits10 is 18, and the longest text, that of the smallest integer, takes 19 digits and a
    // sign: 20 characters.
    char text[std::numeric_limits<int64_t>::digits10 + 2];
    return CopyText({text, std::to_chars(text, std::end(text), value).ptr}, buffer);
}

size_t WriteNumber(double value, std::span<char> buffer) {
    return WriteGeneralText(value, kDoubleDigits, buffer);
}

}  // namespace quenlo
