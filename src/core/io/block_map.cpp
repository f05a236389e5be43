/*
 * Enters a block once for each unit it covers, so a lookup from anywhere inside finds it directly.
 * Leaves appear with their first filled slot and go with their last.
 */
#include "core/io/block_map.h"

#include <bit>

namespace quenlo {

bool BlockMap::TakeUse(const KRT_CacheBlock& block) {
    bool used = false;
    for (uint64_t offset = block.GetOffset(); offset < block.GetEnd(); offset += kCacheUnit) {
        Leaf& leaf = *FindLeaf(offset);
        const SlotSet slot = SlotSet{1} << SlotOf(offset);
        // A hit flags only its own unit, so the loop must clear them all and not stop at the first
        // one set.
        used |= (leaf.used & slot) != 0;
        leaf.used &= ~slot;
    }
    return used;
}

KRT_CacheBlock* BlockMap::FindFirst(uint64_t begin, uint64_t end) const {
    end = std::min(end, uint64_t{mLeaves.size()} * kLeafSpan);
    for (uint64_t offset = RoundDownToUnit(begin); offset < end; offset += kLeafSpan - offset % kLeafSpan) {
        const Leaf* leaf = FindLeaf(offset);
        // The shift drops slots before `offset`: with 3 and 9 filled and a search from 5, the
        // lowest bit is 4, so `offset` moves 4 units to slot 9.
        if (const SlotSet ahead = leaf ? leaf->filled >> SlotOf(offset) : 0) {
            offset += std::countr_zero(ahead) * kCacheUnit;
            return offset < end ? leaf->blocks[SlotOf(offset)] : nullptr;
        }
    }
    return nullptr;
}

void BlockMap::Insert(KRT_CacheBlock& block) {
    for (uint64_t offset = block.GetOffset(); offset < block.GetEnd(); offset += kCacheUnit) {
        const auto index = static_cast<size_t>(offset / kLeafSpan);
        if (index >= mLeaves.size())
            mLeaves.resize(index + 1);
        if (!mLeaves[index])
            mLeaves[index] = std::make_unique<Leaf>();
        Leaf& leaf = *mLeaves[index];
        const uint32_t slot = SlotOf(offset);
        leaf.filled |= SlotSet{1} << slot;
        // `Erase` leaves this flag set, and the new block would inherit it.
        leaf.used &= ~(SlotSet{1} << slot);
        leaf.units[slot] = block.At(offset);
        leaf.blocks[slot] = &block;
    }
}

void BlockMap::Erase(const KRT_CacheBlock& block) {
    // Asking `Find` each time also copes with a leaf just freed below.
    for (uint64_t offset = block.GetOffset(); Find(offset) == &block; offset += kCacheUnit) {
        std::unique_ptr<Leaf>& leaf = mLeaves[static_cast<size_t>(offset / kLeafSpan)];
        const uint32_t slot = SlotOf(offset);
        leaf->filled &= ~(SlotSet{1} << slot);
        leaf->units[slot] = nullptr;
        leaf->blocks[slot] = nullptr;
        if (leaf->filled == 0)
            leaf.reset();
    }
}

}  // namespace quenlo
