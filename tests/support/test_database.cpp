/*
 * Sets up an engine, a database in a temporary folder and its tables, and moves records in and out
 * as optional texts. Missing results from the database become engine errors through Require, so
 * the helpers can hand out references. Create, Reopen and ReopenReadOnly each close the current
 * database before they touch its files or keys; only Reopen sets keys.
 */
#include "support/test_database.h"

#include "core/base/start_up.h"
#include "core/io/cache.h"
#include "fields/base/type_names.h"
#include "sql/expr/formula.h"

namespace quenlo {

ScopedEngine::ScopedEngine(uint32_t cacheSize) {
    KRT_StartUp();
    // Frees caches that may exist already, so that the size asked for takes effect.
    KRT_FreeCaches();
    KRT_InitCaches(cacheSize);
    InstallFormulaCompiler();
}

// Runs after the database has been destroyed, since TestDatabase declares its engine before its
// database.
ScopedEngine::~ScopedEngine() {
    KRT_FreeCaches();
    KRT_ShutDown();
}

void TestDatabase::Create(uint8_t mode, ByteOrder order) {
    constexpr uint32_t kSegmentSize = 4096;
    mDatabase.Close();
    mDatabase.Create(Path(), kSegmentSize, mode, static_cast<uint8_t>(order));
}

void TestDatabase::Reopen(std::string_view dataKey, std::string_view structureKey) {
    mDatabase.Close();
    // Both keys must be in place before Open reads the files, and each call replaces both.
    mDatabase.SetEncryption(MakeKey(dataKey));
    mDatabase.SetStructureEncryption(MakeKey(structureKey));
    mDatabase.Open(Path());
}

void TestDatabase::ReopenReadOnly() {
    mDatabase.Close();
    // The files get their new permissions while closed; Open then meets them as read-only.
    for (const auto& file : std::filesystem::directory_iterator(mDir.Path()))
        std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    mDatabase.Open(Path());
}

std::string TestDatabase::ReadAllFiles() const {
    std::string bytes;
    // The order of the files is unspecified, so search the result but do not rely on offsets.
    for (const auto& file : std::filesystem::directory_iterator(mDir.Path()))
        bytes += ReadWholeFile(file.path().string());
    return bytes;
}

ENX_BaseObject& TestDatabase::AddTable(std::string_view name, std::initializer_list<TestColumn> columns) {
    ENX_BaseObject* const table = mDatabase.CreateBaseObject(name);
    Require(table != nullptr, ErrorCode::kBaseObject);
    for (const TestColumn& column : columns)
        AddColumn(*table, column);
    return *table;
}

KRT_BaseField& TestDatabase::AddColumn(ENX_BaseObject& table, const TestColumn& column) {
    FieldParameters parameters{.size = column.size};
    if (column.size == 0 && (IsStringType(column.type) || IsBinaryType(column.type)))
        parameters.size = 20;
    if (column.method)
        parameters.method = *column.method;
    KRT_BaseField* const field = table.CreateField(column.name, column.type, parameters);
    Require(field != nullptr, ErrorCode::kCantCreateField);
    field->SetFlags(column.flags, true);
    return *field;
}

KRT_BaseField& TestDatabase::AddPointer(ENX_BaseObject& table, std::string_view name, ENX_BaseObject& target,
                                        DeletionControl control) {
    KRT_BaseField* const field =
        table.CreateField(name, FieldType::kObjectPtr, {.target = &target, .deletionControl = control});
    Require(field != nullptr, ErrorCode::kCantCreateField);
    return *field;
}

ENX_BaseObject& TestDatabase::Table(std::string_view name) {
    ENX_BaseObject* const table = mDatabase.FindBaseObject(name);
    Require(table != nullptr, ErrorCode::kBaseObjectNotFound);
    return *table;
}

KRT_BaseField& TestDatabase::Field(std::string_view table, std::string_view name) {
    KRT_BaseField* const field = Table(table).FindFieldByName(name);
    Require(field != nullptr, ErrorCode::kFieldNotFound);
    return *field;
}

RecID TestDatabase::AddRow(ENX_BaseObject& table, const TestRow& row) {
    table.ClearRecordBuffer();
    const KRT_Array<KRT_BaseField> fields = table.GetFields(FieldKind::kStored);
    // Checked before any value is set, as a longer row would ask for fields past the last.
    Require(row.size() <= fields.Count());
    // The array counts from 1. For {"a", nothing, "c"} fields 1 and 3 are set and field 2 stays as
    // the cleared buffer left it.
    for (uint32_t index = 0; index < row.size(); ++index) {
        if (row[index])
            fields.Get(index + 1)->SetValueFromText(*row[index]);
    }
    return table.AddRecord();
}

TestRow TestDatabase::ReadRow(ENX_BaseObject& table, RecID record) {
    Require(table.GoTo(record), ErrorCode::kRecordNotFound);
    TestRow row;
    // This takes in computed fields as well, so the result can be longer than the row given to
    // AddRow.
    for (KRT_BaseField* const field : table.GetFields())
        row.push_back(field->GetValueAsString());
    return row;
}

TestRow TestDatabase::ReadColumn(const KRT_BaseField& field) {
    TestRow values;
    field.Scan(field.GetTable()->GetExistingRecords(),
               [&](RecID /*record*/, KRT_BaseField& copy) { values.push_back(copy.GetValueAsString()); });
    return values;
}

std::vector<RecID> Members(FoundRecords records) {
    return Members(std::move(records).ToArraySet());
}

std::vector<RecID> Members(const KRT_Set& records) {
    std::vector<RecID> members;
    const std::unique_ptr<KRT_SetIterator> walk = records.MakeIterator();
    // First is false for an empty set, so GetCurrent is called only on a member.
    for (bool more = walk->First(); more; more = walk->Next())
        members.push_back(walk->GetCurrent());
    return members;
}

}  // namespace quenlo
