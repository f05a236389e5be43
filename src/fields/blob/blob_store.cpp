/*
 * Keeps a column's values as chains of blocks and frees the chains that were given up. Changes to
 * a compressed value gather in one draft in memory, which is compressed into its pending chain on
 * completion or when another value is changed. Chains given up wait in two lists, one for slot
 * writes and one for record removals, until StorePendingChanges finds them due.
 */
#include "fields/blob/blob_store.h"

#include <algorithm>
#include <utility>

#include "core/base/first_failure.h"
#include "core/base/scope_guard.h"
#include "fields/blob/compressor.h"

namespace quenlo {

// mGeneration runs on: a restart at 0 could repeat a key that a compressor still holds for other
// bytes.
void BlobStore::Reset() {
    KRT_BLOBFile::Reset();
    mPending.clear();
    mDraft = {};
    mReleasedWhenStored.clear();
    mNeverStored.clear();
    mRemovedChains.clear();
}

uint32_t BlobStore::GetValueSize(uint32_t first, KRT_Compressor* compressor) {
    if (IsDraft(first))
        return static_cast<uint32_t>(mDraft.bytes.size());
    const uint32_t stored = GetDataLength(first);
    if (!compressor)
        return stored;
    // Callers allocate by the answer.
    const uint32_t size = GetUncompressedLength(first);
    // A damaged length must not lead to a huge allocation. The division rounds down, so a size
    // below kMaxRatio passes whatever is stored.
    Require(size / KRT_ZipCompressor::kMaxRatio <= stored, ErrorCode::kEndOfBLOB);
    return size;
}

void BlobStore::ReadValue(MutableBytes buffer, uint32_t first, uint32_t offset, KRT_Compressor* compressor) {
    if (!compressor) {
        ReadData(buffer, first, offset);
        return;
    }
    // Summed in 64 bits: offset 4294967295 with 2 bytes gives 4294967297, where 32 bits would wrap
    // to 1 and pass.
    Require(uint64_t{offset} + buffer.size() <= GetValueSize(first, compressor), ErrorCode::kEndOfBLOB);
    if (IsDraft(first)) {
        std::copy_n(mDraft.bytes.data() + offset, buffer.size(), buffer.begin());
        return;
    }

    const uint32_t stored = GetDataLength(first);
    // Generation 3 and block 7 give the key 12884901895. A new generation keeps the compressor
    // from resuming a stream whose bytes were replaced.
    compressor->BeginDecompress(uint64_t{mGeneration} << 32 | first, buffer, offset);
    while (!compressor->DecompressStep()) {
        // A step returns false only with its input used up, so this count is also where to read on
        // in the chain.
        const uint32_t taken = compressor->GetTotalIn();
        ReadData(compressor->ResetBuffer(stored - taken), first, taken);
    }
}

std::vector<uint8_t> BlobStore::ReadValue(uint32_t first, KRT_Compressor* compressor) {
    std::vector<uint8_t> data(GetValueSize(first, compressor));
    ReadValue(data, first, 0, compressor);
    return data;
}

uint32_t BlobStore::AddValueAt(uint32_t offset, Bytes data) {
    const uint32_t first = WriteData(data, 0, offset);
    mPending.insert(first);
    return first;
}

uint32_t BlobStore::AddValue(Bytes data, KRT_Compressor* compressor) {
    if (!compressor)
        return AddValueAt(0, data);
    const uint32_t first = AddValueAt(0, {});
    ScopeGuard undo([&] { ReleaseValue(first); });
    Compress(data, first, *compressor);
    undo.Dismiss();
    return first;
}

uint32_t BlobStore::CopyValue(uint32_t first) {
    // The null compressor takes the stored bytes as they are and does not see a draft, so the
    // chain must be complete.
    const uint32_t copy = AddValueAt(0, ReadValue(first, nullptr));
    ScopeGuard undo([&] { ReleaseValue(copy); });
    SetUncompressedLength(copy, GetUncompressedLength(first));
    ++mGeneration;
    undo.Dismiss();
    return copy;
}

void BlobStore::Compress(Bytes data, uint32_t first, KRT_Compressor& compressor) {
    Require(data.size() <= UINT32_MAX, ErrorCode::kEndOfBLOB);
    // Counted before the first change, so that even a compression that fails halfway ends the
    // resuming of older reads.
    ++mGeneration;
    SetDataLength(first, 0);
    compressor.BeginCompress(data);
    for (Bytes piece = compressor.CompressStep(); !piece.empty(); piece = compressor.CompressStep())
        WriteData(piece, first, GetDataLength(first));
    SetUncompressedLength(first, static_cast<uint32_t>(data.size()));
}

uint32_t BlobStore::ChangeCompressed(uint32_t first, uint32_t length, Bytes data, uint32_t offset,
                                     KRT_Compressor& compressor) {
    if (!IsDraft(first)) {
        CompleteValue(mDraft.first, &compressor);
        std::vector<uint8_t> bytes = first != 0 ? ReadValue(first, &compressor) : std::vector<uint8_t>();
        // Room is made before a new chain is, so that the resize below cannot fail and lose the
        // chain's number.
        bytes.reserve(length);
        mDraft.first = IsPending(first) ? first : AddValueAt(0, {});
        mDraft.bytes = std::move(bytes);
    }
    // Growth is filled with zeros: 10 bytes taken to length 20 with 4 written at offset 16 have
    // zeros at 10 to 15. The data must end within the length.
    mDraft.bytes.resize(length);
    std::copy(data.begin(), data.end(), mDraft.bytes.data() + offset);
    return mDraft.first;
}

void BlobStore::CompleteValue(uint32_t first, KRT_Compressor* compressor) {
    if (!compressor || !IsDraft(first))
        return;
    Compress(mDraft.bytes, first, *compressor);
    // Dropped only now, so that a failed compression leaves the draft whole.
    mDraft = {};
}

void BlobStore::ReleaseValue(uint32_t first) {
    mPending.erase(first);
    if (IsDraft(first))
        mDraft = {};
    FreeChain(first);
}

void BlobStore::Close() {
    if (GetOpenCount() != 1 || (mReleasedWhenStored.empty() && mRemovedChains.empty()))
        return KRT_BLOBFile::Close();
    FirstFailure failure;
    failure.Run([&] { StorePendingChanges(); });
    failure.Run([&] { KRT_BLOBFile::Close(); });
    failure.Rethrow();
}

void BlobStore::ReleaseWhenStored(uint32_t first, KRT_File& slots) {
    if (first == 0)
        return;
    if (mNeverStored.erase(first) != 0)
        return ReleaseValue(first);
    mSlots = &slots;
    if (mReleasedWhenStored.empty())
        mBlocksBeforeWaiting = GetBlockCount();
    mReleasedWhenStored.push_back(first);
    // The records have their new values in the cache already; a write-back that fails here leaves the
    // chains waiting for the next one, which reports it.
    if (HasGrownWhileWaiting())
        IgnoreFailure([this] { StorePendingChanges(); });
}

// The bound keeps the space that waiting chains hold to a share of the file, and the write-backs that it
// costs to one for each such share of growth.
bool BlobStore::HasGrownWhileWaiting() const {
    constexpr uint64_t kLeastGrowth = 256 * 1024;
    // A file that has shrunk counts as grown by 0; the bare subtraction would wrap.
    const uint64_t grown =
        uint64_t{GetBlockCount() - std::min(GetBlockCount(), mBlocksBeforeWaiting)} * GetBlockSize();
    // A file of 4 MiB may grow by 512 KiB; below 2 MiB the fixed 256 KiB applies.
    return grown > std::max<uint64_t>(kLeastGrowth, uint64_t{mBlocksBeforeWaiting} * GetBlockSize() / 8);
}

void BlobStore::ReleaseWithRecord(uint32_t first, RecordRemovals& removals) {
    if (first == 0)
        return;
    mRemovals = &removals;
    // The chain is tied to the latest removal at this moment, so the record's own must have been
    // made before.
    mRemovedChains.push_back({first, removals.GetLatestRemoval()});
}

std::vector<uint32_t> BlobStore::GetReleasedWithRecords() const {
    std::vector<uint32_t> chains;
    for (const RemovedChain& chain : mRemovedChains)
        chains.push_back(chain.first);
    return chains;
}

void BlobStore::ReleaseChainsOfStoredRemovals() {
    if (mRemovedChains.empty() || !mRemovals->IsRemovalStored(mRemovedChains.front().removal))
        return;
    // The removals are stored in the order that they were made.
    const auto due =
        std::find_if(mRemovedChains.begin(), mRemovedChains.end(),
                     [&](const RemovedChain& chain) { return !mRemovals->IsRemovalStored(chain.removal); });
    std::vector<RemovedChain> released(mRemovedChains.begin(), due);
    // With removals 4, 5 and 7 waiting and 5 the last stored, two chains go and 7 stays. They
    // leave the list before they are freed, so a failure cannot lead to a second release.
    mRemovedChains.erase(mRemovedChains.begin(), due);
    FirstFailure failure;
    for (const RemovedChain& chain : released)
        failure.Run([&] { ReleaseValue(chain.first); });
    failure.Rethrow();
}

void BlobStore::StorePendingChanges() {
    ReleaseChainsOfStoredRemovals();
    if (mReleasedWhenStored.empty())
        return;
    WriteBackBlocks();
    mSlots->WriteBack();
    // A failed write-back above leaves the list as it was, for the next attempt.
    for (const uint32_t first : std::exchange(mReleasedWhenStored, {}))
        ReleaseValue(first);
}

}  // namespace quenlo
