#pragma once

#include <span>
#include <string_view>

namespace quenlo {

/// Fills `target` with copies of `pattern`, the last one cut. `pattern` is not empty unless `target` is.
inline void FillWith(std::span<char> target, std::string_view pattern) {
    // What is already there is copied in turn, so the steps double in size.
    size_t filled = pattern.copy(target.data(), target.size());
    while (filled < target.size())
        filled +=
            std::string_view(target.data(), filled).copy(target.data() + filled, target.size() - filled);
}

}  // namespace quenlo
