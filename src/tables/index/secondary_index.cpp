#include "tables/index/secondary_index.h"

#include <array>

#include "core/base/scope_guard.h"
#include "fields/base/base_field.h"
#include "tables/index/adressed_page.h"
#include "tables/index/indexer_task.h"
#include "tables/index/string_page.h"
#include "tables/index/unique_page.h"

namespace quenlo {
namespace {

constexpr uint32_t kStateOffset = 2;
constexpr uint32_t kEntryCountOffset = 4;
constexpr uint32_t kPageSizeOffset = 8;
constexpr uint32_t kHeaderFieldsSize = 12;
constexpr uint32_t kBucketTableOffset = 1024;
constexpr uint32_t kHeaderAreaSize = 2048;

constexpr uint16_t kInStep = 0;
constexpr uint16_t kMayBeOutOfStep = 1;

/// Offsets within a page are stored in 16 bits.
constexpr uint32_t kPageSizeLimit = 65536;

constexpr int kLoadAttempts = 3;

}  // namespace

KRT_SecondaryIndex::KRT_SecondaryIndex(KRT_DataFile& volume, uint16_t number, KRT_BaseField& field,
                                       IndexKind kind)
    : KRT_PageFile(volume, field.GetTable()->GetRecordMap().GetOwnerID(),
                   MakeKindWord(FileKind::kIndex, number), true, kHeaderAreaSize),
      mField(field),
      mKind(kind) {}

// The files below write back what is left, and by then know nothing of the state.
KRT_SecondaryIndex::~KRT_SecondaryIndex() {
    if (FirstTurn() != 0 && HasChanges())
        IgnoreFailure([this] { WriteBackFirstTurn(); });
}

KRT_SecondaryIndex::Access::~Access() noexcept(false) {
    if (mIndex.mPages)
        mIndex.mPages->Release();
}

bool KRT_SecondaryIndex::IsColumnIndex() const {
    return mField.GetIndex() == this;
}

bool KRT_SecondaryIndex::IsConsistent() const {
    return !IsColumnIndex() || mEntryCount == mField.GetTable()->GetRecordCount();
}

uint32_t KRT_SecondaryIndex::GetEntryCount() {
    LoadOrBuild();
    return mEntryCount;
}

bool KRT_SecondaryIndex::IsEmpty() const {
    if (IsLoaded())
        return GetLogicalPageCount() == 0;
    const uint64_t length = GetLength();
    const uint64_t emptyLength = kHeaderAreaSize + GetPageSize();
    if (length != 0 && length < emptyLength)
        throw xKRT_SXCorrupted();
    return length <= emptyLength;
}

// The header

KRT_PageFile::Layout KRT_SecondaryIndex::ReadHeader() {
    mIsReadOutOfStep = ReadNumber<uint16_t>(kStateOffset) != kInStep;
    mEntryCount = ReadNumber<uint32_t>(kEntryCountOffset);
    const uint32_t pageSize = std::max(ReadNumber<uint32_t>(kPageSizeOffset), kDefaultPageSize);
    if (pageSize >= kPageSizeLimit)
        return {.inventoryPageCount = 0, .pageSize = kDefaultPageSize};
    return {.inventoryPageCount = ReadNumber<uint16_t>(0), .pageSize = pageSize};
}

void KRT_SecondaryIndex::WriteHeader() {
    const ByteOrder order = GetByteOrder();
    std::array<uint8_t, kHeaderFieldsSize> fields{};
    Store(fields.data(), GetInventoryPageCount(), order);
    Store(fields.data() + kStateOffset, mIsUnsettled ? kMayBeOutOfStep : kInStep, order);
    Store(fields.data() + kEntryCountOffset, mEntryCount, order);
    Store(fields.data() + kPageSizeOffset, GetPageSize(), order);
    WriteTo(0, fields.data(), kHeaderFieldsSize);

    if (mBuckets.IsChanged()) {
        std::array<uint8_t, KRT_BucketTable::kMaxStoredSize> roots;
        mBuckets.Write(roots.data(), order);
        WriteTo(kBucketTableOffset, roots.data(), mBuckets.GetStoredSize());
        mBuckets.MarkStored();
    }
}

// Changes that are unsettled stay so: a file that takes the index's place is told so before it is stored.
void KRT_SecondaryIndex::ResetPages() {
    mPages.reset();
    mBuckets.MarkStored();
    mEntryCount = 0;
    mIsMarkStored = false;
    mIsReadOutOfStep = false;
}

// The state

void KRT_SecondaryIndex::NoteChange() {
    if (mIsUnsettled || !IsColumnIndex())
        return;
    mIsUnsettled = true;
    MayTakeFirstTurn(true);
    // A header in the cache is written back as it stands there, an evicted one too.
    if (IsLoaded() && GetLength() >= kHeaderAreaSize)
        WriteNumber(kStateOffset, kMayBeOutOfStep);
}

void KRT_SecondaryIndex::WriteBackFirstTurn() {
    if (FirstTurn() == 0)
        return;
    StoreState(kMayBeOutOfStep);
    mIsMarkStored = true;
}

// Run after every file of the database has been written back without a failure, so the stored values are
// those that the stored index holds. The header in the cache may go on saying otherwise: it reaches the disk
// again only with a change, which says so anew.
void KRT_SecondaryIndex::WriteBackLastTurn() {
    if (!mIsUnsettled || !mIsMarkStored || HasChanges())
        return;
    StoreState(kInStep);
    mIsUnsettled = false;
    mIsMarkStored = false;
    MayTakeFirstTurn(false);
}

void KRT_SecondaryIndex::WriteStored(uint64_t offset, Bytes bytes) {
    if (FirstTurn() != 0)
        WriteBackFirstTurn();
    KRT_PageFile::WriteStored(offset, bytes);
}

// A file whose header is not stored whole is built again anyway. Without the column's key the header can be
// neither read nor written, and the state stays as it is stored.
void KRT_SecondaryIndex::StoreState(uint16_t state) {
    if (GetStoredLength() < kHeaderAreaSize || mField.IsLocked())
        return;
    std::array<uint8_t, kCacheUnit> unit;
    const CipherPtr& encryptor = GetEncryptor();
    if (!encryptor) {
        Store(unit.data(), state, GetByteOrder());
        KRT_PageFile::WriteStored(kStateOffset, Bytes(unit.data(), sizeof state));
        return;
    }
    LoadUnits(0, unit);
    Store(unit.data() + kStateOffset, state, GetByteOrder());
    encryptor->ProcessBuffer(unit);
    KRT_PageFile::WriteStored(0, unit);
}

// Creating, loading and building

void KRT_SecondaryIndex::Create() {
    if (Exists())
        return;
    mField.RequireUnlocked();
    MoveToTempVolumeIfReadOnly();
    KRT_PageFile::Create();
}

void KRT_SecondaryIndex::Open() {
    LoadOrBuild();
    KRT_PageFile::Open();
}

// The file may outlast its deletion on the disk, which the volume stores later, and the values may change in
// the meantime: so it says first that it may be out of step. A failure to say so is passed on, once the file
// is gone from memory all the same.
void KRT_SecondaryIndex::Delete() {
    const ScopeGuard remove([&] {
        // A stored file that cannot go is left behind instead.
        if (Exists())
            MoveToTempVolumeIfReadOnly();
        KRT_PageFile::Delete();
        if (IsColumnIndex())
            mField.DropSortMap();
    });
    if (Exists() && !IsVolumeReadOnly() && IsColumnIndex())
        StoreState(kMayBeOutOfStep);
}

std::unique_ptr<KRT_LogicalPage> KRT_SecondaryIndex::MakePages() {
    const KeyFormat format(mField, GetByteOrder());
    switch (mKind) {
        case IndexKind::kUnique: return std::make_unique<KRT_UniquePage>(*this, mBuckets, format);
        case IndexKind::kNotUnique: return std::make_unique<KRT_CountedPage>(*this, mBuckets, format);
        case IndexKind::kOnByte: return std::make_unique<KRT_AdressedPage>(*this, mBuckets, format);
        case IndexKind::kString:
        case IndexKind::kUniqueString:
            return std::make_unique<KRT_StringPage>(*this, mBuckets, format, IsUnique());
        case IndexKind::kNone: break;
    }
    Throw(ErrorCode::kAssertionFail);
}

bool KRT_SecondaryIndex::Load() {
    KRT_PageFile::Open();
    const ScopeGuard close([&] { Close(); });
    // Unsettled changes of this session's own say so too, and the index holds them.
    if (!IsLoaded() || (mIsReadOutOfStep && !mIsUnsettled && IsColumnIndex()))
        return false;

    mBuckets = KRT_BucketTable(mField.GetKeyTraits().bucketCount);
    std::array<uint8_t, KRT_BucketTable::kMaxStoredSize> roots;
    ReadFrom(kBucketTableOffset, roots.data(), KRT_BucketTable::kMaxStoredSize);
    if (!mBuckets.Read(roots.data(), GetByteOrder(), GetLogicalPageCount()))
        return false;
    mPages = MakePages();
    return true;
}

bool KRT_SecondaryIndex::LoadOrBuild(uint32_t pending) {
    mField.RequireUnlocked();
    if (mPages) [[likely]]
        return false;

    if (!IsColumnIndex()) {
        Create();
        if (!Load())
            throw xKRT_SXCorrupted();
        return false;
    }
    for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
        const bool builds = !Exists();
        Build();
        const uint32_t expected = mField.GetTable()->GetRecordCount() - (builds ? 0 : pending);
        if ((mPages || Load()) && mEntryCount == expected)
            return builds;
        Delete();
    }
    throw xKRT_FailToBuild();
}

