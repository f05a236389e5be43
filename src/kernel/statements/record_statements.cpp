// INSERT, UPDATE and DELETE. All but INSERT with VALUES work through the cursor of a generated SELECT.

#include <algorithm>
#include <optional>
#include <vector>

#include "core/base/scope_guard.h"
#include "core/text/ascii.h"
#include "fields/base/type_names.h"
#include "fields/blob/blob_field.h"
#include "kernel/cursor/cursor.h"
#include "kernel/database/database.h"
#include "kernel/fields/blob_fields.h"
#include "kernel/fields/string_fields.h"
#include "kernel/statements/statements.h"
#include "kernel/statements/tokens.h"
#include "kernel/table/base_object.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

using Names = std::vector<std::string_view>;
using Fields = std::vector<QNK_Field*>;
using Condition = std::optional<std::string_view>;

// Keeps the order and the repeats of `names`, so entry i of the result still belongs to value i of
// the statement. The first name that is unknown or not stored ends it by the throw in
// `RequireField`. The fields stay the property of the table.
Fields RequireFields(const QNK_BaseObject& table, const Names& names) {
    Fields fields;
    fields.reserve(names.size());
    for (const std::string_view name : names)
        fields.push_back(&RequireField(table, name));
    return fields;
}

/// The fields that an INSERT fills: those named, or without a list the stored ones.
Fields InsertedFields(const QNK_BaseObject& table, Names names) {
    // `names` is a copy, so the caller's list stays empty. The names come in stored order, which
    // is the order the values must have when the statement gives no list.
    if (names.empty()) {
        for (const KRT_BaseField* const field : table.GetStored()->GetFields()) {
            if (field->IsStored())
                names.push_back(field->GetName());
        }
    }
    return RequireFields(table, names);
}

/// Anything but WHERE in its place is refused: taken for no condition, it would hit every record.
Condition ParseCondition(std::string_view text) {
    // Returns whatever stands behind the word as it is, since `Select` pastes it unparsed into the
    // generated query.
    if (Accept(text, "where"))
        return text;
    ExpectEnd(text, ErrorCode::kExpectedWhere);
    return std::nullopt;
}

// A closing bracket would end the name early, and a SELECT reads a line break as a blank.
std::string Bracketed(std::string_view name) {
    Require(name.find_first_of("]\r\n") == std::string_view::npos, ErrorCode::kSyntax);
    return '[' + std::string(name) + ']';
}

/// A cursor with exactly one column for each of `fields`, which is not empty.
std::unique_ptr<QNK_Cursor> Select(const QNK_BaseObject& table, const Fields& fields, Condition condition) {
    // For fields a and b of table t with the condition x=1, this builds SELECT [a],[b] FROM [t]
    // WHERE x=1.
    std::string query = "SELECT ";
    for (const QNK_Field* const field : fields)
        query.append(Bracketed(field->GetName())).push_back(',');
    // Turns the comma behind the last column into the blank before FROM. With no fields it would
    // overwrite the blank of "SELECT " instead, which is why the list must not be empty.
    query.back() = ' ';
    // A SELECT takes the first "FROM " for its keyword, even between brackets.
    Require(UpperCased(query).find("FROM ") == std::string::npos, ErrorCode::kSyntax);
    query.append("FROM ").append(Bracketed(table.GetName()));
    if (condition)
        query.append(" WHERE ").append(*condition);

    std::unique_ptr<QNK_Cursor> cursor = table.GetDataBase().SqlSelect(query);
    // The callers pair column i with field i and value i, so a cursor of any other width would put
    // values into the wrong columns.
    Require(cursor->GetFieldCount() == fields.size(), ErrorCode::kSqlFieldNotFound);
    return cursor;
}

// Callers count from 0, the cursor from 1: index 0 is column 1.
QNK_Field& Column(const QNK_Cursor& cursor, size_t index) {
    return *cursor.GetField(static_cast<uint16_t>(index + 1));
}

// A bare NULL is null for every type. In quotes it is ordinary text where the field can hold any
// text, so 'NULL' gives a string field four letters, while a number field, which could not hold
// them, still becomes null.
bool IsNull(const QNK_Value& value, FieldType type) {
    const bool takesAnyText =
        IsStringType(type) || IsBinaryType(type) || type == FieldType::kText || type == FieldType::kBLOB;
    return EqualsNoCase(value.GetText(), "NULL") && !(value.isQuoted && takesAnyText);
}

