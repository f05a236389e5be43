#pragma once

// Numbers to text and back, alike on every build and whatever the process locale is.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenlo {

/// The significant digits that the text of a Float and of a Double shows.
inline constexpr int kFloatDigits = 6;
inline constexpr int kDoubleDigits = 16;

/// Appends the decimal digits of `value`, with zeros in front up to `minDigits`, behind "-" when negative.
void AppendUnsigned(std::string& text, uint64_t value, int minDigits = 1);
void AppendSigned(std::string& text, int64_t value, int minDigits = 1);

template <std::integral Integer>
std::string IntegerText(Integer value, int minDigits = 1) {
    std::string text;
    if constexpr (std::signed_integral<Integer>)
        AppendSigned(text, value, minDigits);
    else
        AppendUnsigned(text, value, minDigits);
    return text;
}

/// `value` as "%.*G" writes it: "0.5", "1E+20", "-INF", "NAN". The exponent has at least two digits.
std::string GeneralText(double value, int significantDigits);

/// Writes what fits of that text into `target` with a NUL behind it, and returns its length.
size_t WriteGeneralText(double value, int significantDigits, std::span<char> target);

/// `value` as "%.*f" writes it: "0.50", "-inf", "nan".
std::string FixedText(double value, int decimals);

/// Each `Scan` function reads a decimal number, after white space and a sign, off the front of `text`.
/// Without a digit it returns nothing and leaves `text` as it was. A signed number is clamped to its type. An
/// unsigned one is negated modulo the type's range, and is the maximum when its digits do not fit.
std::optional<int32_t> ScanLong(std::string_view& text);
std::optional<uint32_t> ScanULong(std::string_view& text);
std::optional<int64_t> ScanLLong(std::string_view& text);
std::optional<uint64_t> ScanULLong(std::string_view& text);

/// Also reads a fraction and an exponent, and "INF" and "NAN" as `GeneralText` writes them when no letter
/// follows. A number beyond the range of a double gives infinity or zero.
std::optional<double> ScanDouble(std::string_view& text);

/// The number that `text` begins with; 0 when there is none.
inline int32_t ParseLong(std::string_view text) {
    return ScanLong(text).value_or(0);
}

inline uint32_t ParseULong(std::string_view text) {
    return ScanULong(text).value_or(0);
}

inline int64_t ParseLLong(std::string_view text) {
    return ScanLLong(text).value_or(0);
}

inline uint64_t ParseULLong(std::string_view text) {
    return ScanULLong(text).value_or(0);
}

inline double ParseDouble(std::string_view text) {
    return ScanDouble(text).value_or(0);
}

/// The integer that `text` begins with: hexadecimal after "0x", octal after "0", else decimal. It is 0 when
/// there is none, and the nearest limit when it does not fit.
int64_t ParsePrefixedInteger(std::string_view text);

}  // namespace quenlo
