#pragma once

#include <cstdint>
#include <memory>

#include "core/base/array.h"
#include "fields/base/base_field.h"
#include "tables/database/database.h"
#include "tables/database/record_map.h"

namespace quenlo {

/// The records of one table: which numbers exist, which one is current and who locks them. The values are
/// kept by the fields, which the table owns and tells when to read, write and delete.
///
/// Tables made with the same id and kind are views of the same records. A table must be destroyed before its
/// database closes. On a read-only database the operations that change records do nothing.
class KRT_Table : public FieldTable {
public:
    /// Reads nothing yet. `kind` says in which volume the records lie.
    KRT_Table(KRT_DataBase& database, uint32_t tableId, TableKind kind);
    KRT_Table(const KRT_Table&) = delete;
    KRT_Table& operator=(const KRT_Table&) = delete;
    virtual ~KRT_Table();

    /// The table that `field` reads from. A field without one gives 308.
    static KRT_Table& Of(const KRT_BaseField& field);

    KRT_DataBase& GetDataBase() const final { return mDataBase; }
    KRT_EmbededFile& GetRecordMap() const final;
    RecordRemovals& GetRecordRemovals() const final { return mMap; }
    uint32_t GetTableId() const { return mTableId; }
    TableKind GetKind() const { return mKind; }
    bool IsOpen() const { return mIsOpen; }
    /// A temporary table can be written in a read-only database too.
    bool IsReadOnly() const { return mKind != TableKind::kTemporary && mDataBase.IsReadOnly(); }

    // The storage.

    /// The first call adds the system fields and runs `OpenOrCreate`.
    void Init();
    virtual void AddSystemFields() {}
    virtual void OpenOrCreate();
    /// Creates the files and leaves them closed.
    virtual void Create();
    /// Deletes the files, closing the table first.
    virtual void Drop();
    /// A field that fails to open or to compile its formula does not keep the others from it. Opening an open
    /// table, or closing a closed one, does nothing. A writable table without records renews the files that
    /// an emptying left old, missing or half made.
    void Open();
    /// Ends all record locks.
    void Close();
    void Reopen();
    /// Writes the record map and the values back to their volumes, the map after the values that it adds
    /// and before those of the records that it removes. Only `KRT_DataBase::Flush` syncs.
    void Flush() override;

    // The fields.

    const OwningArray<KRT_BaseField>& GetFields() const { return mFields; }
    uint16_t GetFieldPosition(const KRT_BaseField& field) const final;
    uint32_t GetFieldCount() const final { return mFields.Count(); }
    /// The table's own copy of the column of `field`; null when it has none.
    KRT_BaseField* FindField(const KRT_BaseField& field) const;
    /// Where `AddField` puts `field`: last without a catalogue item, else in the order of the items.
    uint16_t FieldInsertPos(const KRT_BaseField& field) const;
    RecID GetLastFieldItem() const final;

    /// Positions are 16 bits wide: a full table gives `kCantCreateField`.
    void RequireRoomForField() const;
    /// Inserts and attaches `field` (308 for null) and returns its position, after `RequireRoomForField`. No
    /// file is created or renamed.
    virtual uint16_t AddField(std::unique_ptr<KRT_BaseField> field, bool compile = true);
    /// Takes `field` out and returns it; null when it is not among the fields.
    std::unique_ptr<KRT_BaseField> RemoveField(const KRT_BaseField& field);
    /// Attaches `field` in the place of `old`, one of the fields, and returns that.
    std::unique_ptr<KRT_BaseField> ReplaceField(const KRT_BaseField& old,
                                                std::unique_ptr<KRT_BaseField> field);

    // The records.

    uint32_t GetRecordCount() const final { return mHeader.count; }
    RecID GetHighestRecord() const final { return mHeader.highest; }
    RecID ReadHighestRecord() const final { return mMap.ReadHighest(); }
    RecID GetCurrentRecord() const final { return mCurrent; }
    KRT_BitSet GetExistingRecords() const final;
    bool RecordExists(RecID record) const final {
        return record - 1 < mHeader.highest && (mHeader.count == mHeader.highest || mMap.GetBit(record));
    }
    bool AllExist(const KRT_BitSet& records) const final;
    /// Those of `records` that exist, in a set of as many bits as the highest record number.
    KRT_BitSet GetExistingAmong(const KRT_Set& records) const;

    /// A move that succeeds loads the record into the fields, passing over locked ones. One that fails keeps
    /// the current record, but `GoTo(0)`, and `First` and `Last` in an empty table, leave none.
    virtual bool First();
    virtual bool Last();
    virtual bool Next();
    virtual bool Prev();
    virtual bool GoTo(RecID record);

    /// Makes every field null and changed, ready for a new record.
    void SetBlank();