/// Method fields and the record number take no value.
void Apply(const QNK_Value& value, QNK_Field& field) {
    const KRT_BaseField& stored = *field.GetStored();
    if (!stored.IsStored())
        return;
    // A text that the field cannot parse would leave it with the value of another record.
    field.SetBlank();
    // Null needs no further step, because the field has just been blanked.
    if (IsNull(value, stored.GetType()))
        return;

    // BLOB and byte fields take the whole value, including any NUL in it. The rest are parsed from
    // text, which ends at the first NUL.
    const std::string_view text = value.GetText();
    if (auto* const blob = field.As<QNK_BLOB>())
        blob->WriteData(AsBytes(text));
    else if (auto* const binary = field.As<BytesField>())
        binary->SetValue(AsBytes(text));
    else
        field.SetString(UpToNul(text));
}

/// Frees the BLOB values that were written into the columns and that no record has taken.
void DiscardUnusedBlobs(const QNK_Cursor& cursor) {
    // Runs over all columns, whatever the statement set: `StoredIn` answers null for a column that
    // holds no BLOB, and that column is passed over.
    for (size_t index = 0; index < cursor.GetFieldCount(); ++index) {
        if (BF_BLOB* const blob = BF_BLOB::StoredIn(*Column(cursor, index).GetStored()))
            blob->DiscardValue();
    }
}

// Parses and counts the values first, then fills the record buffer of the table itself and adds
// it. It uses no cursor, unlike the other statements here.
uint32_t SqlInsertValues(QNK_DataBase& database, std::string_view text, std::string_view tableName,
                         const Names& names, const ParameterList& parameters) {
    std::vector<QNK_Value> values;
    values.reserve(names.size());
    ParseList(text, [&] { values.push_back(QNK_ScanValue(text, parameters)); });
    // With a list of names the counts can be compared before the table is looked up. Without one
    // the number of fields is not known yet, and the check after `InsertedFields` does this work:
    // two values for a table with three stored fields are refused there.
    Require(names.empty() || names.size() == values.size(), ErrorCode::kMissingFieldValues);

    QNK_BaseObject& table = RequireTable(database, tableName);
    const Fields fields = InsertedFields(table, names);
    Require(fields.size() == values.size(), ErrorCode::kMissingFieldValues);
    // Stands behind the checks, so a faulty statement is reported on a read-only database too.
    if (database.IsReadOnly())
        return 0;
    // Fields that the statement does not name are added blank rather than with what the buffer
    // held before.
    table.SetBlank();
    // The values of a record that is not added are released, not left to the next statement.
    ScopeGuard discard([&] { table.GetStored()->DiscardBlobValues(); });
    for (size_t index = 0; index < fields.size(); ++index)
        Apply(values[index], *fields[index]);
    // Record number 0 means that nothing was added. The guard then stays armed and the count is 0.
    // Once a record exists the BLOB values belong to it, and discarding them would take them away
    // from it.
    const RecID added = table.AddRecord();
    if (added != 0)
        discard.Dismiss();
    return added != 0 ? 1 : 0;
}

// `query` still begins with its SELECT, because `SqlInsert` only looked at that word and did not
// consume it.
uint32_t SqlInsertSelect(QNK_DataBase& database, std::string_view query, std::string_view tableName,
                         const Names& names) {
    const std::unique_ptr<QNK_Cursor> source = database.SqlSelect(query);
    Require(names.empty() || names.size() == source->GetFieldCount(), ErrorCode::kMissingFieldValues);

    const QNK_BaseObject& table = RequireTable(database, tableName);
    const Fields fields = InsertedFields(table, names);
    // The test for an empty list protects `Select`, which needs at least one field. The count is
    // compared again for the statement without a list of names.
    Require(!fields.empty() && fields.size() == source->GetFieldCount(), ErrorCode::kMissingFieldValues);
    // No record has the number 0, so this cursor starts empty. It serves only to give one writable
    // column per field and to collect the records that are added.
    const std::unique_ptr<QNK_Cursor> target = Select(table, fields, "RecID = 0");
    if (database.IsReadOnly())
        return 0;

    for (bool more = source->FirstRecord(); more; more = source->NextRecord()) {
        // Blanks the row on each pass, so that nothing of the previous record carries over into
        // the next.
        target->SetBlank();
        for (size_t index = 0; index < fields.size(); ++index) {
            // Method fields that were named in the list keep their place in the numbering but are
            // not assigned.
            if (KRT_BaseField& column = *Column(*target, index).GetStored(); column.IsStored())
                column.AssignFrom(*Column(*source, index).GetStored());
        }
        // The guard belongs to one row. If that row is not added, its BLOB values are freed and
        // the loop goes on with the next.
        ScopeGuard discard([&] { DiscardUnusedBlobs(*target); });
        if (target->AddRecord())
            discard.Dismiss();
    }
    // As the cursor started empty, its records are the added ones: of five source rows with one
    // refused, it reports 4.
    return target->GetRecordCount();
}

