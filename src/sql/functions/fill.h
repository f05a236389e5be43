#pragma once

#include <span>
#include <string_view>

namespace quenlo {

/// Fills `target` with copies of its first `length` characters, the last one cut. `length` is not 0 unless
/// `target` is empty.
inline void RepeatFront(std::span<char> target, size_t length) {
    // What is already there is copied in turn, so the steps double in size.
    while (length < target.size())
        length += std::string_view(target.data(), length).copy(&target[length], target.size() - length);
}

/// The same with copies of `pattern`, which lies elsewhere.
inline void FillWith(std::span<char> target, std::string_view pattern) {
    RepeatFront(target, pattern.copy(target.data(), target.size()));
}

}  // namespace quenlo
