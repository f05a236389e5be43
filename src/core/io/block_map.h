#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/io/cache_block.h"

namespace quenlo {

/// The cached blocks of one file by offset: a two-level table with a slot for every unit of the file.
class BlockMap {
public:
    /// The block that holds the byte at `offset`, or null.
    KRT_CacheBlock* Find(uint64_t offset) const {
        const uint64_t unit = offset / kCacheUnit;
        if (unit / kLeafSlots >= mLeaves.size())
            return nullptr;
        const Leaf* leaf = mLeaves[static_cast<size_t>(unit / kLeafSlots)].get();
        return leaf ? leaf->slots[unit % kLeafSlots] : nullptr;
    }

    /// The first block with a byte in [begin, end), or null.
    KRT_CacheBlock* FindFirst(uint64_t begin, uint64_t end = UINT64_MAX) const;

    /// `block` overlaps no other.
    void Insert(KRT_CacheBlock& block);

    /// Also takes back an `Insert` that failed half-way.
    void Erase(const KRT_CacheBlock& block);

private:
    static constexpr uint32_t kLeafSlots = 256;

    struct Leaf {
        std::array<KRT_CacheBlock*, kLeafSlots> slots{};
        uint32_t used = 0;
    };

    std::vector<std::unique_ptr<Leaf>> mLeaves;
};

}  // namespace quenlo
