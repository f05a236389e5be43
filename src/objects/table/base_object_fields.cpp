// A table's fields. A field's place in its record table names its files, so they are renamed when it moves.

#include "core/base/first_failure.h"
#include "core/base/scope_guard.h"
#include "core/text/ascii.h"
#include "fields/factory/field_factory.h"
#include "objects/catalogue/sys_item.h"
#include "objects/database/database.h"
#include "objects/table/field_aside.h"
#include "objects/table/new_field.h"

namespace quenlo {

void ENX_BaseObject::CollectFields() {
    mFields.DeleteAll();
    for (const auto& level : mChain) {
        const OwningArray<KRT_BaseField>& fields = level->GetFields();
        for (uint32_t position = level->GetSystemFieldCount() + 1U; position <= fields.Count(); ++position)
            mFields.Append(fields.Get(position));
    }
}

uint16_t ENX_BaseObject::GetFieldCount(FieldKind kind) const {
    const bool isSifted = kind == FieldKind::kStored || kind == FieldKind::kMethod;
    return static_cast<uint16_t>(isSifted ? GetFields(kind).Count() : mFields.Count());
}

KRT_Array<KRT_BaseField> ENX_BaseObject::GetFields(FieldKind kind) const {
    KRT_Array<KRT_BaseField> fields;
    for (KRT_BaseField* const field : mFields) {
        if (kind == FieldKind::kAll || field->IsMethod() == (kind == FieldKind::kMethod))
            fields.Append(field);
    }
    return fields;
}

uint16_t ENX_BaseObject::IndexOfField(const KRT_BaseField& field) const {
    return static_cast<uint16_t>(mFields.IndexOf(&field));
}

KRT_BaseField* ENX_BaseObject::FindFieldByName(std::string_view name) const {
    if (EqualsNoCase(GetRecIDField().GetName(), name))
        return &GetRecIDField();
    for (KRT_BaseField* const field : mFields) {
        if (EqualsNoCase(field->GetName(), name))
            return field;
    }
    return nullptr;
}

bool ENX_BaseObject::Declares(const KRT_BaseField& field) const {
    return mRecordTable->GetFieldPosition(field) > mRecordTable->GetSystemFieldCount();
}

KRT_BaseField& ENX_BaseObject::InsertField(std::unique_ptr<KRT_BaseField> field) {
    KRT_BaseField& inserted = *field;
    field->SetOwner(this);
    const uint16_t position = mRecordTable->AddField(std::move(field), false);
    const uint32_t following = mRecordTable->GetFields().Count() - position;
    mFields.InsertAfter(&inserted, mFields.Count() - following);
    return inserted;
}

KRT_BaseField* ENX_BaseObject::CreateField(std::string_view wholeName, FieldType type,
                                           const FieldParameters& parameters) {
    const std::string_view name = StoredName(wholeName);
    if (IsReadOnly() || FindFieldByName(name))
        return nullptr;
    // Before the fields after its place are renumbered, which a full table would wrap.
    mRecordTable->RequireRoomForField();
    std::unique_ptr<KRT_BaseField> field = MakeNewField(name, type, parameters);
    if (!field)
        return nullptr;
    if (IsLocked())
        throw xKRT_WrongEncryptionKey();
    if (mCatalogueItem == 0)
        SaveToCatalogue();

    KRT_BaseField* const created = field.get();
    StoreField(std::move(field), parameters.flags);
    AddFieldToChildren(*created, mChain.Count());

    // An earlier formula may name the new field, and has read NULL for it so far.
    IgnoreFailure([&] { RecompileMethods(); });
    ResetDependentMethodIndexes(*created);
    UpdateMethodNulls(FindDependentMethods(*created));
    return created;
}

void ENX_BaseObject::StoreField(std::unique_ptr<KRT_BaseField> field, std::span<const FieldFlags> flags) {
    // Files that an earlier drop could not delete would be taken for the new field's own, or stand in the
    // way of the renumbering.
    DeleteFilesBeyondFields(mDataBase, *mRecordTable);
    ENX_SysItem& catalogue = mDataBase.GetCatalogue();
    const RecID item = catalogue.AddFieldItem(mCatalogueItem, mRecordTable->GetLastFieldItem());
    ScopeGuard deleteItem([&] { catalogue.DeleteItem(item); });
    field->SetCatalogueItem(item);

    // The last one moves first, so that every new name is free.
    const OwningArray<KRT_BaseField>& fields = mRecordTable->GetFields();
    const uint16_t position = mRecordTable->FieldInsertPos(*field);
    uint32_t unmoved = fields.Count();
    ScopeGuard moveBack([&] { RenumberFieldsAfter(unmoved); });
    for (; unmoved >= position; --unmoved)
        fields.Get(unmoved)->SetPosition(static_cast<uint16_t>(unmoved + 1));

    KRT_BaseField& inserted = InsertField(std::move(field));
    ScopeGuard remove([&] { RemoveField(inserted); });
    // A formula may name a field that is made later.
    IgnoreFailure([&] { inserted.CompileMethod(); });
    inserted.Create(flags);
    // Its items and their map go to disk ahead of the catalogue's indexes: an index that a crash leaves short
    // of them is built again, while one that lists them ahead of the map would name items that do not exist.
    // Once the stored map names the field, the field is made: undone, it would lose its files while the disk
    // still names it. What a failing write kept from the disk then goes with a later write-back, which
    // reports the failure if it persists.
    FirstFailure failure;
    if (!failure.Run([&] { mDataBase.GetCatalogue().Flush(); }) &&
        !mDataBase.GetCatalogue().GetRecordTable().AreAdditionsStored())
        failure.Rethrow();

    remove.Dismiss();
    moveBack.Dismiss();
    deleteItem.Dismiss();
}

void ENX_BaseObject::RenumberFieldsAfter(uint32_t position) {
    const OwningArray<KRT_BaseField>& fields = mRecordTable->GetFields();
    while (++position <= fields.Count())
        fields.Get(position)->SetPosition(static_cast<uint16_t>(position));
}

void ENX_BaseObject::RemoveField(KRT_BaseField& field) {
    field.DeleteIndex(true);
    field.DeleteFiles();
    field.DeleteProperties();
    ForgetField(field);
}

void ENX_BaseObject::ForgetField(KRT_BaseField& field) {
    RemoveFieldFromChildren(field, mChain.Count());
    mFields.Remove(&field);
    mRecordTable->RemoveField(field);
}

// A field's place names its files, so the field's files make way first, under a name that no field's file
// has (see field_aside.h), and the later fields take their new places; these names are on disk before the
// catalogue no longer names the field. A failure before that puts every file back, and one after it leaves
// the rest to be done all the same; a crash in between is settled by the next open. Either way no field
// reads the files of another.
void ENX_BaseObject::DropField(KRT_BaseField& field) {
    if (IsReadOnly() || !Declares(field))
        return;
    field.RequireUnlocked();
    // What an earlier drop could not delete may lie under the number that this one needs.
    DeleteFilesBeyondFields(mDataBase, *mRecordTable);
    const std::vector<KRT_BaseField*> dependents = FindDependentMethods(field);
    ResetDependentMethodIndexes(field);

    const RecID item = field.GetCatalogueItem();
    const uint16_t position = mRecordTable->GetFieldPosition(field);
    const OwningArray<KRT_BaseField>& fields = mRecordTable->GetFields();
    // The last one moves back first, so that every name it takes is free.
    ScopeGuard moveBack([&] {
        if (!mDataBase.GetCatalogue().GetRecordTable().RecordExists(item))
            return;
        for (uint32_t later = fields.Count(); later > position; --later)
            fields.Get(later)->SetPosition(static_cast<uint16_t>(later));
        field.SetPosition(position);
    });
    const AsideName aside = AsideNameOf(fields.Count(), position);
    field.SetPosition(aside.number, aside.kindMark);
    // The files aside are what the next open looks for, so they are on disk before any other file moves.
    mDataBase.WriteBackAllVolumes();
    for (uint32_t later = position + 1U; later <= fields.Count(); ++later)
        fields.Get(later)->SetPosition(static_cast<uint16_t>(later - 1));
    mDataBase.WriteBackAllVolumes();
    field.DeleteProperties();
    // Once the catalogue in memory no longer names the field, the drop is decided: whatever of it a failing
    // write kept from the disk, a later write-back stores that catalogue, so the open database goes on
    // without the field, as the next open will. Its files then wait for that write-back: deleted before it,
    // they would leave a catalogue that still names the field without them.
    FirstFailure failure;
    const bool isCatalogueStored = failure.Run([&] { StoreCatalogueAfterDrop(); });
    moveBack.Dismiss();

    if (isCatalogueStored)
        failure.Run([&] { DeleteAsideFiles(field); });
    ForgetField(field);
    const ScopeGuard renew([&] { RenewMethods(dependents); });
    if (isCatalogueStored)
        failure.Run([&] { Flush(); });
    failure.Rethrow();
}

// A write that fails once is met again by few retries, so that mostly the catalogue on disk agrees with the
// one in memory when the drop returns.
void ENX_BaseObject::StoreCatalogueAfterDrop() {
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        FirstFailure failure;
        if (failure.Run([&] { mDataBase.GetCatalogue().Flush(); }) || attempt == kAttempts) {
            failure.Rethrow();
            return;
        }
    }
}

