#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <set>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/types.h"

namespace quenlo {

class KRT_File;

/// The FAT of a volume, in memory: an entry for each segment that it can address, in the file or beyond it.
class SegmentTable {
public:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kEndOfChain = UINT32_MAX;

    /// Segments above `highestSegment` are never given out.
    SegmentTable(Bytes stored, ByteOrder order, uint32_t highestSegment);

    uint32_t GetCapacity() const { return static_cast<uint32_t>(mEntries.size()); }
    uint32_t Get(uint32_t segment) const { return mEntries[segment - 1]; }

    /// For a segment in use; `Take` and `Release` change whether it is.
    void Set(uint32_t segment, uint32_t entry);

    uint32_t GetFreeCount() const { return static_cast<uint32_t>(mFree.size()); }
    uint32_t GetLowestFree() const { return mFree.top(); }

    /// Makes the lowest free segment, of which there is one, the end of a chain.
    uint32_t Take();
    void Release(uint32_t segment);

    /// Adds the entries of `count` segments: the first in use, with `firstEntry`, and the others free.
    void Grow(uint32_t count, uint32_t firstEntry);

    /// The first segment whose entry is `entry`, or 0.
    uint32_t FindFAT(uint32_t entry) const;

    /// Writes what has changed to the volume's cache.
    void StoreChanges(KRT_File& volume);

private:
    ByteOrder mOrder;
    uint32_t mHighestSegment;
    std::vector<uint32_t> mEntries;
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> mFree;
    std::set<uint32_t> mChangedUnits;
};

}  // namespace quenlo
