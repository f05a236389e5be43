#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/io/cache_block.h"

namespace quenlo {

/// The cached blocks of one file by offset: a two-level table with a slot for every unit of the file.
///
/// The table also knows where each unit's bytes are and which units were used of late. A hit therefore never
/// touches the block itself, which in a large cache would be a wait for memory before the one for the bytes.
class BlockMap {
public:
    /// The block that holds the byte at `offset`, or null.
    KRT_CacheBlock* Find(uint64_t offset) const {
        const Leaf* leaf = FindLeaf(offset);
        return leaf ? leaf->blocks[SlotOf(offset)] : nullptr;
    }

    /// The address of the byte at `offset`, or null when no block holds it. Its block then counts as used.
    uint8_t* Use(uint64_t offset) {
        Leaf* leaf = FindLeaf(offset);
        const uint32_t slot = SlotOf(offset);
        if (!leaf || !leaf->units[slot])
            return nullptr;
        leaf->used |= SlotSet{1} << slot;
        return leaf->units[slot] + offset % kCacheUnit;
    }

    /// Whether `block` was used since it was inserted or last asked about.
    bool TakeUse(const KRT_CacheBlock& block);

    /// A hint that `TakeUse` or `Erase` will soon be asked about `block`: the processor fetches the parts of
    /// the table that they read for its first unit.
    void PrefetchEntries(const KRT_CacheBlock& block) const {
        if (const Leaf* leaf = FindLeaf(block.GetOffset())) {
            const uint32_t slot = SlotOf(block.GetOffset());
            __builtin_prefetch(&leaf->used, 1);
            __builtin_prefetch(&leaf->units[slot], 1);
            __builtin_prefetch(&leaf->blocks[slot], 1);
        }
    }

    /// The first block with a byte in [begin, end), or null.
    KRT_CacheBlock* FindFirst(uint64_t begin, uint64_t end = UINT64_MAX) const;

    /// `block` overlaps no other.
    void Insert(KRT_CacheBlock& block);

    /// Also takes back an `Insert` that failed half-way.
    void Erase(const KRT_CacheBlock& block);

private:
    using SlotSet = uint64_t;
    static constexpr uint32_t kLeafSlots = 64;
    static constexpr uint32_t kLeafSpan = kLeafSlots * kCacheUnit;

    struct Leaf {
        SlotSet filled = 0;
        SlotSet used = 0;
        std::array<uint8_t*, kLeafSlots> units{};
        std::array<KRT_CacheBlock*, kLeafSlots> blocks{};
    };

    static uint32_t SlotOf(uint64_t offset) { return offset / kCacheUnit % kLeafSlots; }

    Leaf* FindLeaf(uint64_t offset) const {
        const uint64_t index = offset / kLeafSpan;
        return index < mLeaves.size() ? mLeaves[static_cast<size_t>(index)].get() : nullptr;
    }

    std::vector<std::unique_ptr<Leaf>> mLeaves;
};

}  // namespace quenlo
