// CONVERT RDBLINK, REINDEX, COMPACT, DEFRAGMENT and DIAGNOSE.

#include "core/io/file_win.h"
#include "kernel/database/database.h"
#include "kernel/fields/object_ptr.h"
#include "kernel/statements/statements.h"
#include "kernel/statements/tokens.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

constexpr std::string_view kReportPath = "diagnose report.txt";

QNK_BaseObject& ParseTable(const QNK_DataBase& database, std::string_view& text) {
    return RequireTable(database, ExpectName(text, ErrorCode::kSqlTableNotFound));
}

// No blank may follow the point.
QNK_Field& ParseFieldOf(const QNK_BaseObject& table, std::string_view& text) {
    Require(text.starts_with('.'), ErrorCode::kExpectedPeriod);
    text.remove_prefix(1);
    return RequireField(table, ExpectName(text, ErrorCode::kSqlFieldNotFound));
}

QNK_Field& ParseField(const QNK_DataBase& database, std::string_view& text) {
    // The text is passed by reference, so ParseFieldOf starts behind the table name that
    // ParseTable has taken off, at the point.
    return ParseFieldOf(ParseTable(database, text), text);
}

/// A field of `table`, with or without the table's name before it.
QNK_Field& ParseOwnField(const QNK_BaseObject& table, std::string_view& text) {
    // Only a point after this name makes it a table: price is looked up as a field, while in
    // goods.price the name goods must first lead to this very table.
    const std::string_view name = ExpectName(text, ErrorCode::kSqlTableNotFound);
    if (!text.starts_with('.'))
        return RequireField(table, name);
    Require(table.GetDataBase().FindBaseObject(name) == &table, ErrorCode::kSqlTableNotFound);
    return ParseFieldOf(table, text);
}

/// What REINDEX and DIAGNOSE work on: a table, a field, or with neither the database.
struct Scope {
    ENX_BaseObject* table = nullptr;
    KRT_BaseField* field = nullptr;
};

// At most one member of the result is set, chosen by the word that the text begins with. Text that
// begins with none of the three words gives kSyntax.
Scope ParseScope(const QNK_DataBase& database, std::string_view text) {
    if (Accept(text, "table"))
        return {.table = ParseTable(database, text).GetStored()};
    if (Accept(text, "field"))
        return {.field = ParseField(database, text).GetStored()};
    Expect(text, "database", ErrorCode::kSyntax);
    return {};
}

void WriteReport(std::string_view text) {
    KRT_FileWin file(kReportPath);
    file.Create();
    file.Open();
    file.WriteAt(text.data(), 0, static_cast<uint32_t>(text.size()));
}

}  // namespace

// Takes rdblink, the foreign key, an equals sign, the primary key, into and the pointer field,
// with both keys written as table.field. All names are resolved and checked in a read-only
// database too, which is then left unchanged.
void SqlConvert(QNK_DataBase& database, std::string_view text) {
    Expect(text, "rdblink", ErrorCode::kSyntax);
    const QNK_Field& foreignKey = ParseField(database, text);
    Expect(text, '=', ErrorCode::kExpectedEquals);
    const QNK_Field& primaryKey = ParseField(database, text);
    Expect(text, "into", ErrorCode::kExpectedLeftParen);
    // The pointer field is looked up in the table of the foreign key, since each record there gets
    // its pointer from its own key value. A field of another type gives null here and so
    // kWrongFieldType.
    auto* const pointer = ParseOwnField(*foreignKey.GetBaseObject(), text).As<QNK_ObjectPtr>();
    Require(pointer != nullptr, ErrorCode::kWrongFieldType);
    if (!database.IsReadOnly())
        pointer->ConvertFromRDB(primaryKey, foreignKey);
}

void SqlReindex(QNK_DataBase& database, std::string_view text) {
    const Scope scope = ParseScope(database, text);
    // Tested only after parsing, so that a wrong statement is reported in a read-only database
    // too.
    if (database.IsReadOnly())
        return;
    if (scope.field)
        scope.field->RebuildIndex();
    else if (scope.table)
        scope.table->Reindex();
    else
        database.GetStored().ReindexAll();
}

void SqlCompact(QNK_DataBase& database, std::string_view /*text*/) {
    database.GetStored().Compact();
}

void SqlDefragment(QNK_DataBase& database, std::string_view /*text*/) {
    // A read-only database is passed over without an error.
    if (!database.IsReadOnly())
        database.GetStored().DefragmentAll();
}

/// Whether the diagnosis of `scope` passes over a field for want of its key.
bool LeavesSomeUnchecked(const QNK_DataBase& database, const Scope& scope) {
    if (scope.field)
        return scope.field->IsLeftUnchecked();
    // One unchecked field settles the answer, so the search stops at the first, here and in the
    // loop over the tables.
    const auto anyInTable = [](const ENX_BaseObject& table) {
        for (const KRT_BaseField* const field : table.GetFields()) {
            if (field->IsLeftUnchecked())
                return true;
        }
        return false;
    };
    if (scope.table)
        return anyInTable(*scope.table);
    for (const ENX_BaseObject* const table : database.GetStored().GetUserTables()) {
        if (anyInTable(*table))
            return true;
    }
    return false;
}

// The findings are gathered in memory first, because the verdict that stands above them in the
// file is known only when the diagnosis has ended.
void SqlDiagnose(QNK_DataBase& database, std::string_view text) {
    const Scope scope = ParseScope(database, text);
    std::string report;
    bool isSound = false;
    if (scope.field)
        isSound = scope.field->Diagnose(report, true);
    else if (scope.table)
        isSound = scope.table->Diagnose(report, true);
    else
        isSound = database.GetStored().Diagnose(report, true);
    // A verdict on what was checked, which the reader must not take for one on everything.
    std::string verdict = isSound ? "All right!\n\n" : "Problems found!\n\n";
    // This is independent of isSound. A sound table with one unchecked field gets the line All
    // right!, then this sentence, then its report.
    if (LeavesSomeUnchecked(database, scope))
        verdict += "Some fields were not checked, as their key was not given.\n\n";
    WriteReport(verdict + report);
}

}  // namespace quenlo
