#pragma once

#include "tables/table/indexed_table.h"

namespace quenlo {

class BF_TablePTR;
class ENX_BaseObject;

/// One level of a table's chain: its own records, or a view of an ancestor's. Adding a record adds its parts
/// in the levels above, and moving to one moves them too.
///
/// The system fields come first: `RecID` in a table's own level, then `TablePtr` in all but the root level.
class ENX_ObjectTable final : public KRT_IndexedTable {
public:
    /// `previous` is the level above; null for the root level.
    ENX_ObjectTable(ENX_BaseObject& owner, uint32_t tableId, TableKind kind, ENX_ObjectTable* previous);

    /// The level that `field` reads from. A field that is in none gives 308.
    static ENX_ObjectTable& Of(const KRT_BaseField& field);

    /// A view of these records for `owner`, a descendant, with copies of all fields but `RecID`.
    std::unique_ptr<ENX_ObjectTable> MakeChainTable(ENX_BaseObject& owner, ENX_ObjectTable* previous) const;

    ENX_BaseObject& GetOwner() const { return mOwner; }
    ENX_ObjectTable* PrevInChain() const { return mPrevious; }
    bool IsOwnersTable() const;

    /// Adds those that are missing.
    void AddSystemFields() override;
    uint16_t GetSystemFieldCount() const { return (mRecIDField ? 1 : 0) + (mTablePtr ? 1 : 0); }
    /// Each is null in a level that has no such field.
    KRT_BaseField* GetRecIDField() const { return mRecIDField; }
    BF_TablePTR* GetTablePtr() const { return mTablePtr; }

    /// Converts `field`, one of this table's, to another type, and returns the field that takes its place.
    /// `field` is deleted, unless the conversion fails. See `ENX_BaseObject::ChangeFieldType`.
    KRT_BaseField& ChangeFieldType(KRT_BaseField& field, FieldType type, uint32_t size);

    /// Stores the levels above too, as far as this level's records need them: the parts of the records that
    /// the levels add before the records below them, and the records that they remove from the lowest level
    /// up, so that no stored record of this level points to a part that the disk does not hold. Then as
    /// `KRT_Table::Flush`.
    void Flush() override;

    /// Adds the parts of the levels above first. With `check`, every level's fields and table pointer are
    /// tested before any part is added, and a refusal discards the BLOB values of all of them.
    RecID AddRecord(bool check) override;
    /// `AddRecord`, under a number above `floor` even where a lower one is free.
    RecID AddRecordAbove(RecID floor, bool check);
    void CheckFieldsOnAdd() override { CheckFieldsFrom(GetSystemFieldCount() + 1); }

    bool First() override { return Follow(KRT_IndexedTable::First()); }
    bool Last() override { return Follow(KRT_IndexedTable::Last()); }
    bool Next() override { return Follow(KRT_IndexedTable::Next()); }
    bool Prev() override { return Follow(KRT_IndexedTable::Prev()); }
    bool GoTo(RecID record) override { return Follow(KRT_IndexedTable::GoTo(record)); }
    /// Moves the levels above to their parts of the current record, or to none. The levels from a part that
    /// is gone up are left without a record and with NULL fields.
    void SyncChain();
    /// Whether the last `SyncChain` met a part that is gone: emptying a level leaves the parts below it.
    bool HasLostPart() const { return mHasLostPart; }

    /// This level's records whose parts one level up are among `records`.
    KRT_BitSet MapFromPrevious(const FoundRecords& records) const;

    MethodInput MapInheritedInput(const KRT_BaseField& field, const MethodInput& input) const override;

private:
    bool Follow(bool moved) {
        if (mPrevious && (moved || GetCurrentRecord() == 0))
            SyncChain();
        return moved;
    }

    /// The lowest free number above the floor of `AddRecordAbove`, which is past the highest record where the
    /// lowest free one is not; unless a part below still points to it: then the one after the highest number
    /// that such parts hold, so that a new part is never taken for the lost part of an older record.
    RecID FindFreeRecord() const override;
    /// The table whose records this level keeps, and the table pointers of its children's levels.
    const ENX_BaseObject& GetStorageOwner() const;
    bool IsPointedAtFromBelow(RecID record) const;

    /// Whether a comparison with `op` on `field`, inherited, finds a record that has lost its part above.
    static bool MatchesLostValue(const KRT_BaseField& field, CompareOperator op);
    /// Adds to `records` those of this level whose part one level up is gone.
    void AddLostParts(KRT_BitSet& records) const;

    void CheckChainOnAdd();
    /// 344 when a part of this level already points to the number that the level above gives next.
    void CheckTablePtrOnAdd();
    RecID AddParts();

    std::optional<FoundRecords> FindByComparison(KRT_BaseField& field, const Comparison& comparison,
                                                 const FoundRecords* among) override;
    KRT_BaseField& AddSystemField(std::unique_ptr<KRT_BaseField> field);

    ENX_BaseObject& mOwner;
    ENX_ObjectTable* const mPrevious;
    KRT_BaseField* mRecIDField = nullptr;
    BF_TablePTR* mTablePtr = nullptr;
    bool mHasLostPart = false;
    /// Set only during `AddRecordAbove`.
    RecID mFloor = 0;
};

}  // namespace quenlo
