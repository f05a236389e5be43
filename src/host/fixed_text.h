#pragma once

#include <cstddef>

namespace quenlo {

/// A string literal that can be a template argument and be joined with others at compile time.
template <size_t kSize>
struct FixedText {
    char chars[kSize] = {};

    constexpr FixedText() = default;
    constexpr FixedText(const char (&literal)[kSize]) {
        for (size_t i = 0; i < kSize; ++i)
            chars[i] = literal[i];
    }
};

namespace detail {

template <FixedText... kParts>
constexpr auto Join() {
    FixedText<((sizeof kParts.chars - 1) + ... + 1)> joined;
    size_t length = 0;
    const auto append = [&](const char* part) {
        while (*part != '\0')
            joined.chars[length++] = *part++;
    };
    (append(kParts.chars), ...);
    return joined;
}

}  // namespace detail

template <FixedText... kParts>
inline constexpr auto kJoined = detail::Join<kParts...>();

}  // namespace quenlo
