#pragma once

#include <concepts>
#include <limits>

namespace quenlo {

/// Whether `value`, cut toward zero, is a value of `Integer`. Not so for NaN.
template <std::integral Integer>
constexpr bool FitsIn(double value) {
    using Limits = std::numeric_limits<Integer>;
    // The maximum of a 64-bit type is no double, but the power of two above it is.
    constexpr double kAboveMax = 2.0 * static_cast<double>(Integer{1} << (Limits::digits - 1));
    constexpr double kMin = static_cast<double>(Limits::min());
    return value < kAboveMax && (value >= kMin || value > kMin - 1.0);
}

/// `value` cut toward zero; the nearest limit of `Integer` when it does not fit, and 0 for NaN.
template <std::integral Integer>
constexpr Integer SaturatingCast(double value) {
    if (FitsIn<Integer>(value))
        return static_cast<Integer>(value);
    if (value < 0)
        return std::numeric_limits<Integer>::min();
    return value > 0 ? std::numeric_limits<Integer>::max() : 0;
}

/// An integer keeps its low bits. A floating-point number is cut toward zero; one that does not fit, or NaN,
/// gives the smallest `Target`.
template <class Target, class Source>
constexpr Target ConvertNumber(Source value) {
    if constexpr (std::integral<Target> && std::floating_point<Source>)
        return FitsIn<Target>(value) ? static_cast<Target>(value) : std::numeric_limits<Target>::min();
    else
        return static_cast<Target>(value);
}

}  // namespace quenlo