// Writes the values once into the columns of the cursor and lets the cursor carry them to the
// selected records. Column i belongs to value i, as `Select` made the columns from the same list.
void UpdateRows(QNK_Cursor& cursor, const Fields& fields, const std::vector<QNK_Value>& values) {
    const bool setsUnique = std::any_of(fields.begin(), fields.end(), [](const QNK_Field* field) {
        return field->GetStored()->IsStored() && field->HasFlag(FieldFlag::kUnique);
    });
    // One value cannot go into a unique field of several records, so this is refused before any
    // column is touched. `SqlUpdate` does not call with a count of 0, so past this point a unique
    // column means exactly one record.
    if (setsUnique && cursor.GetRecordCount() > 1)
        throw xKRT_FieldIsUnique();

    // Not dismissed after success, unlike the guards of the inserts, so the leftover values are
    // released on every way out.
    const ScopeGuard discard([&] { DiscardUnusedBlobs(cursor); });
    for (size_t index = 0; index < values.size(); ++index)
        Apply(values[index], Column(cursor, index));
    // The bulk update passes unique columns over.
    if (setsUnique)
        cursor.UpdateRecord();
    else
        cursor.UpdateAllRecords();
}

}  // namespace

uint32_t SqlInsert(QNK_DataBase& database, std::string_view text, const ParameterList& parameters) {
    Expect(text, "into", ErrorCode::kExpectedLeftParen);
    const std::string_view tableName = ExpectName(text, ErrorCode::kSqlTableNotFound, kMaxTableName);
    // No names means that no list was given. An empty pair of parentheses is something else:
    // `ParseList` asks for a first item, and `ExpectName` refuses the closing one.
    Names names;
    if (text.starts_with('('))
        ParseList(text, [&] { names.push_back(ExpectName(text, ErrorCode::kSqlFieldNotFound)); });

    // Must only look at the word, since the whole text from SELECT on is run as the query.
    if (QNK_IsKeyword(text, "select"))
        return SqlInsertSelect(database, text, tableName, names);
    Expect(text, "values", ErrorCode::kExpectedValues);
    return SqlInsertValues(database, text, tableName, names, parameters);
}

uint32_t SqlUpdate(QNK_DataBase& database, std::string_view text, const ParameterList& parameters) {
    const std::string_view tableName = ExpectName(text, ErrorCode::kExpectedLeftParen, kMaxTableName);
    Expect(text, "set", ErrorCode::kExpectedLeftParen);
    Names names;
    std::vector<QNK_Value> values;
    // Each round reads one assignment, keeping `names` and `values` equally long, which the
    // pairing by index in `UpdateRows` relies on.
    do {
        names.push_back(ExpectName(text, ErrorCode::kSqlFieldNotFound));
        Expect(text, '=', ErrorCode::kExpectedEquals);
        values.push_back(QNK_ScanValue(text, parameters));
        // An unclosed quote takes in everything up to the end, WHERE included. In SET a = 'x WHERE
        // b = 1 the condition would become part of the value, and every record would be updated.
        Require(!values.back().lacksClosingQuote, ErrorCode::kInvalidFieldValue);
    } while (text.starts_with(',') && ExpectItemAfter(text, ',', ErrorCode::kExpectedComma));
    const Condition condition = ParseCondition(text);

    const QNK_BaseObject& table = RequireTable(database, tableName);
    const Fields fields = RequireFields(table, names);
    // The query runs on a read-only database as well, so errors in the condition still come out.
    const std::unique_ptr<QNK_Cursor> cursor = Select(table, fields, condition);
    // Taken before the update, so it is the number of records selected, not of those changed.
    const uint32_t count = database.IsReadOnly() ? 0 : cursor->GetRecordCount();
    if (count != 0)
        UpdateRows(*cursor, fields, values);
    database.Flush();
    return count;
}

uint32_t SqlDelete(QNK_DataBase& database, std::string_view text) {
    Expect(text, "from", ErrorCode::kExpectedFrom);
    const std::string_view tableName = ExpectName(text, ErrorCode::kSqlTableNotFound, kMaxTableName);
    const Condition condition = ParseCondition(text);

    const QNK_BaseObject& table = RequireTable(database, tableName);
    // The record number is the one column needed: the cursor deletes whole records, and the
    // numbers serve to count them afterwards.
    const std::unique_ptr<QNK_Cursor> cursor = Select(table, {&table.GetRecIDField()}, condition);
    if (database.IsReadOnly())
        return 0;
    // The numbers must be gathered before the deletion, as the count is made by asking the table
    // which of them still exist. With five selected and one kept, the result is 4.
    KRT_ArraySet selected(cursor->GetRecordCount());
    for (bool more = cursor->FirstRecord(); more; more = cursor->NextRecord())
        selected.Append(Column(*cursor, 0).GetRecID());
    cursor->DeleteAllRecords();
    // A link or a lock may have kept some of them.
    return static_cast<uint32_t>(std::count_if(selected.begin(), selected.end(),
                                               [&](RecID record) { return !table.RecordExists(record); }));
}

}  // namespace quenlo
