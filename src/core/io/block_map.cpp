#include "core/io/block_map.h"

namespace quenlo {

KRT_CacheBlock* BlockMap::FindFirst(uint64_t begin, uint64_t end) const {
    end = std::min(end, uint64_t{mLeaves.size()} * kLeafSlots * kCacheUnit);
    for (uint64_t unit = begin / kCacheUnit; unit * kCacheUnit < end;) {
        const Leaf* leaf = mLeaves[static_cast<size_t>(unit / kLeafSlots)].get();
        if (leaf && leaf->slots[unit % kLeafSlots])
            return leaf->slots[unit % kLeafSlots];
        unit += leaf ? 1 : kLeafSlots - unit % kLeafSlots;
    }
    return nullptr;
}

void BlockMap::Insert(KRT_CacheBlock& block) {
    for (uint64_t unit = block.GetOffset() / kCacheUnit; unit < block.GetEnd() / kCacheUnit; ++unit) {
        const auto index = static_cast<size_t>(unit / kLeafSlots);
        if (index >= mLeaves.size())
            mLeaves.resize(index + 1);
        if (!mLeaves[index])
            mLeaves[index] = std::make_unique<Leaf>();
        mLeaves[index]->slots[unit % kLeafSlots] = &block;
        ++mLeaves[index]->used;
    }
}

void BlockMap::Erase(const KRT_CacheBlock& block) {
    for (uint64_t offset = block.GetOffset(); Find(offset) == &block; offset += kCacheUnit) {
        const uint64_t unit = offset / kCacheUnit;
        std::unique_ptr<Leaf>& leaf = mLeaves[static_cast<size_t>(unit / kLeafSlots)];
        leaf->slots[unit % kLeafSlots] = nullptr;
        if (--leaf->used == 0)
            leaf.reset();
    }
}

}  // namespace quenlo
