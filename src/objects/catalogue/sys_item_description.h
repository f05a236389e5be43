#pragma once

// The table "sysItemDescription" has a record for each kind of item and for each property:
//
//   | Kind: its id | ParentPtr: a property's kind | ColumnName | ColumnType: a property's field type |
//
// It is never enciphered.

#include <unordered_map>

#include "fields/varchar/varchar_field.h"
#include "objects/catalogue/catalogue_id.h"
#include "objects/links/object_ptr.h"
#include "objects/table/base_object.h"

namespace quenlo {

/// The vocabulary of the catalogue.
class ENX_SysItemDescription final : public ENX_BaseObject {
public:
    /// The maximum length of the catalogue's short texts.
    static constexpr uint16_t kMaxTextLength = 504;

    /// Makes the table in `database`, and opens or creates its storage.
    static ENX_SysItemDescription& Make(ENX_DataBase& database);

    explicit ENX_SysItemDescription(ENX_DataBase& database);

    /// The record that describes `id`; 0 when there is none.
    RecID FindKind(CatalogueID id) const;

    /// Adds every built-in row to an empty table.
    void Fill();
    /// Adds the rows that are missing, and points each property at the record of its kind.
    void Upgrade();

private:
    struct Row;

    void AddFields();
    void AddRow(const Row& row);

    static const Row kRows[];

    BF_LONG* mKind = nullptr;
    F_ObjectPTR* mParentPtr = nullptr;
    BF_VarChar* mColumnName = nullptr;
    BF_BYTE* mColumnType = nullptr;
    std::unordered_map<CatalogueID, RecID> mRecordsByID;
};

}  // namespace quenlo