// A write that fails once is met again by few retries; files that stay are deleted before the table's next
// change of fields, or by the next open.
void ENX_BaseObject::DeleteAsideFiles(KRT_BaseField& field) {
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        FirstFailure failure;
        const bool isIndexGone = failure.Run([&] { field.DeleteIndex(true); });
        const bool areFilesGone = failure.Run([&] { field.DeleteFiles(); });
        if ((isIndexGone && areFilesGone) || attempt == kAttempts) {
            failure.Rethrow();
            return;
        }
    }
}

KRT_BaseField* ENX_BaseObject::ChangeFieldType(KRT_BaseField& field, FieldType type, uint32_t size) {
    if (IsReadOnly())
        return nullptr;
    Require(field.GetType() != FieldType::kBLOB && field.GetType() != FieldType::kObjectPtr,
            ErrorCode::kInternal);
    if (!Declares(field))
        return nullptr;
    if (field.GetType() == type) {
        RecompileMethods();
        return &field;
    }

    const std::vector<KRT_BaseField*> dependents = FindDependentMethods(field);
    ResetDependentMethodIndexes(field);
    KRT_BaseField& changed = mRecordTable->ChangeFieldType(field, type, size);
    CollectFields();
    RenewFieldInChildren(changed, mChain.Count());

    const ScopeGuard renew([&] { RenewMethods(dependents); });
    changed.SaveProperties();
    if (auto* const pointer = dynamic_cast<F_ObjectPTR*>(&changed))
        pointer->SaveToCatalogue();
    mDataBase.GetCatalogue().Flush();
    changed.FinishConversion();
    return &changed;
}