    /// Stores the fields' values under the number that `FindFreeRecord` gives, which becomes current and is
    /// returned; the numbers that it skips are left as deleted records are. With `check`, `CheckFieldsOnAdd`
    /// runs first, and a refusal also discards the BLOB values. A failure leaves no record and the current
    /// one as it was. A BLOB value that another record holds is copied. Adding and deleting give 326 while a
    /// field is locked.
    virtual RecID AddRecord(bool check);
    /// Writes the changed fields into the current record. Does nothing when there is none or it is gone, nor
    /// with `checkLock` when another thread locks it.
    void UpdateRecord(bool checkLock);
    /// Deletes the current record as it is stored, whatever the fields hold, and loads the next one, or else
    /// the last. Does nothing when there is none or it is gone, nor without `force` when another thread locks
    /// it. A failure leaves the record whole or gone, the latter perhaps with the space of its values unused.
    /// The files are cut back past the last record only once the map without the deleted ones is stored.
    void DeleteRecord(bool force);
    /// After the last records were deleted: stores the map without them, after the values that it adds, and
    /// cuts the files back past the last record, as the next write-back of the map would.
    void SettleRemovals();
    /// Starts again with empty files and no locks: `ForgetRecords`, `StoreForgottenRecords`, then
    /// `ClearFiles`. A failure leaves every record or none.
    void DeleteAllRecords();
    /// Ends every record in the cache, with the header of an empty table that no write-back stores ahead of
    /// the other files, and answers the counts that it replaced. The indexes go first; the other files keep
    /// their bytes until `ClearFiles`. A failure leaves the records as they were.
    RecordCounts ForgetRecords();
    /// Stores the empty header of `ForgetRecords`, after the record maps of the records that other tables
    /// removed meanwhile, such as those that pointed here. A failure leaves the header unstored.
    void StoreForgottenRecords();
    /// Has the changes that `field`'s files and index hold now reach the disk before the map stores the
    /// records that it removes, by whatever route it is written: the pointers that a deletion here zeroed.
    /// Its files go after the index has stored the state that says that it may be out of step.
    void StoreRemovalsAfter(const KRT_BaseField& field) const;
    /// The same for the records that `referrer`'s map removes now: those that pointed to the records
    /// removed here.
    void StoreRemovalsAfter(const KRT_Table& referrer) const;
    /// Whether the stored map names every record that this one has added: no addition waits in the cache.
    bool AreAdditionsStored() { return !mMap.HasUnstoredAdditions(); }
    /// Takes back, in the cache, the records that `ForgetRecords` ended, while no file has been cleared.
    void RestoreRecords(RecordCounts counts);
    /// Empties the files after `ForgetRecords`, and ends the record locks.
    void ClearFiles();
    /// Makes the BLOB, Text and Picture fields NULL, releasing the chains that they were given and that no
    /// record took. A writer whose values are not added calls it, or those chains stay in the file unowned.
    void DiscardBlobValues();

    /// Throw when the fields' values may not be added.
    virtual void CheckFieldsOnAdd() { CheckFieldsFrom(1); }
    virtual void CheckFieldOnAdd(KRT_BaseField& field) = 0;

    /// Deletes every index file and sort map.
    virtual void DropIndexes() = 0;

    // Record locks: advisory, and held by threads. Once a record has been locked, a number that is 0 or above
    // the highest gives -39.

    /// False when another thread holds the lock.
    bool LockRecord(RecID record);
    /// Gives 307 unless the calling thread holds the lock; nothing before the table's first `LockRecord`.
    void UnlockRecord(RecID record);
    /// The thread that holds the lock, or 0.
    uint32_t GetRecordLocker(RecID record) const;
    bool IsRecordWritable(RecID record) const;

protected:
    bool IsInitialised() const { return mIsInitialised; }

    /// `CheckFieldOnAdd` for the fields from `position` on.
    void CheckFieldsFrom(uint16_t position);
    /// 326 while a field is locked.
    void RequireUnlockedFields() const;
    /// Gives each column whose change of type or length still waits for its catalogue its new files.
    void FinishConversions();

    /// The number that the next record gets: the lowest free one. A record map that contradicts its header
    /// gives 361.
    virtual RecID FindFreeRecord() const;

    /// `Flush` without the volumes, where the map holds unstored records that it adds (`additions`), or
    /// else unstored records that it removes; nothing otherwise.
    void WriteBackPending(bool additions);

    /// The work of `UpdateRecord`, once it is known to be allowed.
    virtual void WriteChanges();
    /// Called by `DeleteRecord` while the fields hold the stored values.
    virtual void RemoveKeys() = 0;

private:
    bool MayChangeCurrent(bool checkLock) const;
    void DetachBlobValues();
    void WriteFields(RecID record, bool changedOnly);
    RecID NextRecordAfter(RecID record) const;
    bool MoveTo(RecID record);
    void UndoAdd(RecID record, RecordCounts counts, RecID current);
    static void RenewFiles(KRT_BaseField& field);
    void FinishEmptying();
    void TrimToLastRecord();
    /// Stores the map's removals, before it adds a record, without the records that it adds; while files are
    /// ordered before the map, they wait for its next write-back instead.
    void StoreRemovals();
    /// `Flush` without the volumes.
    void WriteBackRecords();
    /// `TrimToLastRecord` after deleting the last records, once the map without them is stored.
    void TrimIfRemovalStored();

    KRT_DataBase& mDataBase;
    const uint32_t mTableId;
    const TableKind mKind;
    KRT_DataBaseFile& mMap;
    RecordCounts& mHeader;  // The map's, which all views share.
    OwningArray<KRT_BaseField> mFields;
    RecID mCurrent = 0;
    bool mIsInitialised = false;
    bool mIsOpen = false;
    bool mIsTrimDue = false;  // The last records were deleted, and the files not yet cut back past them.
};

}  // namespace quenlo
