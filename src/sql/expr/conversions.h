#pragma once

// How a value of a formula changes its form. None of this allocates or depends on the process locale.

#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "core/base/numeric_cast.h"

namespace quenlo {

/// An integer keeps its low bits. A floating-point number is cut toward zero; one that does not fit, or NaN,
/// gives the smallest `Target`.
template <class Target, class Source>
constexpr Target ConvertNumber(Source value) {
    if constexpr (std::integral<Target> && std::floating_point<Source>)
        return FitsIn<Target>(value) ? static_cast<Target>(value) : std::numeric_limits<Target>::min();
    else
        return static_cast<Target>(value);
}

/// The integer that `text` begins with: hexadecimal after "0x", octal after "0", else decimal. It is 0 when
/// there is none, and the nearest limit when it does not fit.
int64_t ParsePrefixedInteger(std::string_view text);

/// The decimal number that `text` begins with; 0 when there is none. No word is a number, not even "INF".
double ParseDecimal(std::string_view text);

/// Write what fits of the number's text, with a NUL behind it, and return its length.
size_t WriteNumber(int64_t value, std::span<char> buffer);
size_t WriteNumber(double value, std::span<char> buffer);

}  // namespace quenlo
