// Adding, updating and deleting a table's records, at every level of its chain.

#include "core/base/first_failure.h"
#include "core/base/scope_guard.h"
#include "objects/links/link.h"
#include "objects/links/object_ptr.h"
#include "objects/links/table_ptr.h"
#include "objects/table/base_object.h"
#include "objects/table/delete_records.h"
#include "objects/table/deletion_plan.h"

namespace quenlo {

void ENX_BaseObject::ClearRecordBuffer() {
    for (const auto& level : mChain)
        level->SetBlank();
}

void ENX_BaseObject::DiscardBlobValues() {
    for (const auto& level : mChain)
        level->DiscardBlobValues();
}

RecID ENX_BaseObject::AddRecord() {
    return IsReadOnly() ? 0 : mRecordTable->AddRecord(true);
}

// The method fields that read a changed field, or any, from a level above their own.
std::vector<KRT_BaseField*> ENX_BaseObject::FindHeirsMethods(bool changedOnly) const {
    std::vector<KRT_BaseField*> methods;
    if (!GetParent() && mChildren.IsEmpty())
        return methods;
    for (const KRT_BaseField* const field : mFields) {
        if (changedOnly && !field->IsChanged())
            continue;
        for (const ENX_BaseObject* const heir : static_cast<ENX_BaseObject*>(field->GetOwner())->mChildren) {
            const std::vector<KRT_BaseField*> found = heir->FindDependentMethods(*field);
            methods.insert(methods.end(), found.begin(), found.end());
        }
    }
    return methods;
}

bool ENX_BaseObject::RequireWholeRecord(bool moved) const {
    if (moved && mRecordTable->HasLostPart())
        throw xENX_CorruptedChain();
    return moved;
}

void ENX_BaseObject::UpdateRecord() {
    if (IsReadOnly())
        return;
    // The levels that hold no part would drop their changes unseen.
    if (mRecordTable->RecordExists(GetCurrentRecord()))
        RequireWholeRecord(true);
    // A level keeps only its own method fields in step.
    const std::vector<KRT_BaseField*> heirsMethods = FindHeirsMethods(true);
    const ScopeGuard renew([&] {
        for (KRT_BaseField* const method : heirsMethods)
            method->DeleteIndex(true);
        UpdateMethodNulls(heirsMethods);
    });
    for (const auto& level : mChain)
        level->UpdateRecord(true);
}

bool ENX_BaseObject::DeleteRecord() {
    const RecID record = GetCurrentRecord();
    if (!mRecordTable->RecordExists(record) || !mRecordTable->IsRecordWritable(record))
        return false;
    if (HasDependents())
        return DeletionPlan::Delete(*this, record);
    DeleteCurrentRecord();
    return true;
}

bool ENX_BaseObject::HasDependents() const {
    return !mChildren.IsEmpty() || std::any_of(mLinks.begin(), mLinks.end(), [&](const ENX_Link* link) {
        return link->GetLinkType() != LinkType::kObjectPtr || link->GetBranchTable(2) == this;
    });
}

// Nobody is asked or told any more.
void ENX_BaseObject::DeleteCurrentRecord() {
    const bool everyPart = GetParent() && GetInheritanceType() == InheritanceType::kExclusive;
    if (everyPart) {
        RequireUnlocked();
        mRecordTable->GoTo(GetCurrentRecord());  // The caller may have changed `TablePtr`.
    }
    // A method field's keys that were computed from a part which is gone cannot be found to be taken out.
    if (mRecordTable->HasLostPart()) {
        for (KRT_BaseField* const field : mFields) {
            if (field->IsMethod())
                field->DeleteIndex(true);
        }
    }
    if (everyPart) {
        // From below: the keys of a method field may be computed from the levels above.
        for (ENX_ObjectTable* level = mRecordTable; level; level = level->PrevInChain())
            level->DeleteRecord(true);
    } else {
        mRecordTable->DeleteRecord(true);
    }
    mRecordTable->SyncChain();
}

bool ENX_BaseObject::CanDeleteCurrentRecord() const {
    return std::all_of(mLinks.begin(), mLinks.end(),
                       [&](ENX_Link* link) { return link->IsDeletionAllowed(*this); });
}

void ENX_BaseObject::NotifyLinksRecordDeleted(RecID record) {
    for (ENX_Link* const link : mLinks)
        link->OnRecordDeleted(*this, record);
}

void ENX_BaseObject::DeleteRecords(const KRT_Set& records) {
    if (!IsReadOnly())
        ENX_DeleteRecords(*this, records, "Deletion of BaseObject records").Run();
}

void ENX_BaseObject::DeleteAllRecords() {
    if (IsReadOnly() || mIsDeletingAll)
        return;
    DeletionPlan::CheckDeleteAll(*this);
    const ScopedValue deleting(mIsDeletingAll, true);
    // The records below keep their parts, which then read this level's fields as a record that is gone does:
    // the keys computed from the values that were here go first, so that no state on the disk has them
    // without those values.
    const std::vector<KRT_BaseField*> heirsMethods = FindHeirsMethods(false);
    for (KRT_BaseField* const method : heirsMethods)
        method->DeleteIndex(true);
    // The records end before the links act, and come back while the records that point here are not yet
    // gone; once they are, what fails after them only keeps room from being freed. On the disk the records
    // end after those that pointed here.
    const RecordCounts counts = mRecordTable->ForgetRecords();
    ScopeGuard keepRecords([&] { mRecordTable->RestoreRecords(counts); });
    FirstFailure failure;
    for (ENX_Link* const link : mLinks) {
        if (!failure.Run([&] { link->OnAllRecordsDeleted(*this); }) && IsStillPointedAt(*link))
            failure.Rethrow();
    }
    mRecordTable->StoreForgottenRecords();
    keepRecords.Dismiss();
    failure.Run([&] { mRecordTable->ClearFiles(); });
    mRecordTable->SyncChain();
    failure.Run([&] { UpdateMethodNulls(heirsMethods); });
    failure.Run([&] { Flush(); });
    failure.Rethrow();
}

bool ENX_BaseObject::IsStillPointedAt(ENX_Link& link) const {
    auto* const pointer = dynamic_cast<F_ObjectPTR*>(&link);
    return !pointer || !pointer->FindAffectedByDeleteAll(*this).IsEmpty();
}

RecID ENX_BaseObject::FindChildRecord(RecID parentRecord) const {
    KRT_ArraySet records;
    if (BF_TablePTR* const tablePtr = mRecordTable->GetTablePtr())
        tablePtr->AppendPointingTo(parentRecord, records);
    return records.IsEmpty() ? 0 : records[0];
}

RecID ENX_BaseObject::MapRecordUpChain(RecID record, const KRT_BaseField& field) const {
    const ENX_ObjectTable* level = mRecordTable;
    for (; record != 0 && level->PrevInChain() && !level->FindField(field); level = level->PrevInChain()) {
        record = level->GetTablePtr()->ReadPointer(record);
        if (!level->PrevInChain()->RecordExists(record))
            return 0;
    }
    return record;
}

KRT_ArraySet ENX_BaseObject::MapRecordsDownChain(KRT_ArraySet records, const ENX_ObjectTable& level) const {
    uint32_t position = mChain.IndexOf(&level);
    Require(position != 0);
    while (const ENX_ObjectTable* const next = mChain.Get(++position)) {
        KRT_ArraySet below;
        for (const RecID record : records)
            next->GetTablePtr()->AppendPointingTo(record, below);
        records = std::move(below);
    }
    return records;
}

}  // namespace quenlo
