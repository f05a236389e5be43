#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/text/ascii.h"

namespace quenlo {

/// How many bytes at the front of `text` are in `set` or, with `complement`, are not. A NUL ends either text.
inline size_t LeadingRun(std::string_view text, std::string_view set, bool complement) {
    const std::array<bool, 256> inSet = ByteSetOf(UpToNul(set));
    size_t run = 0;
    while (run < text.size() && text[run] != '\0' && inSet[static_cast<uint8_t>(text[run])] != complement)
        ++run;
    return run;
}

}  // namespace quenlo
