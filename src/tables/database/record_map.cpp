#include "tables/database/record_map.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/base/scope_guard.h"

namespace quenlo {
namespace {

constexpr uint16_t kHeaderSize = 8;
constexpr uint32_t kCountOffset = 0;
constexpr uint32_t kHighestOffset = 4;

constexpr uint64_t EntriesSize(uint32_t count) {
    return uint64_t{count} * sizeof(uint32_t);
}

}  // namespace

uint32_t KRT_ULongFile::Get(RecID record) {
    Require(record != 0, ErrorCode::kEndOfFile);
    uint32_t value;
    ReadFrom(EntriesSize(record - 1), &value, sizeof(value));
    return value;
}

void KRT_ULongFile::Set(RecID record, uint32_t value) {
    WriteTo(EntriesSize(record - 1), &value, sizeof(value));
}

void KRT_ULongFile::Truncate(uint32_t count) {
    if (GetLength() > EntriesSize(count))
        SetLength(EntriesSize(count));
}

KRT_DataBaseFile::KRT_DataBaseFile(KRT_DataFile& volume, uint32_t tableId, TableKind kind)
    : KRT_BitSetFile(volume, tableId, static_cast<uint32_t>(kind), kHeaderSize) {}

void KRT_DataBaseFile::ReadHeader() {
    RecordCounts counts;
    if (Exists())
        counts = {ReadNumber<uint32_t>(kCountOffset), ReadNumber<uint32_t>(kHighestOffset)};
    Require(counts.count <= counts.highest && counts.highest <= GetMapLength() * 8,
            ErrorCode::kTableIsCorrupted);
    mCounts = counts;
    mStoredCounts = counts;
    ForgetAdditions();
}

RecID KRT_DataBaseFile::ReadHighest() {
    if (!Exists())
        return 0;
    const KRT_StFileOpen open(*this);
    return ReadNumber<uint32_t>(kHighestOffset);
}

uint64_t KRT_DataBaseFile::NextRemovalTurn() {
    static std::atomic<uint64_t> lastRemovalTurn = 0;
    return ++lastRemovalTurn;
}

void KRT_DataBaseFile::SetRemovalTurn(uint64_t turn) {
    mRemovalTurn = turn;
    MayTakeFirstTurn(turn != 0);
}

void KRT_DataBaseFile::HoldBack(bool held) {
    mHeldBack = held;
    SetRemovalTurn(NextRemovalTurn());
}

void KRT_DataBaseFile::NoteIfStored() {
    if (HasChanges())
        return;
    mWaiting.clear();
    mStoredRemovals = mRemovals;
    ForgetAdditions();
}

void KRT_DataBaseFile::ForgetAdditions() {
    mHasUnstoredAdditions = false;
    mAddedBelow.clear();
}

// Past the stored highest every set bit is an addition, so only those below it are listed.
void KRT_DataBaseFile::AddRecord(RecID record) {
    NoteIfStored();
    SetBit(record, true);
    mHasUnstoredAdditions = true;
    if (record <= mStoredCounts.highest)
        mAddedBelow.insert(record);
}

bool KRT_DataBaseFile::HasUnstoredAdditions() {
    NoteIfStored();
    return mHasUnstoredAdditions;
}

bool KRT_DataBaseFile::HasUnstoredRemovals() {
    NoteIfStored();
    return mRemovals != mStoredRemovals;
}

bool KRT_DataBaseFile::IsStored() {
    NoteIfStored();
    return !HasChanges();
}

void KRT_DataBaseFile::RemoveRecord(RecID record) {
    NoteIfStored();
    SetBit(record, false);
    mWaiting.insert(record);
    ++mRemovals;
}

bool KRT_DataBaseFile::IsRemovalStored(uint64_t removal) {
    NoteIfStored();
    return removal <= mStoredRemovals;
}

RecID KRT_DataBaseFile::FindFreeRecord() {
    NoteIfStored();
    RecID free = mCounts.highest + 1;
    if (mCounts.count != mCounts.highest) {
        const RecID gap = FirstClear();
        Require(gap != 0 && gap <= mCounts.highest, ErrorCode::kTableIsCorrupted);
        free = gap;
        // When every gap waits, which a large deletion leaves, the search goes past them at once.
        const auto waitingBelow =
            static_cast<uint64_t>(std::distance(mWaiting.begin(), mWaiting.upper_bound(mCounts.highest)));
        if (waitingBelow == mCounts.highest - mCounts.count)
            free = mCounts.highest + 1;
        while (free <= mCounts.highest && (GetBit(free) || mWaiting.contains(free)))
            ++free;
    }
    while (mWaiting.contains(free))
        ++free;
    return free;
}

void KRT_DataBaseFile::WriteHeader() {
    if (mCounts.count >= mStoredCounts.count && !HasUnstoredRemovals())
        SetRemovalTurn(0);
    else if (mRemovalTurn == 0)
        SetRemovalTurn(NextRemovalTurn());
    WriteCounts(mCounts);
}

void KRT_DataBaseFile::WriteCounts(RecordCounts counts) {
    uint8_t header[kHeaderSize];
    Store(header + kCountOffset, counts.count, GetByteOrder());
    Store(header + kHighestOffset, counts.highest, GetByteOrder());
    WriteTo(0, header, kHeaderSize);
}

// The map less its additions is the stored map less its removals: it names no record whose values may still
// be in the cache only, nor one that the removals took. Its bits are all in the cache, whose dirty blocks of
// a map that names others wait for a write-back of the whole map, so that taking the additions out and back
// in loads no block.
void KRT_DataBaseFile::WriteBackFirstTurn() {
    std::vector<RecID> added;
    if (mHasUnstoredAdditions) {
        const RecID storedHighest = std::min(mStoredCounts.highest, mCounts.highest);
        for (const RecID record : mAddedBelow) {
            if (record <= storedHighest && GetBit(record))
                added.push_back(record);
        }
        for (RecID record = NextSet(storedHighest); record != 0 && record <= mCounts.highest;
             record = NextSet(record))
            added.push_back(record);
    }
    if (added.empty() || mHeldBack) {
        WriteBack();
        return;
    }
    const RecordCounts counts = mCounts;
    const ScopeGuard restore([&] {
        mIsWritingRemovals = false;
        mCounts = counts;
        for (const RecID record : added)
            SetBit(record, true);
        WriteCounts(mCounts);
    });
    for (const RecID record : added)
        SetBit(record, false);
    RecordCounts removals{counts.count - static_cast<uint32_t>(added.size()), counts.highest};
    if (removals.highest != 0 && !GetBit(removals.highest))
        removals.highest = PrevSet(removals.highest);
    mCounts = removals;
    mIsWritingRemovals = true;
    WriteCounts(mCounts);
    WriteBack();
    // The stored map names none of the removed records from here on.
    mWaiting.clear();
    mStoredRemovals = mRemovals;
}

// A header stored ahead of the length that holds its bits would leave a table that no one can open after a
// crash, so the bits past the stored end go first: they only count once the header follows. The bits up to
// there go in the same write as the header, since a number below the highest that they give to a new record
// counts at once, and a header that counts fewer would leave no number that a later add could take.
void KRT_DataBaseFile::WriteStored(uint64_t offset, Bytes bytes) {
    const uint64_t end = offset + bytes.size();
    if (const uint64_t stored = GetStoredLength();
        offset < kHeaderSize && end > stored && stored >= kHeaderSize) {
        const auto headerPart = static_cast<size_t>(stored - offset);
        KRT_EmbededFile::WriteStored(stored, bytes.subspan(headerPart));
        bytes = bytes.first(headerPart);
    }
    KRT_EmbededFile::WriteStored(offset, bytes);
    if (offset < kHeaderSize) {
        mStoredCounts = mCounts;
        if (!mIsWritingRemovals)
            ForgetAdditions();
        SetRemovalTurn(0);
        // The stored map names no record past its highest, whatever its bits say.
        mWaiting.erase(mWaiting.upper_bound(mCounts.highest), mWaiting.end());
    }
}

KRT_ULongFile& KRT_DataBaseFile::OpenLockFile(KRT_DataFile& indexVolume) {
    if (!mLocks) {
        auto locks =
            std::make_unique<KRT_ULongFile>(indexVolume, GetOwnerID(), MakeKindWord(FileKind::kLocks));
        locks->Delete();
        locks->Create();
        locks->Open();
        locks->SetLength(EntriesSize(mCounts.highest));
        mLocks = std::move(locks);
    }
    return *mLocks;
}

void KRT_DataBaseFile::DeleteLockFile() {
    if (const std::unique_ptr<KRT_ULongFile> locks = std::move(mLocks))
        locks->Delete();
}

}  // namespace quenlo
