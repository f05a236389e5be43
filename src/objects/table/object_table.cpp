#include "objects/table/object_table.h"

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

RecID ENX_ObjectTable::AddRecord(bool check) {
    if (!mPrevious)
        return KRT_IndexedTable::AddRecord(check);
    if (check)
        CheckChainOnAdd();
    return AddParts();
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
    if (!mPrevious)
        return;
    // A part that is gone must not leave the level on that of another record.
    const bool hasPart = GetCurrentRecord() != 0 && !mTablePtr->IsLocked();
    if (!mPrevious->GoTo(hasPart ? mTablePtr->GetNumber() : 0))
        mPrevious->GoTo(0);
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
    return above ? std::optional<FoundRecords>(MapFromPrevious(*above)) : std::nullopt;
}

}  // namespace quenlo
