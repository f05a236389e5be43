#pragma once

#include <algorithm>
#include <cstdint>

namespace quenlo {

/// For how many of the indexes 0 to `count` - 1 `isBefore` holds, given that they all precede the others.
///
/// The outcome of a probe only feeds an addition, so the processor has no branch to mispredict. For probes
/// that wait for memory, `willProbe` is told before each probe the two indexes of which the next one will be
/// one, so that it can start loading both: the waits of two steps then overlap.
template <class Predicate, class Hint>
uint32_t PartitionPoint(uint32_t count, Predicate isBefore, Hint willProbe) {
    uint32_t first = 0;
    while (count > 1) {
        const uint32_t half = count / 2;
        const uint32_t ahead = std::max((count - half) / 2, 1U) - 1;
        willProbe(first + ahead);
        willProbe(first + half + ahead);
        first += half & (0U - static_cast<uint32_t>(isBefore(first + half - 1)));
        count -= half;
    }
    return first + static_cast<uint32_t>(count == 1 && isBefore(first));
}

template <class Predicate>
uint32_t PartitionPoint(uint32_t count, Predicate isBefore) {
    return PartitionPoint(count, isBefore, [](uint32_t /*index*/) {});
}

}  // namespace quenlo
