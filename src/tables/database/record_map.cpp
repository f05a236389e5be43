#include "tables/database/record_map.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace quenlo {
namespace {

constexpr uint16_t kHeaderSize = 8;
constexpr uint32_t kCountOffset = 0;
constexpr uint32_t kHighestOffset = 4;

// Writing this many unchanged bytes between two changed units costs less than a second write.
constexpr uint64_t kLongestUnchangedGap = 4 * kCacheUnit;

constexpr uint64_t EntriesSize(uint32_t count) {
    return uint64_t{count} * sizeof(uint32_t);
}

constexpr uint64_t ByteOffsetOf(RecID record) {
    return kHeaderSize + (uint64_t{record} - 1) / 8;
}

constexpr uint8_t MaskOf(RecID record) {
    return static_cast<uint8_t>(1u << (record - 1) % 8);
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
    ClearWaiting();
    mStoredRemovals = mRemovals;
    ForgetAdditions();
}

// From here on the image is the map itself, and every record that the map names lies within it.
void KRT_DataBaseFile::ForgetAdditions() {
    mHasUnstoredAdditions = false;
    mAdded = 0;
    mImage.clear();
    mChangedUnits.clear();
    mImageLimit = mCounts.highest;
    mImageHighest = mImageLimit;
}

uint64_t KRT_DataBaseFile::UnitOf(RecID record) {
    return RoundDownToUnit(ByteOffsetOf(record));
}

bool KRT_DataBaseFile::IsInImage(RecID record) {
    if (record == 0 || record > mImageLimit)
        return false;
    if (const auto unit = mImage.find(UnitOf(record)); unit != mImage.end())
        return (unit->second[ByteOffsetOf(record) - unit->first] & MaskOf(record)) != 0;
    return GetBit(record);
}

void KRT_DataBaseFile::KeepImageOf(RecID record) {
    const uint64_t unit = UnitOf(record);
    if (unit > UnitOf(std::max<RecID>(mImageLimit, 1)))
        return;
    if (mImage.contains(unit))
        return;
    std::vector<uint8_t> image(kCacheUnit);
    if (const uint64_t length = GetLength(); unit < length)
        ReadFrom(unit, image.data(), static_cast<uint32_t>(std::min<uint64_t>(length - unit, kCacheUnit)));
    mImage.emplace(unit, std::move(image));
}

void KRT_DataBaseFile::AddRecord(RecID record) {
    NoteIfStored();
    KeepImageOf(record);
    SetBit(record, true);
    ++mAdded;
    mHasUnstoredAdditions = true;
}

void KRT_DataBaseFile::DropAddedRecord(RecID record) {
    if (!GetBit(record))
        return;
    SetBit(record, false);
    if (mAdded != 0)
        --mAdded;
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
    const bool wasSet = GetBit(record);
    const bool wasStored = IsInImage(record);
    SetBit(record, false);
    if (wasStored) {
        const uint64_t unit = UnitOf(record);
        if (const auto image = mImage.find(unit); image != mImage.end())
            image->second[ByteOffsetOf(record) - unit] &= static_cast<uint8_t>(~MaskOf(record));
        mChangedUnits.insert(unit);
    } else if (wasSet && mAdded != 0) {
        --mAdded;
    }
    AddWaiting(record);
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
        if (CountWaitingUpTo(mCounts.highest) == mCounts.highest - mCounts.count)
            free = mCounts.highest + 1;
        while (free <= mCounts.highest && (GetBit(free) || mWaiting.contains(free)))
            ++free;
    }
    while (mWaiting.contains(free))
        ++free;
    return free;
}

uint64_t KRT_DataBaseFile::CountWaitingUpTo(RecID limit) {
    const auto between = [&](RecID low, RecID high) {
        return static_cast<uint64_t>(std::distance(mWaiting.upper_bound(low), mWaiting.upper_bound(high)));
    };
    if (limit > mWaitingLimit)
        mWaitingUpTo += between(mWaitingLimit, limit);
    else
        mWaitingUpTo -= between(limit, mWaitingLimit);
    mWaitingLimit = limit;
    return mWaitingUpTo;
}

void KRT_DataBaseFile::AddWaiting(RecID record) {
    if (mWaiting.insert(record).second && record <= mWaitingLimit)
        ++mWaitingUpTo;
}

