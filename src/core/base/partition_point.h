#pragma once

#include <cstdint>

namespace quenlo {

/// For how many of the indexes 0 to `count` - 1 `isBefore` holds, given that they all precede the others.
///
/// The outcome of a probe only feeds an addition, so the processor has no branch to mispredict.
template <class Predicate>
uint32_t PartitionPoint(uint32_t count, Predicate isBefore) {
    uint32_t first = 0;
    while (count > 1) {
        const uint32_t half = count / 2;
        first += half & (0U - static_cast<uint32_t>(isBefore(first + half - 1)));
        count -= half;
    }
    return first + static_cast<uint32_t>(count == 1 && isBefore(first));
}

}  // namespace quenlo
