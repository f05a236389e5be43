#include "fields/blob/chain_slots.h"

#include <vector>

#include "fields/blob/blob_store.h"

namespace quenlo {

void ChainSlots::WriteStored(uint64_t offset, Bytes bytes) {
    if (!mChains.HasUnstoredBlocks())
        return KRT_EmbededFile::WriteStored(offset, bytes);
    // The bytes may lie in the cache's scratch buffer, which the BLOB file's write-back uses too.
    const std::vector<uint8_t> slots(bytes.begin(), bytes.end());
    mChains.StoreBlocks();
    KRT_EmbededFile::WriteStored(offset, slots);
}

}  // namespace quenlo
