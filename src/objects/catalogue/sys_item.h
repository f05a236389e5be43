#pragma once

// The table "sysItem" holds the schema as a tree. Each object, and each of its properties, is a record:
//
//   | ItemDescrPtr: its description | Value: a text | TextValue: a long text | ParentPtr: the item above |
//
//   Database -+- BaseObject --- Field
//             +- Link --------- LinkBranch
//
// Numbers are signed decimal texts of 32 bits, Booleans "1" and "0". The structure key enciphers this table.

#include "objects/catalogue/sys_item_description.h"

namespace quenlo {

class BF_TEXT;

/// The catalogue. An item is named by its record number; 0 is none, and the owner of the database's item. A
/// missing property reads as empty or 0. Nothing is flushed, and on a read-only database nothing is written.
class ENX_SysItem final : public ENX_BaseObject, public FieldCatalogue {
public:
    /// Makes the description table and this one in `database`, and opens or creates their storage. A wrong or
    /// missing structure key gives 328.
    static ENX_SysItem& Make(ENX_DataBase& database);

    ENX_SysItem(ENX_DataBase& database, ENX_SysItemDescription& descriptions);

    ENX_SysItemDescription& GetDescriptions() const { return mDescriptions; }

    /// The new item takes the lowest free number.
    RecID AddItem(RecID owner, CatalogueID kind);
    /// Deletes everything below the item too.
    void DeleteItem(RecID item) override;

    /// The items of a kind, or of a property, under `owner`, in ascending order; and the first of them.
    KRT_ArraySet FindItems(RecID owner, CatalogueID id);
    RecID FindItem(RecID owner, CatalogueID id);

    /// The short and the long text of an item; empty for item 0.
    std::string GetValue(RecID item);
    std::string GetTextValue(RecID item);

    std::string GetProperty(RecID owner, CatalogueID property);
    int32_t GetPropertyInt(RecID owner, CatalogueID property);
    uint32_t GetPropertyUnsigned(RecID owner, CatalogueID property);

    /// Both add the property when it is missing.
    void SetProperty(RecID owner, CatalogueID property, std::string_view value);
    void SetPropertyInt(RecID owner, CatalogueID property, int32_t value);

    RecID AddFieldItem(RecID tableItem, RecID after) override;
    std::string GetProperty(RecID item, FieldProperty property) override;
    std::string GetPropertyText(RecID item, FieldProperty property) override;
    void SetProperty(RecID item, FieldProperty property, std::string_view value) override;
    void SetPropertyText(RecID item, FieldProperty property, std::optional<std::string_view> text) override;
    void DeleteProperty(RecID item, FieldProperty property) override;
    void Flush() override { ENX_BaseObject::Flush(); }

private:
    void AddFields();
    bool IsLegible() const;
    void BeginItem(RecID owner, CatalogueID id);
    template <class Edit>
    void EditProperty(RecID owner, CatalogueID property, Edit&& edit);

    ENX_SysItemDescription& mDescriptions;
    F_ObjectPTR* mItemDescrPtr = nullptr;
    BF_VarChar* mValue = nullptr;
    BF_TEXT* mTextValue = nullptr;
    F_ObjectPTR* mParentPtr = nullptr;
};

}  // namespace quenlo
