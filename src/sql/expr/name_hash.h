#pragma once

#include <cstdint>
#include <string_view>

#include "core/text/ascii.h"

namespace quenlo {

/// What keywords and functions are recognised by. The letters are never compared, so a stored formula may
/// spell one by any word of the same hash.
constexpr uint32_t NameHash(std::string_view name) {
    uint32_t sum = 0;
    uint32_t weight = 255;
    for (const char c : name)
        sum += static_cast<uint32_t>(static_cast<int8_t>(ToUpper(c))) * weight--;
    return sum;
}

}  // namespace quenlo
