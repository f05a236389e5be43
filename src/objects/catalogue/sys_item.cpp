#include "objects/catalogue/sys_item.h"

#include "core/text/number_text.h"
#include "core/volume/embeded_file.h"
#include "fields/blob/text_field.h"
#include "objects/database/database.h"

namespace quenlo {
namespace {

constexpr auto kTableID = static_cast<int32_t>(kCatalogueOwner);

CatalogueID IdOf(FieldProperty property) {
    return static_cast<CatalogueID>(property);
}

}  // namespace

ENX_SysItem::ENX_SysItem(ENX_DataBase& database, ENX_SysItemDescription& descriptions)
    : ENX_BaseObject(database, {.name = "sysItem", .id = kTableID}), mDescriptions(descriptions) {}

ENX_SysItem& ENX_SysItem::Make(ENX_DataBase& database) {
    auto owned = std::make_unique<ENX_SysItem>(database, ENX_SysItemDescription::Make(database));
    ENX_SysItem& table = *owned;
    Adopt(std::move(owned), TableKind::kSystem, database.GetStructureCiphers());
    table.AddFields();
    if (!table.IsLegible())
        throw xKRT_WrongStructureEncryptionKey();
    table.InitTables();
    return table;
}

static_assert(kMaxStoredName == ENX_SysItemDescription::kMaxTextLength, "a name must fit into a value");

void ENX_SysItem::AddFields() {
    mItemDescrPtr = &InsertNewField<F_ObjectPTR>("ItemDescrPtr");
    mValue = &InsertNewField<BF_VarChar>("Value", ENX_SysItemDescription::kMaxTextLength);
    mTextValue = &InsertNewField<BF_TEXT>("TextValue");
    mParentPtr = &InsertNewField<F_ObjectPTR>("ParentPtr");
    mItemDescrPtr->SetTargetNoSave(&mDescriptions, DeletionControl::kRestrict);
    mParentPtr->SetTargetNoSave(this, DeletionControl::kCascade);
}

// No example of the structure key is stored, but under the right one the database's item can be found. This
// reads the two value files alone: opening the table under a wrong key would rebuild its indexes from noise.
bool ENX_SysItem::IsLegible() const {
    KRT_EmbededFile& descriptions = *mItemDescrPtr->GetValueFile();
    KRT_EmbededFile& parents = *mParentPtr->GetValueFile();
    if (!descriptions.Exists() || !parents.Exists())
        return true;

    const KRT_StFileOpen openDescriptions(descriptions);
    const KRT_StFileOpen openParents(parents);
    const uint64_t length = std::min(descriptions.GetLength(), parents.GetLength());
    const RecID databaseKind = mDescriptions.FindKind(CatalogueID::kDatabase);
    for (uint64_t offset = 0; offset + sizeof(RecID) <= length; offset += sizeof(RecID)) {
        if (descriptions.ReadNumber<RecID>(offset) == databaseKind && parents.ReadNumber<RecID>(offset) == 0)
            return true;
    }
    return length == 0;
}

void ENX_SysItem::BeginItem(RecID owner, CatalogueID id) {
    ClearRecordBuffer();
    mItemDescrPtr->SetNumber(mDescriptions.FindKind(id));
    mParentPtr->SetNumber(owner);
}

RecID ENX_SysItem::AddItem(RecID owner, CatalogueID kind) {
    BeginItem(owner, kind);
    mValue->SetString("0");
    return AddRecord();
}

// A table without an item is not stored, and so neither are its fields. A field's place among the table's
// fields follows the order of their items, and its place names its files; an item that a dropped field left
// free would put the new field among the others and make every later field's files change their names. So it
// comes after the items of all the table's fields, and takes the place after the last.
RecID ENX_SysItem::AddFieldItem(RecID tableItem, RecID after) {
    if (tableItem == 0 || IsReadOnly())
        return 0;
    BeginItem(tableItem, CatalogueID::kField);
    mValue->SetString("0");
    return GetRecordTable().AddRecordAbove(after, true);
}

void ENX_SysItem::DeleteItem(RecID item) {
    if (GoTo(item))
        DeleteRecord();
}

// An item has few children, so sifting them costs the same however large the catalogue is.
KRT_ArraySet ENX_SysItem::FindItems(RecID owner, CatalogueID id) {
    KRT_ArraySet items;
    mParentPtr->AppendPointingTo(owner, items);
    const RecID description = mDescriptions.FindKind(id);
    const RecID* const end = std::remove_if(items.begin(), items.end(), [&](RecID item) {
        return mItemDescrPtr->ReadPointer(item) != description;
    });
    items.SetCount(static_cast<uint32_t>(end - items.begin()));
    return items;
}

RecID ENX_SysItem::FindItem(RecID owner, CatalogueID id) {
    const KRT_ArraySet items = FindItems(owner, id);
    return items.IsEmpty() ? 0 : items[0];
}

std::string ENX_SysItem::GetValue(RecID item) {
    return GoTo(item) ? std::string(mValue->GetString()) : std::string();
}

std::string ENX_SysItem::GetTextValue(RecID item) {
    return GoTo(item) ? mTextValue->ReadAll() : std::string();
}

std::string ENX_SysItem::GetProperty(RecID owner, CatalogueID property) {
    return GetValue(FindItem(owner, property));
}

int32_t ENX_SysItem::GetPropertyInt(RecID owner, CatalogueID property) {
    return ParseLong(GetProperty(owner, property));
}

uint32_t ENX_SysItem::GetPropertyUnsigned(RecID owner, CatalogueID property) {
    return ParseULong(GetProperty(owner, property));
}

std::string ENX_SysItem::GetProperty(RecID item, FieldProperty property) {
    return GetProperty(item, IdOf(property));
}

std::string ENX_SysItem::GetPropertyText(RecID item, FieldProperty property) {
    return GetTextValue(FindItem(item, IdOf(property)));
}

template <class Edit>
void ENX_SysItem::EditProperty(RecID owner, CatalogueID property, Edit&& edit) {
    if (IsReadOnly())
        return;
    if (GoTo(FindItem(owner, property))) {
        edit();
        UpdateRecord();
    } else {
        BeginItem(owner, property);
        edit();
        AddRecord();
    }
}

void ENX_SysItem::SetProperty(RecID owner, CatalogueID property, std::string_view value) {
    EditProperty(owner, property, [&] { mValue->SetString(value); });
}

void ENX_SysItem::SetPropertyInt(RecID owner, CatalogueID property, int32_t value) {
    SetProperty(owner, property, IntegerText(value));
}

void ENX_SysItem::SetProperty(RecID item, FieldProperty property, std::string_view value) {
    SetProperty(item, IdOf(property), value);
}

void ENX_SysItem::SetPropertyText(RecID item, FieldProperty property, std::optional<std::string_view> text) {
    EditProperty(item, IdOf(property), [&] {
        if (text)
            mTextValue->WriteData(AsBytes(*text));
        else
            mTextValue->DeleteData();
    });
}

void ENX_SysItem::DeleteProperty(RecID item, FieldProperty property) {
    DeleteItem(FindItem(item, IdOf(property)));
}

}  // namespace quenlo