// Every descendant views the declaring table's records at the same level of its chain.
void ENX_BaseObject::AddFieldToChildren(const KRT_BaseField& field, uint32_t level) {
    for (ENX_BaseObject* const child : mChildren) {
        ENX_ObjectTable& view = *child->mChain.Get(level);
        const uint16_t position = view.AddField(KRT_CloneField(field, &view));
        if (view.IsOpen())
            view.GetFields().Get(position)->OpenFiles();
        child->CollectFields();
        child->AddFieldToChildren(field, level);
    }
}

void ENX_BaseObject::RemoveFieldFromChildren(const KRT_BaseField& field, uint32_t level) {
    for (ENX_BaseObject* const child : mChildren) {
        ENX_ObjectTable& view = *child->mChain.Get(level);
        if (const KRT_BaseField* const copy = view.FindField(field))
            view.RemoveField(*copy);
        child->CollectFields();
        child->RemoveFieldFromChildren(field, level);
    }
}

void ENX_BaseObject::RenewFieldInChildren(const KRT_BaseField& field, uint32_t level) {
    for (ENX_BaseObject* const child : mChildren) {
        ENX_ObjectTable& view = *child->mChain.Get(level);
        view.ReplaceField(*view.FindField(field), KRT_CloneField(field, &view));
        if (view.GetCurrentRecord() != 0)
            view.FindField(field)->ReadRecord(view.GetCurrentRecord());
        child->CollectFields();
        child->RenewFieldInChildren(field, level);
    }
}

std::vector<KRT_BaseField*> ENX_BaseObject::FindMethods() const {
    std::vector<KRT_BaseField*> methods;
    for (const auto& field : mRecordTable->GetFields()) {
        if (field->IsMethod())
            methods.push_back(field.get());
    }
    for (const ENX_BaseObject* const child : mChildren) {
        const std::vector<KRT_BaseField*> below = child->FindMethods();
        methods.insert(methods.end(), below.begin(), below.end());
    }
    return methods;
}

std::vector<KRT_BaseField*> ENX_BaseObject::FindDependentMethods(const KRT_BaseField& field) const {
    std::vector<KRT_BaseField*> methods = FindMethods();
    std::erase_if(methods, [&](const KRT_BaseField* method) {
        return method->IsSameColumn(field) || !method->GetMethod()->UsesField(field);
    });
    return methods;
}

void ENX_BaseObject::ResetDependentMethodIndexes(const KRT_BaseField& field) {
    for (KRT_BaseField* const method : FindDependentMethods(field))
        method->DeleteIndex(true);
}

void ENX_BaseObject::RecompileMethods() {
    FirstFailure failure;
    for (KRT_BaseField* const method : FindMethods())
        failure.Run([&] { method->CompileMethod(); });
    failure.Rethrow();
}

void ENX_BaseObject::UpdateMethodNulls(std::span<KRT_BaseField* const> methods) {
    for (KRT_BaseField* const method : methods)
        method->UpdateMethodNulls(method->GetTable()->GetExistingRecords());
}

// A formula that no longer compiles is NULL everywhere, which its null map has to say too.
void ENX_BaseObject::RenewMethods(std::span<KRT_BaseField* const> dependents) {
    const ScopeGuard updateNulls([&] { UpdateMethodNulls(dependents); });
    RecompileMethods();
}

}  // namespace quenlo
