// Keeping the indexes in step with the records.

#include "tables/table/indexed_table.h"

#include "core/base/scope_guard.h"
#include "core/pages/page_file.h"
#include "fields/blob/blob_field.h"

namespace quenlo {
namespace {

bool IsIndexed(const KRT_BaseField& field) {
    return field.HasFlag(FieldFlag::kIndexed);
}

/// Runs `IndexInsert` or `IndexRemove`. The record matters more than an index, which can be built again.
void ChangeKeys(KRT_BaseField& field, void (KRT_BaseField::*change)()) {
    try {
        (field.*change)();
    } catch (const std::exception&) {
        field.DeleteIndex(true);
    }
}

/// Opening an index also rebuilds it when its entry count does not fit the table.
void LoadOrBuildIndex(KRT_BaseField& field, FieldIndex& index) {
    KRT_PageFile& file = index.GetFile();
    if (file.Exists()) {
        try {
            const KRT_StFileOpen open(file);
            field.GetSortMap(false);
            return;
        } catch (const xKRT_Exception&) {
            file.Delete();
        }
    }
    index.Build();
}

}  // namespace

void KRT_IndexedTable::OpenOrCreate() {
    KRT_Table::OpenOrCreate();
    BuildMissingIndexes();
}

void KRT_IndexedTable::Create() {
    KRT_Table::Create();
    for (const auto& field : GetFields()) {
        try {
            field->CreateIndexFile();
        } catch (const xKRT_SXCorrupted&) {
            field->DeleteIndex(true);
        }
    }
}

void KRT_IndexedTable::Drop() {
    DropIndexes();
    KRT_Table::Drop();
}

void KRT_IndexedTable::BuildMissingIndexes() {
    if (!GetDataBase().BuildsIndexes() || !GetRecordMap().IsOpen())
        return;
    MakeIndexes();
    for (const auto& field : GetFields()) {
        if (FieldIndex* const index = field->GetIndex(); index && !field->IsLocked())
            IgnoreFailure([&] { LoadOrBuildIndex(*field, *index); });
    }
}

void KRT_IndexedTable::MakeIndexes() {
    for (const auto& field : GetFields())
        field->CreateIndex();
}

void KRT_IndexedTable::DropIndexes() {
    for (const auto& field : GetFields())
        field->DeleteIndex(true);
}

bool KRT_IndexedTable::DropNonUniqueIndexes() {
    MakeIndexes();
    bool keptOne = false;
    for (const auto& field : GetFields()) {
        if (!field->GetIndex())
            continue;
        if (field->HasFlag(FieldFlag::kUnique))
            keptOne = true;
        else
            field->DiscardIndex();
    }
    return keptOne;
}

RecID KRT_IndexedTable::AddRecord(bool check) {
    const RecID record = KRT_Table::AddRecord(check);
    for (const auto& field : GetFields()) {
        if (record != 0 && IsIndexed(*field))
            ChangeKeys(*field, &KRT_BaseField::IndexInsert);
    }
    return record;
}

void KRT_IndexedTable::CheckFieldOnAdd(KRT_BaseField& field) {
    if (!field.HasFlag(FieldFlag::kUnique))
        return;
    if (field.IsMethod())
        CalculateForNewRecord(field);
    if (field.CountValue())
        throw xKRT_FieldIsUnique();
}

// The formula may read the record number, whose field still holds that of the current record.
void KRT_IndexedTable::CalculateForNewRecord(KRT_BaseField& method) {
    const auto showNumber = [&](RecID record) {
        for (const auto& field : GetFields()) {
            if (field->GetType() == FieldType::kRecID)
                field->ReadRecord(record);
        }
    };
    const RecID record = FindFreeRecord();
    const ScopeGuard restore([&] { showNumber(GetCurrentRecord()); });
    showNumber(record);
    method.CalculateMethod(MethodInput{record, this});
}

void KRT_IndexedTable::RemoveKeys() {
    for (const auto& field : GetFields()) {
        if (IsIndexed(*field))
            ChangeKeys(*field, &KRT_BaseField::IndexRemove);
    }
}

void KRT_IndexedTable::WriteChanges() {
    const ScopeGuard forgetOldValues([&] { DeleteOldValues(); });
    FindChangedValues();
    FindChangedMethods();
    mMovedFields.clear();
    ScopeGuard releaseOnRefusal([&] { ReleaseNewChains(); });
    for (const auto& field : GetFields()) {
        if (!field->IsChanged())
            continue;
        CheckFieldOnUpdate(*field);
        if (IsIndexed(*field))
            mMovedFields.push_back(field.get());
    }
    releaseOnRefusal.Dismiss();

    ScopeGuard dropIndexesOnFailure([&] {
        for (KRT_BaseField* const field : mMovedFields)
            field->DeleteIndex(true);
    });
    UseOldValues();
    for (KRT_BaseField* const field : mMovedFields)
        ChangeKeys(*field, &KRT_BaseField::IndexRemove);
    UseNewValues();
    KRT_Table::WriteChanges();
    for (KRT_BaseField* const field : mMovedFields)
        ChangeKeys(*field, &KRT_BaseField::IndexInsert);
    dropIndexesOnFailure.Dismiss();
}

// Afterwards a stored field is marked as changed exactly when it has an old value that differs.
void KRT_IndexedTable::FindChangedValues() {
    for (const auto& field : GetFields()) {
        if (!field->IsChanged() || field->IsMethod())
            continue;
        if (!field->IsStored()) {
            field->ReadRecord(GetCurrentRecord());
            continue;
        }
        field->LoadOldValue();
        if (!field->IsValueChanged()) {
            field->DeleteOldValueBuffer();
            field->SetChanged(false);
        }
    }
}

void KRT_IndexedTable::FindChangedMethods() {
    for (const auto& field : GetFields()) {
        if (field->IsMethod())
            field->SetChanged(false);
    }
    bool anyChanged = false;
    for (const auto& field : GetFields()) {
        if (field->IsMethod() && field->GetMethod()->IsChanged(*this)) {
            field->SetChanged(true);
            anyChanged = true;
        }
    }
    if (!anyChanged)
        return;
    // The formulas also read the other fields, which another view may have written since they were loaded.
    for (const auto& field : GetFields()) {
        if (!field->IsChanged() && !field->IsLocked())
            field->ReadRecord(GetCurrentRecord());
    }
}

void KRT_IndexedTable::CheckFieldOnUpdate(KRT_BaseField& field) {
    if (!field.HasFlag(FieldFlag::kUnique))
        return;
    field.Calculate();
    if (!field.CountValue())
        return;

    // Records whose values only begin alike share a cut key, so the holders of the whole value decide.
    if (const KeyList keys = field.GetKeys(); !keys.empty() && field.IsCutKey(keys.front())) {
        KRT_BitSet holders = field.FindValue();
        holders.Remove(GetCurrentRecord());
        if (!holders.IsEmpty())
            throw xKRT_FieldIsUnique();
        return;
    }

    // The key may be the record's own: two values can differ and still make equal keys.
    std::vector<uint8_t> oldKey;
    UseOldValues();
    field.Calculate();
    if (const KeyList keys = field.GetKeys(); !keys.empty()) {
        const auto* const key = static_cast<const uint8_t*>(keys.front());
        oldKey.assign(key, key + field.GetKeySize(key));
    }
    UseNewValues();
    field.Calculate();
    if (oldKey.empty() || field.CompareValue(oldKey.data()) != 0)
        throw xKRT_FieldIsUnique();
}

// As a refused addition does, a refused update keeps no chain that no record holds: the fields then show the
// stored values. A chain that another copy holds too is that copy's edit.
void KRT_IndexedTable::ReleaseNewChains() {
    UseNewValues();
    for (const auto& field : GetFields()) {
        BF_BLOB* const blob = BF_BLOB::StoredIn(*field);
        if (blob && blob->IsChanged()) {
            blob->DiscardOwnValue();
            blob->ReadRecord(GetCurrentRecord());
        }
    }
}

void KRT_IndexedTable::UseOldValues() {
    for (const auto& field : GetFields())
        field->UseOldValue();
}

void KRT_IndexedTable::UseNewValues() {
    for (const auto& field : GetFields())
        field->UseNewValue();
}

void KRT_IndexedTable::DeleteOldValues() {
    for (const auto& field : GetFields())
        field->DeleteOldValueBuffer();
}

}  // namespace quenlo
