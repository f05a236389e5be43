/*
 * Keeps a built-in list of item kinds and their properties, and stores it as records of one table
 * in the database. Making the table creates its fields, opens the storage and then reads the
 * stored ids into a map from id to record number, which answers lookups from memory. A new
 * database gets the whole list in one go, while an existing one gets the missing rows, after which
 * the parent pointers are set afresh. Both ways add records through one method, which also keeps
 * the map in step.
 */
#include "objects/catalogue/sys_item_description.h"

namespace quenlo {
namespace {

using enum FieldType;

// The largest int32_t. User table ids count upwards and stop below the catalogue's, so they cannot
// reach this one.
constexpr int32_t kTableID = 0x7FFFFFFF;

}  // namespace

struct ENX_SysItemDescription::Row {
    int32_t id;
    std::string_view name;
    FieldType type;
    /// The row of a property's kind, counted from 1; 0 for a kind.
    uint32_t ownerRow;
};

// Every database stores all rows, in this order and spelling, although many are never used.
constexpr ENX_SysItemDescription::Row ENX_SysItemDescription::kRows[] = {
    {-1, "Database", kUnknown, 0},
    {-2, "BaseObject", kUnknown, 0},
    {-3, "Field", kUnknown, 0},
    {-4, "Link", kUnknown, 0},
    {-5, "LinkBranch", kUnknown, 0},
    {-6, "EnumType", kUnknown, 0},
    {-7, "User", kUnknown, 0},
    {-8, "Group", kUnknown, 0},
    {-9, "Procedure", kUnknown, 0},
    {-10, "EnumItem", kUnknown, 0},

    {-100, "DateFormat", kString, 1},
    {-101, "DateSep", kString, 1},
    {-102, "TimeSep", kString, 1},
    {-103, "DateCentury1", kLong, 1},
    {-104, "DateCentury2", kLong, 1},
    {-105, "DateBound", kLong, 1},
    {-106, "Encrypted", kBoolean, 1},
    {-107, "StructureEncrypted", kBoolean, 1},
    {-108, "TimeOut", kULong, 1},
    {-109, "Timer", kLLong, 1},
    {-110, "BaseObjectLastID", kLong, 1},
    {-111, "FieldLastID", kLong, 1},
    {-112, "EncryptedExample", kVarChar, 1},
    {-113, "EncStructExample", kVarChar, 1},
    {-114, "DscExtension", kVarChar, 1},
    {-115, "DatExtension", kVarChar, 1},
    {-116, "BlbExtension", kVarChar, 1},
    {-117, "IndExtension", kVarChar, 1},
    {-118, "MacCreator", kVarChar, 1},
    {-119, "MacDscType", kVarChar, 1},
    {-120, "MacDatType", kVarChar, 1},
    {-121, "MacBlbType", kVarChar, 1},
    {-122, "MacIndType", kVarChar, 1},

    {-200, "Name", kVarChar, 2},
    {-201, "Encrypted", kBoolean, 2},
    {-202, "BaseObjectID", kLong, 2},
    {-203, "Parent", kVarChar, 2},
    {-204, "InheritanceType", kShort, 2},
    {-205, "Abstract", kBoolean, 2},
    {-206, "EncryptedExample", kVarChar, 2},
    {-207, "LastAutoID", kULong, 2},

    {-301, "Name", kVarChar, 3},
    {-302, "Encrypted", kBoolean, 3},
    {-303, "Type", kByte, 3},
    {-304, "FieldID", kLong, 3},
    {-305, "Indexed", kBoolean, 3},
    {-306, "Unique", kBoolean, 3},
    {-307, "Nullable", kBoolean, 3},
    {-308, "ByWords", kBoolean, 3},
    {-309, "Compressed", kBoolean, 3},
    {-310, "Method", kBoolean, 3},
    {-311, "CaseInsensetive", kBoolean, 3},
    {-312, "Unicode", kBoolean, 3},
    {-313, "AutoInc", kBoolean, 3},
    {-314, "Encoding", kVarChar, 3},
    {-320, "MaxLength", kULong, 3},
    {-321, "Language", kVarChar, 3},
    {-322, "Segment", kULong, 3},
    {-323, "Compression", kUShort, 3},
    {-324, "Quality", kUShort, 3},
    {-325, "MethodText", kText, 3},
    {-328, "MinValue", kVarChar, 3},
    {-329, "MaxValue", kVarChar, 3},
    {-330, "DefaultValue", kVarChar, 3},
    {-331, "Constrain", kVarChar, 3},
    {-332, "EncryptedExample", kVarChar, 3},

    {-400, "Name", kVarChar, 4},
    {-401, "LinkType", kByte, 4},
    {-402, "Target", kVarChar, 4},
    {-403, "DeletionControl", kVarChar, 4},
    {-404, "UpdateControl", kVarChar, 4},

    {-500, "Name", kVarChar, 5},
    {-501, "RelType", kByte, 5},
    {-502, "DeletionControl", kVarChar, 5},
    {-503, "UpdateControl", kVarChar, 5},

    {-600, "Name", kVarChar, 6},

    {-700, "Name", kVarChar, 7},
    {-701, "Password", kVarChar, 7},

    {-800, "Name", kVarChar, 8},

    {-900, "Name", kVarChar, 9},
    {-901, "ProcText", kText, 9},

    {-1000, "EnumItemValue", kVarChar, 10},
    {-1001, "EnumItemIndex", kVarChar, 10},
};

// Sets just the name and id. The field pointers stay null until Make has run AddFields.
ENX_SysItemDescription::ENX_SysItemDescription(ENX_DataBase& database)
    : ENX_BaseObject(database, {.name = "sysItemDescription", .id = kTableID}) {}

ENX_SysItemDescription& ENX_SysItemDescription::Make(ENX_DataBase& database) {
    auto owned = std::make_unique<ENX_SysItemDescription>(database);
    // Taken before the move below, which leaves `owned` empty.
    ENX_SysItemDescription& table = *owned;
    Adopt(std::move(owned), TableKind::kSystem, {});
    table.AddFields();
    table.InitTables();
    // Storage that already existed has records, so their ids must be in the map before FindKind or
    // Upgrade is used. In new storage the scan finds nothing.
    table.mKind->Scan(table.GetAllRecords(), [&](RecID record, const KRT_BaseField& kind) {
        table.mRecordsByID.emplace(kind.Get<CatalogueID>(), record);
    });
    return table;
}

void ENX_SysItemDescription::AddFields() {
    mKind = &InsertNewField<BF_LONG>("Kind", FieldFlag::kUnique);
    mParentPtr = &InsertNewField<F_ObjectPTR>("ParentPtr");
    mColumnName = &InsertNewField<BF_VarChar>("ColumnName", kMaxTextLength);
    mColumnType = &InsertNewField<BF_BYTE>("ColumnType");
    // The pointer leads back into this same table: a property's parent is another record here.
    mParentPtr->SetTargetNoSave(this, DeletionControl::kRestrict);
}

RecID ENX_SysItemDescription::FindKind(CatalogueID id) const {
    const auto found = mRecordsByID.find(id);
    return found != mRecordsByID.end() ? found->second : 0;
}

void ENX_SysItemDescription::AddRow(const Row& row) {
    ClearRecordBuffer();
    mKind->SetNumber(row.id);
    // Writes a position in kRows as a record number. The two agree when an empty table is filled
    // in order: "Name" (-200) has owner 2, the record of "BaseObject". In a table that already had
    // records they may differ, which Upgrade then corrects.
    mParentPtr->SetNumber(row.ownerRow);
    mColumnName->SetString(row.name);
    mColumnType->Set(row.type);
    mRecordsByID.emplace(CatalogueID{row.id}, AddRecord());
}

// Does not look for rows already present, so the table must be empty. The kinds lead kRows, so
// each parent is stored before its properties.
void ENX_SysItemDescription::Fill() {
    for (const Row& row : kRows)
        AddRow(row);
}

void ENX_SysItemDescription::Upgrade() {
    for (const Row& row : kRows) {
        if (FindKind(CatalogueID{row.id}) == 0)
            AddRow(row);
    }
    // A second pass, because a kind added late gets whatever record number is next. If "EnumItem"
    // (-10) lands in record 51, its property -1000 was first stored with parent 10; here kRows[10
    // - 1].id gives -10, FindKind gives 51, and the pointer becomes 51. Properties that were there
    // before are rewritten too, so running this again gives the same result.
    for (const Row& row : kRows) {
        if (row.ownerRow != 0 && GoTo(FindKind(CatalogueID{row.id}))) {
            mParentPtr->SetNumber(FindKind(CatalogueID{kRows[row.ownerRow - 1].id}));
            UpdateRecord();
        }
    }
    Flush();
}

}  // namespace quenlo
