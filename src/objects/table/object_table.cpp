#include "objects/table/object_table.h"

#include <algorithm>
#include <vector>

#include "core/base/scope_guard.h"
#include "fields/factory/field_factory.h"
#include "fields/numeric/record_id_field.h"
#include "objects/database/database.h"
#include "objects/links/table_ptr.h"
#include "objects/table/new_field.h"

namespace quenlo {

ENX_ObjectTable::ENX_ObjectTable(ENX_BaseObject& owner, uint32_t tableId, TableKind kind,
                                 ENX_ObjectTable* previous)
    : KRT_IndexedTable(owner.GetDataBase(), tableId, kind), mOwner(owner), mPrevious(previous) {}

ENX_ObjectTable& ENX_ObjectTable::Of(const KRT_BaseField& field) {
    auto* const table = dynamic_cast<ENX_ObjectTable*>(&KRT_Table::Of(field));
    Require(table != nullptr, ErrorCode::kAssertionNull);
    return *table;
}

std::unique_ptr<ENX_ObjectTable> ENX_ObjectTable::MakeChainTable(ENX_BaseObject& owner,
                                                                 ENX_ObjectTable* previous) const {
    auto view = std::make_unique<ENX_ObjectTable>(owner, GetTableId(), GetKind(), previous);
    for (const auto& field : GetFields()) {
        if (field.get() != mRecIDField)
            view->AddField(KRT_CloneField(*field, view.get()));
    }
    if (mTablePtr)
        view->mTablePtr = static_cast<BF_TablePTR*>(view->FindField(*mTablePtr));
    return view;
}

bool ENX_ObjectTable::IsOwnersTable() const {
    return this == &mOwner.GetRecordTable();
}

void ENX_ObjectTable::AddSystemFields() {
    if (!mRecIDField && IsOwnersTable())
        mRecIDField = &AddSystemField(std::make_unique<F_ID>("RecID"));
    if (!mTablePtr && mPrevious) {
        mTablePtr = static_cast<BF_TablePTR*>(
            &AddSystemField(std::make_unique<BF_TablePTR>("TablePtr", FieldFlag::kUnique)));
    }
}

KRT_BaseField& ENX_ObjectTable::AddSystemField(std::unique_ptr<KRT_BaseField> field) {
    field->SetOwner(&mOwner);
    return *GetFields().Get(AddField(std::move(field)));
}

KRT_BaseField& ENX_ObjectTable::ChangeFieldType(KRT_BaseField& field, FieldType type, uint32_t size) {
    if (field.GetType() == type)
        return field;
    std::unique_ptr<KRT_BaseField> owned = MakeRetypedField(field, type, size);
    // Every record of a new pointer holds 0.
    if (type == FieldType::kObjectPtr && field.HasFlag(FieldFlag::kUnique) && GetRecordCount() > 1)
        throw xKRT_FieldIsUnique();
    field.RequireUnlocked();

    KRT_BaseField& changed = *owned;
    changed.ConvertFrom(field, true);
    changed.TakeOver(field);
    ReplaceField(field, std::move(owned));
    changed.SetOwner(&mOwner);
    changed.UpdateMethodNulls(GetExistingRecords());
    return changed;
}

// A map holds unstored additions or unstored removals, never both: each is stored before the other is made.
void ENX_ObjectTable::Flush() {
    if (!mPrevious)
        return KRT_Table::Flush();
    std::vector<ENX_ObjectTable*> chain;
    for (ENX_ObjectTable* level = this; level; level = level->mPrevious)
        chain.insert(chain.begin(), level);
    for (ENX_ObjectTable* const level : chain)
        level->WriteBackPending(true);
    for (auto level = chain.rbegin(); level != chain.rend(); ++level)
        (*level)->WriteBackPending(false);
    KRT_Table::Flush();
}

RecID ENX_ObjectTable::AddRecord(bool check) {
    if (!mPrevious)
        return KRT_IndexedTable::AddRecord(check);
    if (check)
        CheckChainOnAdd();
    const RecID record = AddParts();
    mHasLostPart = false;
    return record;
}

RecID ENX_ObjectTable::AddRecordAbove(RecID floor, bool check) {
    mFloor = floor;
    const ScopeGuard reset([&] { mFloor = 0; });
    return AddRecord(check);
}

// Were each level tested as it adds, a duplicate below would be found after the levels above had added
// their parts, and those would stay.
void ENX_ObjectTable::CheckChainOnAdd() {
    std::vector<ENX_ObjectTable*> chain;
    for (ENX_ObjectTable* level = this; level; level = level->mPrevious)
        chain.insert(chain.begin(), level);
    for (const ENX_ObjectTable* level : chain)
        level->RequireUnlockedFields();
    ScopeGuard discardBlobs([&] {
        for (ENX_ObjectTable* level : chain)
            level->DiscardBlobValues();
    });
    for (ENX_ObjectTable* level : chain) {
        level->CheckFieldsOnAdd();
        level->CheckTablePtrOnAdd();
    }
    discardBlobs.Dismiss();
}

// Emptying a level leaves the parts below it, which point to numbers that are free again. Numbers that only
// grow past them keep the check below from being the only guard, and a plain add to this level from joining
// an old record's parts below to a new one's above.
RecID ENX_ObjectTable::FindFreeRecord() const {
    RecID free = KRT_IndexedTable::FindFreeRecord();
    if (free <= mFloor)
        free = std::max(GetHighestRecord(), mFloor) + 1;
    if (!IsPointedAtFromBelow(free))
        return free;
    RecID highest = GetHighestRecord();
    for (const ENX_BaseObject* const child : GetStorageOwner().GetChildren()) {
        if (BF_TablePTR* const pointer = child->GetRecordTable().GetTablePtr(); !pointer->IsLocked())
            highest = pointer->FindHighestTarget(highest);
    }
    return highest + 1;
}

const ENX_BaseObject& ENX_ObjectTable::GetStorageOwner() const {
    const ENX_BaseObject* table = &mOwner;
    for (const ENX_ObjectTable* level = &mOwner.GetRecordTable(); level != this; level = level->mPrevious)
        table = table->GetParent();
    return *table;
}

bool ENX_ObjectTable::IsPointedAtFromBelow(RecID record) const {
    const KRT_Array<ENX_BaseObject>& children = GetStorageOwner().GetChildren();
    // A child whose key was not given cannot be asked; its parts cannot be read either.
    return std::any_of(children.begin(), children.end(), [&](const ENX_BaseObject* child) {
        BF_TablePTR* const pointer = child->GetRecordTable().GetTablePtr();
        return !pointer->IsLocked() && pointer->CountPointingTo(record) != 0;
    });
}

// The number of a new part is free, but a part below that outlived its own, as emptying a level leaves
// them, may still point to it.
void ENX_ObjectTable::CheckTablePtrOnAdd() {
    if (!mTablePtr)
        return;
    mTablePtr->SetNumber(mPrevious->FindFreeRecord());
    CheckFieldOnAdd(*mTablePtr);
}

RecID ENX_ObjectTable::AddParts() {
    if (mPrevious)
        mTablePtr->SetNumber(mPrevious->AddParts());
    return KRT_IndexedTable::AddRecord(false);
}

void ENX_ObjectTable::SyncChain() {
    mHasLostPart = false;
    for (ENX_ObjectTable* level = this; level->mPrevious; level = level->mPrevious) {
        ENX_ObjectTable& above = *level->mPrevious;
        // Pointers that a key change cut short left under two keys name no part that can be trusted.
        const bool isCutShort = level->mTablePtr->IsLocked() && level->mTablePtr->GetKeyChange();
        const bool hasPart = !mHasLostPart && level->GetCurrentRecord() != 0 && !level->mTablePtr->IsLocked();
        const RecID part = hasPart ? level->mTablePtr->GetNumber() : 0;
        mHasLostPart |= (part != 0 && !above.RecordExists(part)) ||
                        (!mHasLostPart && level->GetCurrentRecord() != 0 && isCutShort);
        // A part that is gone must not leave the level on that of another record, nor its values showing.
        if (mHasLostPart || !above.KRT_IndexedTable::GoTo(part))
            above.KRT_IndexedTable::GoTo(0);
        if (mHasLostPart)
            above.SetBlank();
    }
}

KRT_BitSet ENX_ObjectTable::MapFromPrevious(const FoundRecords& records) const {
    KRT_ArraySet own;
    records.ForEach([&](RecID record) { mTablePtr->AppendPointingTo(record, own); });
    return {GetHighestRecord(), own};
}

MethodInput ENX_ObjectTable::MapInheritedInput(const KRT_BaseField& field, const MethodInput& input) const {
    if (input.liveTable == &mOwner.GetRecordTable())
        return {GetCurrentRecord(), this};
    return {mOwner.MapRecordUpChain(input.record, field), nullptr};
}

std::optional<FoundRecords> ENX_ObjectTable::FindByComparison(KRT_BaseField& field,
                                                              const Comparison& comparison,
                                                              const FoundRecords* among) {
    if (!mPrevious || FindField(field))
        return field.FindByCondition(comparison, among);
    const std::optional<FoundRecords> above = mPrevious->FindByComparison(field, comparison, nullptr);
    if (!above)
        return std::nullopt;
    KRT_BitSet found = MapFromPrevious(*above);
    if (MatchesLostValue(field, comparison.op))
        AddLostParts(found);
    return found;
}

// A record whose part above is gone reads the fields there as a record that is gone: without a value, which
// only `<>` finds, and NULL or not as `IsNull` reads it there: a Nullable field and a Text or BLOB are NULL.
bool ENX_ObjectTable::MatchesLostValue(const KRT_BaseField& field, CompareOperator op) {
    switch (op) {
        case CompareOperator::kNotEqual: return true;
        case CompareOperator::kIsNull: return field.IsNullOnceCleared();
        case CompareOperator::kIsNotNull: return !field.IsNullOnceCleared();
        default: return false;
    }
}

// Emptying the level above leaves its records' parts here, pointing to numbers that are free. The levels
// further up add theirs, which `MapFromPrevious` brings down.
void ENX_ObjectTable::AddLostParts(KRT_BitSet& records) const {
    if (mTablePtr->IsLocked())
        return;
    GetExistingRecords().ForEach([&](RecID record) {
        if (!mPrevious->RecordExists(mTablePtr->ReadPointer(record)))
            records.Add(record);
    });
}

}  // namespace quenlo