void KRT_DataBaseFile::ClearWaiting() {
    mWaiting.clear();
    mWaitingUpTo = 0;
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
// be in the cache only, nor one that the removals took.
void KRT_DataBaseFile::WriteBackFirstTurn() {
    if (mAdded == 0 || mHeldBack || mCounts.highest == 0 || mAdded > mCounts.count) {
        WriteBack();
        return;
    }
    StoreFirstTurnImage();
}

RecordCounts KRT_DataBaseFile::GetImageCounts() {
    // The image only loses records until the whole map is stored, so the search goes down once in that time.
    RecID highest = std::min(mImageHighest, mCounts.highest);
    while (highest != 0 && !IsInImage(highest))
        --highest;
    mImageHighest = highest;
    return {mCounts.count - mAdded, highest};
}

// The units go past the cache, which keeps the map's own bytes for the whole store that follows. Everything
// is read before anything is written: a block that the cache loads may evict a change of another file, which
// must not reach the disk between these writes. The units that hold additions stay changed in the cache over
// their whole length, as the image overwrites on the disk what an earlier write-back left of them there.
void KRT_DataBaseFile::StoreFirstTurnImage() {
    const RecordCounts counts = GetImageCounts();
    const uint64_t stored = GetStoredLength();
    std::vector<uint64_t> units{0};
    for (const uint64_t unit : mChangedUnits) {
        if (unit == 0 || unit >= stored)
            continue;
        if (unit - units.back() <= kLongestUnchangedGap) {
            for (uint64_t between = units.back() + kCacheUnit; between < unit; between += kCacheUnit)
                units.push_back(between);
        }
        units.push_back(unit);
    }

    const uint64_t length = GetLength();
    const uint64_t end = mCiphers.encryptor ? RoundUpToUnit(std::max(stored, uint64_t{kHeaderSize}))
                                            : std::max(stored, uint64_t{kHeaderSize});
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> starts;  // Of each unit's bytes.
    std::array<uint8_t, kCacheUnit> own;
    for (const uint64_t unit : units) {
        starts.push_back(bytes.size());
        bytes.resize(bytes.size() + static_cast<size_t>(std::min<uint64_t>(end - unit, kCacheUnit)));
        const auto inMap = static_cast<uint32_t>(
            std::min<uint64_t>(unit < length ? length - unit : 0, bytes.size() - starts.back()));
        uint8_t* const target = bytes.data() + starts.back();
        if (const auto image = mImage.find(unit); image != mImage.end()) {
            std::copy_n(image->second.begin(), bytes.size() - starts.back(), target);
            if (inMap != 0) {
                ReadFrom(unit, own.data(), inMap);
                WriteTo(unit, own.data(), inMap);
            }
        } else if (inMap != 0) {
            ReadFrom(unit, target, inMap);
        }
    }
    Store(bytes.data() + kCountOffset, counts.count, GetByteOrder());
    Store(bytes.data() + kHighestOffset, counts.highest, GetByteOrder());
    if (mCiphers.encryptor) {
        for (const uint64_t start : starts)
            mCiphers.encryptor->ProcessBuffer(
                MutableBytes(bytes).subspan(static_cast<size_t>(start), kCacheUnit));
    }

    // Runs of adjacent units, the one with the header last, as it makes the bits before it count.
    const auto runOf = [&](size_t first, size_t last) {
        const auto from = static_cast<size_t>(starts[first]);
        const size_t to = last + 1 < starts.size() ? static_cast<size_t>(starts[last + 1]) : bytes.size();
        return Bytes(bytes).subspan(from, to - from);
    };
    size_t headerRunEnd = 0;
    while (headerRunEnd + 1 < units.size() && units[headerRunEnd + 1] == units[headerRunEnd] + kCacheUnit)
        ++headerRunEnd;
    // A loop of deletes and adds that gives each deleted number to the next record stores the same image
    // again and again, and the disk holds it already.
    const Bytes headerRun = runOf(0, headerRunEnd);
    const bool headerRunStored = std::ranges::equal(headerRun, mStoredHeaderRun);
    if (!headerRunStored)
        mStoredHeaderRun.clear();
    for (size_t first = headerRunEnd + 1; first < units.size();) {
        size_t last = first;
        while (last + 1 < units.size() && units[last + 1] == units[last] + kCacheUnit)
            ++last;
        KRT_EmbededFile::WriteStored(units[first], runOf(first, last));
        first = last + 1;
    }
    if (!headerRunStored) {
        KRT_EmbededFile::WriteStored(0, headerRun);
        mStoredHeaderRun.assign(headerRun.begin(), headerRun.end());
    }

    mStoredCounts = counts;
    mChangedUnits.clear();
    SetRemovalTurn(0);
    // The stored map names none of the removed records from here on.
    ClearWaiting();
    mStoredRemovals = mRemovals;
}

// A header stored ahead of the length that holds its bits would leave a table that no one can open after a
// crash, so the bits past the stored end go first: they only count once the header follows. The bits up to
// there go in the same write as the header, since a number below the highest that they give to a new record
// counts at once, and a header that counts fewer would leave no number that a later add could take.
void KRT_DataBaseFile::WriteStored(uint64_t offset, Bytes bytes) {
    mStoredHeaderRun.clear();
    const uint64_t end = offset + bytes.size();
    // A unit that holds additions holds them on the disk too from here, till its image goes over them again.
    for (auto unit = mImage.lower_bound(RoundDownToUnit(offset)); unit != mImage.end() && unit->first < end;
         ++unit)
        mChangedUnits.insert(unit->first);
    if (const uint64_t stored = GetStoredLength();
        offset < kHeaderSize && end > stored && stored >= kHeaderSize) {
        const auto headerPart = static_cast<size_t>(stored - offset);
        KRT_EmbededFile::WriteStored(stored, bytes.subspan(headerPart));
        bytes = bytes.first(headerPart);
    }
    KRT_EmbededFile::WriteStored(offset, bytes);
    if (offset < kHeaderSize) {
        mStoredCounts = mCounts;
        ForgetAdditions();
        SetRemovalTurn(0);
        // The stored map names no record past its highest, whatever its bits say.
        CountWaitingUpTo(mCounts.highest);
        mWaiting.erase(mWaiting.upper_bound(mCounts.highest), mWaiting.end());
    }
}

void KRT_DataBaseFile::Reset() {
    mStoredHeaderRun.clear();
    KRT_BitSetFile::Reset();
}

// A cut followed by a growth leaves zeros on the disk where the last store wrote.
void KRT_DataBaseFile::SetLength(uint64_t length) {
    mStoredHeaderRun.clear();
    KRT_BitSetFile::SetLength(length);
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
