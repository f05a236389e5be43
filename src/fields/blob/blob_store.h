#pragma once

#include <unordered_set>
#include <vector>

#include "fields/base/field_table.h"
#include "fields/blob/blob_file.h"

namespace quenlo {

class KRT_Compressor;

/// The BLOB file of a column, seen as values. Each operation takes the column's compressor, or null for one
/// that is not Compressed; lengths and offsets count bytes before compression.
///
/// A new chain is *pending* until a record is written with it. This is known in memory only.
class BlobStore final : public KRT_BLOBFile {
public:
    using KRT_BLOBFile::KRT_BLOBFile;

    /// The last close first releases the chains that wait for it.
    void Close() override;

    uint32_t GetValueSize(uint32_t first, KRT_Compressor* compressor);
    /// Fills `buffer` from `offset` on. Reading a value from front to back costs the same in any number of
    /// pieces.
    void ReadValue(MutableBytes buffer, uint32_t first, uint32_t offset, KRT_Compressor* compressor);
    std::vector<uint8_t> ReadValue(uint32_t first, KRT_Compressor* compressor);

    /// Each makes a pending chain and returns its first block: of `data`, of `offset` zeros and `data`
    /// without compression, or of the stored bytes of a chain that is not pending.
    uint32_t AddValue(Bytes data, KRT_Compressor* compressor);
    uint32_t AddValueAt(uint32_t offset, Bytes data);
    uint32_t CopyValue(uint32_t first);

    /// Gives a compressed value, or for `first` 0 an empty one, the length `length`, and then writes `data`
    /// at `offset`. Returns the pending chain of the result, which is `first` when that was pending.
    uint32_t ChangeCompressed(uint32_t first, uint32_t length, Bytes data, uint32_t offset,
                              KRT_Compressor& compressor);

    bool IsPending(uint32_t first) const { return mPending.contains(first); }
    /// To be called before a record is written with a chain, which then has all of its value in the file.
    void CompleteValue(uint32_t first, KRT_Compressor* compressor);
    /// To be called after it; `MarkPending` undoes it when the record did not keep the chain.
    void MarkStored(uint32_t first) { mPending.erase(first); }
    void MarkPending(uint32_t first) { mPending.insert(first); }
    /// Frees a chain; nothing for 0.
    void ReleaseValue(uint32_t first);
    /// Frees a chain that `slots` named and names no more, once the new chains and then `slots` are written
    /// back: a release that reached the disk first, with a slot write that then failed for good, would leave
    /// the slot naming free blocks for the next value to take. Till then its blocks stay taken. A chain that
    /// `MarkNeverStored` named is freed at once; and when the waiting chains have let the file grow by more
    /// than a bound, the write-back is made then.
    void ReleaseWhenStored(uint32_t first, KRT_File& slots);
    /// To be called when a record's slot gives up `first` before any store of the slot named it: no crash
    /// can leave the record with it, so its release need not wait.
    void MarkNeverStored(uint32_t first) { mNeverStored.insert(first); }
    /// Undoes it, for a chain that a slot names again.
    void MarkMaybeStored(uint32_t first) { mNeverStored.erase(first); }
    /// The chains that wait for it.
    const std::vector<uint32_t>& GetReleasedWhenStored() const { return mReleasedWhenStored; }
    /// Frees the chain of a record that is being deleted once `removals`, the record map's, has stored the
    /// removal: till then the stored map names the record, which a crash leaves holding the chain. The chains
    /// that are due go with the file's next write-back. `removals` outlives the file.
    void ReleaseWithRecord(uint32_t first, RecordRemovals& removals);
    /// Frees the chains of `ReleaseWithRecord` whose records' removal is stored.
    void ReleaseChainsOfStoredRemovals();
    /// The chains of `ReleaseWithRecord` that still wait.
    std::vector<uint32_t> GetReleasedWithRecords() const;

    /// Whether blocks of the file have changes that the volume does not have yet; `StoreBlocks` gives it
    /// them, and nothing else: the chains that wait stay taken.
    bool HasUnstoredBlocks() const { return HasChanges(); }
    void StoreBlocks() { WriteBackBlocks(); }

private:
    /// A zlib stream cannot be changed in its middle or continued at its end. So the compressed value that
    /// was last changed is kept whole in memory, and its pending chain is filled only when it is complete.
    struct Draft {
        uint32_t first = 0;
        std::vector<uint8_t> bytes;
    };

    void Reset() override;
    void StorePendingChanges() override;

    bool IsDraft(uint32_t first) const { return first != 0 && first == mDraft.first; }
    /// Makes the compressed form of `data` the contents of a chain.
    void Compress(Bytes data, uint32_t first, KRT_Compressor& compressor);
    /// Whether the waiting chains have let the file grow so far that they are to be released now.
    bool HasGrownWhileWaiting() const;

    struct RemovedChain {
        uint32_t first;
        uint64_t removal;  ///< The record map's number for the record's removal.
    };

    std::unordered_set<uint32_t> mPending;
    Draft mDraft;
    std::vector<uint32_t> mReleasedWhenStored;
    std::unordered_set<uint32_t> mNeverStored;
    /// The block count when the first of the waiting chains began to wait.
    uint32_t mBlocksBeforeWaiting = 0;
    KRT_File* mSlots = nullptr;
    std::vector<RemovedChain> mRemovedChains;
    RecordRemovals* mRemovals = nullptr;
    /// Counts the times that a block number came to stand for other compressed bytes.
    uint32_t mGeneration = 0;
};

}  // namespace quenlo
