#include "tables/table/table.h"

#include <vector>

#include "core/base/first_failure.h"
#include "core/base/run_caught.h"
#include "core/base/scope_guard.h"
#include "core/io/cache.h"
#include "core/pages/page_file.h"
#include "fields/base/type_names.h"
#include "fields/blob/blob_field.h"
#include "platform/system.h"
#include "tables/database/record_map.h"

namespace quenlo {
namespace {

// A step forward of up to this many records finds most values beside those just read.
constexpr uint32_t kNearRecords = 16;

/// Runs `step` on every field, carrying on past one that fails, and at the end once more on each that
/// failed, as a failure of the disk may pass. The first failure stays in `failure`.
template <class Step>
void RunOnEveryField(const OwningArray<KRT_BaseField>& fields, FirstFailure& failure, Step&& step) {
    std::vector<KRT_BaseField*> failed;
    for (const auto& field : fields) {
        if (!failure.Run([&] { step(*field); }))
            failed.push_back(field.get());
    }
    for (KRT_BaseField* const field : failed)
        failure.Run([&] { step(*field); });
}

}  // namespace

KRT_Table::KRT_Table(KRT_DataBase& database, uint32_t tableId, TableKind kind)
    : mDataBase(database),
      mTableId(tableId),
      mKind(kind),
      mMap(database.GetDataBaseFile(tableId, kind)),
      mHeader(mMap.GetCounts()) {}

KRT_Table::~KRT_Table() {
    IgnoreFailure([&] { Close(); });
    mFields.DeleteAll();
    mDataBase.ReleaseDataBaseFile(mMap);
}

KRT_Table& KRT_Table::Of(const KRT_BaseField& field) {
    Require(field.GetTable() != nullptr, ErrorCode::kAssertionNull);
    return static_cast<KRT_Table&>(*field.GetTable());
}

KRT_EmbededFile& KRT_Table::GetRecordMap() const {
    return mMap;
}

void KRT_Table::Init() {
    if (mIsInitialised)
        return;
    AddSystemFields();
    OpenOrCreate();
    mIsInitialised = true;
}

void KRT_Table::OpenOrCreate() {
    // The record map is made after the fields' files and holds a header from then on: one that is still empty
    // is a creation that stopped, and is finished here.
    if ((!mMap.Exists() || mMap.IsEmpty()) && !IsReadOnly())
        Create();
    Open();
}

void KRT_Table::Create() {
    for (const auto& field : mFields)
        field->CreateFiles();
    mMap.Create();
    const KRT_StFileOpen open(mMap);
    mHeader = {};
    mCurrent = 0;
    mMap.WriteHeader();
    mMap.WriteBack();
}

void KRT_Table::Drop() {
    Close();
    for (const auto& field : mFields)
        field->DeleteFiles();
    mMap.Delete();
    mHeader = {};
}

void KRT_Table::Open() {
    if (mIsOpen)
        return;
    mMap.Open();
    ScopeGuard closeOnFailure([&] { mMap.Close(); });
    mMap.ReadHeader();
    closeOnFailure.Dismiss();
    mIsOpen = true;

    MoveTo(0);
    for (const auto& field : mFields) {
        IgnoreFailure([&] {
            field->OpenFiles();
            // The formula belongs to the column, and names the fields of the table that declares it.
            if (&field->GetOriginal() == field.get())
                field->CompileMethod();
        });
    }
    FinishEmptying();
}

// The empty header reaches the disk before any field's files are renewed, so an emptying that stopped leaves
// a table without records whose fields still have old files, or none, or half-made ones. What is left of
// them holds no record, and the opening renews them as the emptying would have. Files that cannot even be
// looked at are renewed too.
void KRT_Table::FinishEmptying() {
    if (IsReadOnly() || mHeader.highest != 0)
        return;
    for (const auto& field : mFields) {
        if (!field->GetValueFile() || field->IsLocked() || &field->GetOriginal() != field.get())
            continue;
        if (IgnoreFailure([&] { return field->HasFilesOfAnEmptyTable(); }).value_or(false))
            continue;
        IgnoreFailure([&] {
            field->CloseFiles();
            const ScopeGuard reopen([&] { field->OpenFiles(); });
            RenewFiles(*field);
            field->ForgetAllRecords();
        });
    }
}

void KRT_Table::Close() {
    if (!std::exchange(mIsOpen, false))
        return;
    FirstFailure failure;
    // The fields' files write back as they close, after the map that removes records and before the one that
    // adds them; and a chain that waited for the map is released as its file closes.
    if (!IsReadOnly() && mMap.IsOpen()) {
        failure.Run([&] {
            WriteBackRecords();
            TrimIfRemovalStored();
        });
    }
    for (const auto& field : mFields)
        failure.Run([&] { field->CloseFiles(); });
    failure.Run([&] { mMap.Close(); });
    failure.Run([&] { mMap.DeleteLockFile(); });
    MoveTo(0);
    failure.Rethrow();
}

void KRT_Table::Reopen() {
    Close();
    Open();
}

// An index that is opened again is trusted while its count of entries fits the map's, so one that lags more
// than a flush behind can hide a record added then under the count of one removed since. The catalogue finds
// its items through its indexes, which therefore follow its map at once.
void KRT_Table::Flush() {
    if (IsReadOnly())
        return;
    WriteBackRecords();
    TrimIfRemovalStored();
    if (mKind == TableKind::kSystem) {
        for (const auto& field : mFields)
            field->FlushIndex();
    }
    mDataBase.FlushVolumes();
}

void KRT_Table::WriteBackPending(bool additions) {
    if (IsReadOnly() || !(additions ? mMap.HasUnstoredAdditions() : mMap.HasUnstoredRemovals()))
        return;
    WriteBackRecords();
    TrimIfRemovalStored();
}

// The removals go first, after what they wait for, and the indexes that may no longer agree with the values
// say so; then the values, then the map that adds.
void KRT_Table::WriteBackRecords() {
    if (KRT_Cache* const cache = GetMainCache())
        cache->WriteBackFilesOrderedBefore(mMap);
    if (mMap.FirstTurn() != 0)
        mMap.WriteBackFirstTurn();
    for (const auto& field : mFields) {
        if (FieldIndex* const index = field->GetIndex(); index && index->GetFile().FirstTurn() != 0)
            index->GetFile().WriteBackFirstTurn();
    }
    for (const auto& field : mFields)
        field->FlushFiles();
    mMap.WriteBack();
}

uint16_t KRT_Table::GetFieldPosition(const KRT_BaseField& field) const {
    return static_cast<uint16_t>(mFields.IndexOf(&field));
}

KRT_BaseField* KRT_Table::FindField(const KRT_BaseField& field) const {
    for (const auto& own : mFields) {
        if (own->IsSameColumn(field))
            return own.get();
    }
    return nullptr;
}

uint16_t KRT_Table::FieldInsertPos(const KRT_BaseField& field) const {
    const RecID item = field.GetCatalogueItem();
    uint32_t before = mFields.Count();
    while (item != 0 && before != 0 && mFields.Get(before)->GetCatalogueItem() >= item)
        --before;
    return static_cast<uint16_t>(before + 1);
}

RecID KRT_Table::GetLastFieldItem() const {
    // Fields without an item are appended, after those with one.
    for (uint32_t position = mFields.Count(); position != 0; --position) {
        if (const RecID item = mFields.Get(position)->GetCatalogueItem(); item != 0)
            return item;
    }
    return 0;
}

void KRT_Table::RequireRoomForField() const {
    Require(mFields.Count() < UINT16_MAX, ErrorCode::kCantCreateField);
}

uint16_t KRT_Table::AddField(std::unique_ptr<KRT_BaseField> field, bool compile) {
    Require(field != nullptr, ErrorCode::kAssertionNull);
    RequireRoomForField();
    const uint16_t position = FieldInsertPos(*field);
    KRT_BaseField* const added = mFields.InsertAfter(std::move(field), position - 1U);
    ScopeGuard removeOnFailure([&] { mFields.RemoveAt(position); });
    added->SetTable(*this, true, !compile);
    removeOnFailure.Dismiss();
    return position;
}

std::unique_ptr<KRT_BaseField> KRT_Table::RemoveField(const KRT_BaseField& field) {
    return mFields.Remove(&field);
}

std::unique_ptr<KRT_BaseField> KRT_Table::ReplaceField(const KRT_BaseField& old,
                                                       std::unique_ptr<KRT_BaseField> field) {
    const uint16_t position = GetFieldPosition(old);
    Require(position != 0 && field != nullptr, ErrorCode::kAssertionNull);
    std::unique_ptr<KRT_BaseField> replaced = mFields.RemoveAt(position);
    mFields.InsertAfter(std::move(field), position - 1U)->SetTable(*this, true);
    return replaced;
}

KRT_BitSet KRT_Table::GetExistingRecords() const {
    KRT_BitSet records(mHeader.highest);
    // Without a gap there is nothing to read.
    if (mHeader.count == mHeader.highest) {
        records.SetRange(1, mHeader.highest);
    } else {
        records = mMap.ToBitSet();
        records.Resize(mHeader.highest);
    }
    return records;
}

bool KRT_Table::AllExist(const KRT_BitSet& records) const {
    if (records.LastUpTo(records.BitCount()) > mHeader.highest)
        return false;
    return mHeader.count == mHeader.highest || mMap.HoldsAll(records);
}

KRT_BitSet KRT_Table::GetExistingAmong(const KRT_Set& records) const {
    KRT_BitSet existing = MakeEmptySet();
    const std::unique_ptr<KRT_SetIterator> walk = records.MakeIterator();
    for (bool more = walk->First(); more; more = walk->Next()) {
        if (const RecID record = walk->GetCurrent(); RecordExists(record))
            existing.Add(record);
    }
    return existing;
}

bool KRT_Table::First() {
    return MoveTo(NextRecordAfter(0));
}

bool KRT_Table::Last() {
    return MoveTo(mHeader.count == 0 ? 0 : mMap.PrevSet(mHeader.highest + 1));
}

bool KRT_Table::Next() {
    const RecID next = mCurrent == 0 ? 0 : NextRecordAfter(mCurrent);
    return next != 0 && MoveTo(next);
}

bool KRT_Table::Prev() {
    const RecID previous = mCurrent == 0 ? 0 : mMap.PrevSet(mCurrent);
    return previous != 0 && MoveTo(previous);
}

bool KRT_Table::GoTo(RecID record) {
    if (record != 0 && !RecordExists(record))
        return false;
    // Each field's value lies somewhere else in memory. Asked for together, they cost one wait.
    if (record - mCurrent > kNearRecords) {
        for (const auto& field : mFields)
            field->Prefetch(record);
    }
    return MoveTo(record);
}

RecID KRT_Table::NextRecordAfter(RecID record) const {
    if (record >= mHeader.highest)
        return 0;
    const RecID next = mHeader.count == mHeader.highest ? record + 1 : mMap.NextSet(record);
    return next <= mHeader.highest ? next : 0;
}

bool KRT_Table::MoveTo(RecID record) {
    // After a failed read some fields hold one record and some another, which no update may store.
    mCurrent = 0;
    for (const auto& field : mFields) {
        if (record == 0 || field->IsLocked())
            field->SetRecord(record);
        else
            field->ReadRecord(record);
    }
    mCurrent = record;
    return record != 0;
}

void KRT_Table::SetBlank() {
    for (const auto& field : mFields)
        field->SetNull();
}

void KRT_Table::CheckFieldsFrom(uint16_t position) {
    for (uint32_t next = position; next <= mFields.Count(); ++next)
        CheckFieldOnAdd(*mFields.Get(next));
}

RecID KRT_Table::FindFreeRecord() const {
    return mMap.FindFreeRecord();
}

RecID KRT_Table::AddRecord(bool check) {
    if (IsReadOnly())
        return 0;
    RequireUnlockedFields();
    FinishConversions();
    StoreRemovals();
    if (check) {
        ScopeGuard discardBlobs([&] { DiscardBlobValues(); });
        CheckFieldsOnAdd();
        discardBlobs.Dismiss();
    }
    const RecID record = FindFreeRecord();
    DetachBlobValues();

    ScopeGuard undo(
        [this, record, counts = mHeader, current = mCurrent] { UndoAdd(record, counts, current); });
    // A number past the next one leaves gaps, as deleted records do; a field that keeps its values in pages
    // needs a slot for each of them. The gaps are no records, whatever bits lie past the highest: an emptying
    // that stopped before the map was cut back leaves those of the records that it took away.
    if (record > mHeader.highest + 1) {
        for (const auto& field : mFields)
            field->SetRecordCount(record - 1);
        for (RecID gone = mMap.NextSet(mHeader.highest); gone != 0 && gone < record;
             gone = mMap.NextSet(gone))
            mMap.SetBit(gone, false);
    }
    mHeader.highest = std::max(mHeader.highest, record);
    mCurrent = record;
    WriteFields(record, false);
    if (KRT_ULongFile* const locks = mMap.GetLockFile())
        locks->Set(record, 0);
    mMap.AddRecord(record);
    ++mHeader.count;
    mMap.WriteHeader();
    undo.Dismiss();
    return record;
}

void KRT_Table::DetachBlobValues() {
    for (const auto& field : mFields) {
        if (BF_BLOB* const blob = BF_BLOB::StoredIn(*field))
            blob->DetachValue();
    }
}

void KRT_Table::DiscardBlobValues() {
    for (const auto& field : mFields) {
        if (BF_BLOB* const blob = BF_BLOB::StoredIn(*field))
            blob->DiscardValue();
    }
}

// The fields keep their values as pending edits, so that the caller can try again; a chain that a field
// wrote is again one that no record holds.
void KRT_Table::UndoAdd(RecID record, RecordCounts counts, RecID current) {
    mHeader = counts;
    mCurrent = current;
    for (const auto& field : mFields) {
        field->SetRecord(current);
        field->SetChanged(true);
        if (BF_BLOB* const blob = BF_BLOB::StoredIn(*field))
            blob->KeepValuePending();
    }
    // A null bit that stayed would put the free number into the results of IS NULL.
    for (const auto& field : mFields) {
        if (field->IsStoredNull(record))
            field->GetNullMap()->SetBit(record, false);
    }
    mMap.DropAddedRecord(record);
    if (record > counts.highest)
        TrimToLastRecord();
}

// Method fields come last: they compute their null bits from the others.
void KRT_Table::WriteFields(RecID record, bool changedOnly) {
    for (const bool methods : {false, true}) {
        for (const auto& field : mFields) {
            if (field->IsMethod() == methods && (!changedOnly || field->IsChanged()))
                field->WriteRecord(record);
        }
    }
}

void KRT_Table::UpdateRecord(bool checkLock) {
    if (MayChangeCurrent(checkLock))
        WriteChanges();
}

void KRT_Table::WriteChanges() {
    WriteFields(mCurrent, true);
}

void KRT_Table::DeleteRecord(bool force) {
    if (!MayChangeCurrent(!force))
        return;
    RequireUnlockedFields();
    FinishConversions();
    const RecID record = mCurrent;
    MoveTo(record);

    // A failure here leaves the record whole, whose keys may be gone by then.
    ScopeGuard dropIndexesOnFailure([&] { DropIndexes(); });
    RemoveKeys();
    mMap.RemoveRecord(record);
    dropIndexesOnFailure.Dismiss();

    // The record is gone before its values are: a failure among them leaves space unused, never a record
    // with some of its values missing. No value is left half released for a failure in another. What the
    // fields free, and the files' tails past the last record, wait for the map without the record.
    const bool wasHighest = record == mHeader.highest;
    if (wasHighest)
        mHeader.highest = mMap.PrevSet(record);
    mHeader.count = std::min(mHeader.count - 1, mHeader.highest);
    mIsTrimDue = mIsTrimDue || wasHighest;
    const ScopeGuard moveOn([&] { MoveTo(wasHighest ? mHeader.highest : NextRecordAfter(record)); });
    mMap.WriteHeader();
    FirstFailure failure;
    RunOnEveryField(mFields, failure, [&](KRT_BaseField& field) { field.DeleteRecord(record); });
    failure.Rethrow();
}

// The records that the map removes must be gone on the disk before a new one takes what they held: so the
// removals are stored first, in their turn before the other files, as the map less the records that it adds
// where it adds some. What waited for them is free from then on, for the new record too. Removals that wait
// for the pointers that named their records stay in the cache, and the new record takes a number that no
// removal holds: storing those pointers at every add would cost a loop of deletes and adds their writes
// each time, while the numbers come free at the next write-back all the same.
void KRT_Table::StoreRemovals() {
    KRT_Cache* const cache = GetMainCache();
    if (mMap.HasUnstoredRemovals() && !(cache && cache->HasFilesOrderedBefore(mMap))) {
        if (cache)
            cache->WriteBackFilesThatGoFirst(mMap.GetWriteGroup());
        if (mMap.FirstTurn() != 0)
            mMap.WriteBackFirstTurn();
    }
    TrimIfRemovalStored();
    for (const auto& field : mFields) {
        if (BF_BLOB* const blob = BF_BLOB::StoredIn(*field))
            blob->ReleaseChainsOfGoneRecords();
    }
}

void KRT_Table::SettleRemovals() {
    if (!mIsTrimDue || IsReadOnly() || !mMap.IsOpen())
        return;
    WriteBackRecords();
    TrimIfRemovalStored();
}

// A file cut back ahead of the map would leave a crash a stored map that names records past the end of
// their values, or past its own bits, which no open then gets over.
void KRT_Table::TrimIfRemovalStored() {
    if (!mIsTrimDue || !mMap.IsOpen() || !mMap.IsStored())
        return;
    TrimToLastRecord();
    mIsTrimDue = false;
}

void KRT_Table::TrimToLastRecord() {
    for (const auto& field : mFields)
        field->SetRecordCount(mHeader.highest);
    mMap.Resize(mHeader.highest);
    if (KRT_ULongFile* const locks = mMap.GetLockFile())
        locks->Truncate(mHeader.highest);
}

void KRT_Table::DeleteAllRecords() {
    if (IsReadOnly())
        return;
    const RecordCounts counts = ForgetRecords();
    ScopeGuard keepRecords([&] { RestoreRecords(counts); });
    StoreForgottenRecords();
    keepRecords.Dismiss();
    ClearFiles();
}

// There is no going back once a value file is gone, so the records end first, by the empty header on disk. An
// index that is gone is built again from the records, so the indexes may go before.
RecordCounts KRT_Table::ForgetRecords() {
    const RecordCounts counts = mHeader;
    DropIndexes();
    MoveTo(0);
    ScopeGuard keepRecords([&] { RestoreRecords(counts); });
    mHeader = {};
    mMap.HoldBack(true);
    mMap.WriteHeader();
    keepRecords.Dismiss();
    return counts;
}

// The records that point here and that others removed meanwhile go first: stored after this header, they
// would leave a crash records that point to numbers free for new ones. The records that pointed here are
// gone by then, so a failed write is tried once more rather than the records taken back.
void KRT_Table::StoreForgottenRecords() {
    mMap.HoldBack(false);
    TryTwice([this] { GetMainCache()->WriteBackFilesThatGoFirst(mMap.GetWriteGroup()); });
}

// The pointers and records that named the removed ones must be gone on the disk before the numbers are free
// there: a crash between would leave them naming whatever record takes a number next.
void KRT_Table::StoreRemovalsAfter(const KRT_BaseField& field) const {
    KRT_Cache* const cache = GetMainCache();
    if (!cache)
        return;
    // The null bits first: a pointer whose value is zeroed ahead of them would read as 0. Ahead of them all,
    // the index says that it may be out of step: a value stored before that, and the index not, would be one
    // that the stored index misses and that no open rebuilds.
    FieldIndex* const index = field.GetIndex();
    for (KRT_EmbededFile* const file :
         {static_cast<KRT_EmbededFile*>(field.GetNullMap()), field.GetValueFile(), field.GetSecondFile()}) {
        if (!file)
            continue;
        if (index)
            cache->OrderBefore(index->GetFile(), *file);
        cache->OrderBefore(*file, mMap);
    }
    if (index)
        cache->OrderBefore(index->GetFile(), mMap);
}

void KRT_Table::StoreRemovalsAfter(const KRT_Table& referrer) const {
    if (KRT_Cache* const cache = GetMainCache())
        cache->OrderBefore(referrer.mMap, mMap);
}

void KRT_Table::RestoreRecords(RecordCounts counts) {
    mHeader = counts;
    mMap.WriteHeader();
    mMap.HoldBack(false);
}

// A failure here leaves an empty table with room to spare: the bits beyond the highest record count for
// nothing, and the other files go on being cleared. A field whose files failed is tried once more at the
// end, as a failure of the disk may pass.
void KRT_Table::ClearFiles() {
    mIsTrimDue = false;
    FirstFailure failure;
    failure.Run([&] { mMap.Resize(0); });
    failure.Run([&] { Close(); });
    RunOnEveryField(mFields, failure, [&](KRT_BaseField& field) { RenewFiles(field); });
    failure.Run([&] { Open(); });
    for (const auto& field : mFields)
        field->ForgetAllRecords();
    failure.Rethrow();
}

void KRT_Table::RenewFiles(KRT_BaseField& field) {
    field.DeleteFiles();
    field.CreateFiles();
}

bool KRT_Table::MayChangeCurrent(bool checkLock) const {
    return !IsReadOnly() && RecordExists(mCurrent) && (!checkLock || IsRecordWritable(mCurrent));
}

void KRT_Table::RequireUnlockedFields() const {
    for (const auto& field : mFields)
        field->RequireUnlocked();
}

// A waiting conversion's mark gives the count of records and the length of the files that it names, which
// an add or a delete changes: so the files take their place before the first record comes or goes, and a
// mark on the disk never names files of another shape than its own session left them.
void KRT_Table::FinishConversions() {
    for (const auto& field : mFields)
        field->FinishConversion();
}

bool KRT_Table::LockRecord(RecID record) {
    KRT_ULongFile& locks = mMap.OpenLockFile(mDataBase.GetIndexVolume(true));
    if (locks.Get(record) == 0)
        locks.Set(record, platform::CurrentThreadId());
    return locks.Get(record) == platform::CurrentThreadId();
}

void KRT_Table::UnlockRecord(RecID record) {
    if (KRT_ULongFile* const locks = mMap.GetLockFile()) {
        Require(locks->Get(record) == platform::CurrentThreadId());
        locks->Set(record, 0);
    }
}

uint32_t KRT_Table::GetRecordLocker(RecID record) const {
    KRT_ULongFile* const locks = mMap.GetLockFile();
    return locks ? locks->Get(record) : 0;
}

bool KRT_Table::IsRecordWritable(RecID record) const {
    if (IsReadOnly())
        return false;
    const uint32_t locker = GetRecordLocker(record);
    return locker == 0 || locker == platform::CurrentThreadId();
}

}  // namespace quenlo
