#include "fields/blob/chain_slots.h"

#include <vector>

#include "fields/blob/blob_store.h"

namespace quenlo {
namespace {

constexpr uint32_t kSlotSize = sizeof(uint32_t);
constexpr size_t kMostUnstored = 65'536;

}  // namespace

void ChainSlots::NoteUnstored(RecID record, uint32_t first) {
    if (const auto found = mUnstored.find(record); found != mUnstored.end())
        found->second = first;
    else if (mUnstored.size() < kMostUnstored)
        mUnstored.emplace(record, first);
}

bool ChainSlots::IsUnstored(RecID record, uint32_t first) const {
    const auto found = mUnstored.find(record);
    return found != mUnstored.end() && found->second == first;
}

void ChainSlots::Reset() {
    KRT_EmbededFile::Reset();
    mUnstored.clear();
}

void ChainSlots::WriteStored(uint64_t offset, Bytes bytes) {
    if (mChains.HasUnstoredBlocks()) {
        // The bytes may lie in the cache's scratch buffer, which the BLOB file's write-back uses too.
        const std::vector<uint8_t> slots(bytes.begin(), bytes.end());
        mChains.StoreBlocks();
        KRT_EmbededFile::WriteStored(offset, slots);
    } else {
        KRT_EmbededFile::WriteStored(offset, bytes);
    }
    // Records count from 1; every slot that the bytes touch is now as the volume has it.
    if (bytes.empty() || mUnstored.empty())
        return;
    const uint64_t first = offset / kSlotSize + 1;
    const uint64_t last = (offset + bytes.size() - 1) / kSlotSize + 1;
    mUnstored.erase(mUnstored.lower_bound(static_cast<RecID>(std::min<uint64_t>(first, UINT32_MAX))),
                    mUnstored.upper_bound(static_cast<RecID>(std::min<uint64_t>(last, UINT32_MAX))));
}

}  // namespace quenlo