void KRT_SecondaryIndex::Build() {
    const MutexLock lock(mBuildMutex);
    if (Exists())
        return;
    if (!IsColumnIndex() || mField.GetTable()->GetRecordCount() == 0) {
        Create();
        return;
    }
    // The values that it is built from may not all be stored yet.
    NoteChange();
    const FieldOwner* owner = mField.GetOwner();
    const std::string name =
        "Indexing: " + (owner ? owner->GetName() : std::string()) + ":" + mField.GetName();
    const ErrorCode result = KRT_RunTask(std::make_unique<KRT_IndexerTask>(name, *this));
    Require(result == ErrorCode::kNoError, result);
}

void KRT_SecondaryIndex::Rebuild() {
    mField.RequireUnlocked();
    Delete();
    Build();
}

void KRT_SecondaryIndex::RebuildIfWronglyEmpty() {
    LoadOrBuild();
    if (GetLogicalPageCount() == 0 && !IsConsistent())
        Rebuild();
}

// Changes

void KRT_SecondaryIndex::LeaveReadOnlyVolume() {
    if (!IsVolumeReadOnly()) [[likely]]
        return;

    // A column's index is built again. The pairs of a relation exist nowhere else, so they are carried over.
    std::vector<std::pair<RecID, RecID>> pairs;
    if (!IsColumnIndex() && Exists())
        ForEachEntry([&](RecID key, RecID record) { pairs.emplace_back(key, record); });
    MoveToTempVolumeIfReadOnly();
    Delete();
    for (const auto& pair : pairs)
        InsertKey(&pair.first, pair.second);
}

void KRT_SecondaryIndex::InsertRecord(RecID record, KeyList keys) {
    const MutexLock lock(mIndexMutex);
    LeaveReadOnlyVolume();
    const bool built = LoadOrBuild(1);
    NoteChange();
    if (built)
        return;

    const Access access(*this);
    for (const void* key : keys)
        mPages->Insert(mPages->GetFormat().MakeEntry(key, record));
    ++mEntryCount;
    MarkHeaderChanged();
}

void KRT_SecondaryIndex::RemoveRecord(RecID record, KeyList keys) {
    const MutexLock lock(mIndexMutex);
    LeaveReadOnlyVolume();
    if (!mPages && !Exists())
        return;

    const Access access(*this);
    NoteChange();
    for (const void* key : keys)
        mPages->Remove(mPages->GetFormat().MakeEntry(key, record));
    --mEntryCount;
    MarkHeaderChanged();
}

}  // namespace quenlo
