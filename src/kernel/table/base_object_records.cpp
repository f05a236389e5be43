// The records of a kernel table, and selections of them.

#include "kernel/database/database.h"
#include "kernel/table/base_object.h"
#include "objects/table/base_object.h"
#include "objects/table/object_table.h"
#include "objects/table/search_set.h"

namespace quenlo {

uint32_t QNK_BaseObject::GetRecordCount() const {
    return mStored ? mStored->GetRecordCount() : 0;
}

uint32_t QNK_BaseObject::GetPhysicalRecordCount() const {
    return mStored ? mStored->GetRecordTable().GetHighestRecord() : 0;
}

bool QNK_BaseObject::RecordExists(RecID record) const {
    return mStored && mStored->GetRecordTable().RecordExists(record);
}

RecID QNK_BaseObject::GetRecID() const {
    return mStored ? mStored->GetCurrentRecord() : 0;
}

bool QNK_BaseObject::GoToRecID(RecID record) {
    return mStored && mStored->GetRecordTable().GoTo(record);
}

bool QNK_BaseObject::FirstRecord() {
    return mStored && mStored->GetRecordTable().First();
}

bool QNK_BaseObject::LastRecord() {
    return mStored && mStored->GetRecordTable().Last();
}

bool QNK_BaseObject::NextRecord() {
    return mStored && mStored->GetRecordTable().Next();
}

bool QNK_BaseObject::PrevRecord() {
    return mStored && mStored->GetRecordTable().Prev();
}

bool QNK_BaseObject::HasLostPart() const {
    return mStored && mStored->GetRecordTable().HasLostPart();
}

void QNK_BaseObject::SetBlank() {
    if (mStored)
        mStored->ClearRecordBuffer();
}

RecID QNK_BaseObject::AddRecord() {
    return mStored ? mStored->AddRecord() : 0;
}

void QNK_BaseObject::UpdateRecord() {
    if (mStored)
        mStored->UpdateRecord();
}

bool QNK_BaseObject::DeleteRecord() {
    return mStored && mStored->DeleteRecord();
}

void QNK_BaseObject::DeleteRecords(const KRT_Set& records) {
    if (mStored)
        mStored->DeleteRecords(records);
}

void QNK_BaseObject::DeleteAllRecords() {
    if (mStored)
        mStored->DeleteAllRecords();
}

bool QNK_BaseObject::LockRecord(RecID record) {
    return mStored && mStored->GetRecordTable().LockRecord(record);
}

void QNK_BaseObject::UnlockRecord(RecID record) {
    if (mStored)
        mStored->GetRecordTable().UnlockRecord(record);
}

uint32_t QNK_BaseObject::GetRecordLocker(RecID record) const {
    return mStored ? mStored->GetRecordTable().GetRecordLocker(record) : 0;
}

void QNK_BaseObject::Flush() {
    if (!mStored)
        return;
    mStored->Flush();
    // The table only writes back to its volumes; the caller expects the records on the disk.
    mDatabase.Flush();
}

std::optional<KRT_BitSet> QNK_BaseObject::SelectAll() const {
    if (!mStored)
        return std::nullopt;
    return mStored->GetAllRecords();
}

std::optional<KRT_BitSet> QNK_BaseObject::MakeEmptySelection() const {
    if (!mStored)
        return std::nullopt;
    return KRT_BitSet(GetPhysicalRecordCount());
}

std::optional<KRT_BitSet> QNK_BaseObject::Find(const QNK_SearchTree& tree) const {
    if (!mStored)
        return std::nullopt;
    ENX_SearchSet search;
    for (uint32_t index = 0; index < tree.size(); ++index) {
        // A new search has its first group already.
        if (index != 0)
            search.AddGroup();
        for (const QNK_FieldCondition& condition : tree[index])
            search.GetGroup(index + 1)->AddCondition(RequireStored(condition.field), condition.text);
    }
    return mStored->Search(search);
}

std::optional<KRT_ArraySet> QNK_BaseObject::SortByFields(const KRT_Set& records,
                                                         std::span<const QNK_SortItem> order) const {
    if (!mStored)
        return std::nullopt;
    ENX_SortOrder storedOrder;
    for (const QNK_SortItem& item : order)
        storedOrder.push_back({&RequireStored(item.field), item.ascending});
    return mStored->SortSelection(records, storedOrder);
}

std::optional<KRT_ArraySet> QNK_BaseObject::Sort(const KRT_Set& records, const QNK_Field& field,
                                                 bool ascending) const {
    const QNK_SortItem order[] = {{&field, ascending}};
    return SortByFields(records, order);
}

KRT_BaseField& QNK_BaseObject::RequireStored(const QNK_Field* field) const {
    Require(field && field->GetStored() && !field->IsCursorColumn() &&
                &field->GetBaseObject()->GetDataBase() == &mDatabase,
            ErrorCode::kField);
    return *field->GetStored();
}

}  // namespace quenlo
