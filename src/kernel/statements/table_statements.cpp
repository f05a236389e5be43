// CREATE, ALTER and DROP TABLE.

#include <vector>

#include "core/base/scope_guard.h"
#include "kernel/database/database.h"
#include "kernel/statements/column_definition.h"
#include "kernel/statements/statements.h"
#include "kernel/statements/tokens.h"

namespace quenlo {
namespace {

// Moves the caller's `text` past the name. The result is a view into the statement, not a copy.
std::string_view ParseTableName(std::string_view& text) {
    Expect(text, "table", ErrorCode::kExpectedTable);
    return ExpectName(text, ErrorCode::kSqlTableNotFound, kMaxTableName);
}

}  // namespace

void SqlCreate(QNK_DataBase& database, std::string_view text) {
    const std::string_view name = ParseTableName(text);
    // All columns are parsed before the table is created, so a syntax error in the last one leaves
    // the database as it was.
    std::vector<fieldInfo> columns;
    ParseList(text, [&] { columns.push_back(ParseColumn(text)); });

    // Null ends the statement quietly, without an exception.
    QNK_BaseObject* const table = database.CreateBaseObject(name);
    if (!table)
        return;
    // A statement that fails leaves no table, rather than one with the columns before the failure.
    ScopeGuard dropOnFailure([&] { database.DeleteBaseObject(table); });
    for (const fieldInfo& column : columns)
        CreateColumn(*table, column);
    // Dismissed before the flush, so an exception from writing does not drop a table that is
    // complete.
    dropOnFailure.Dismiss();
    database.Flush();
}

void SqlAlter(QNK_DataBase& database, std::string_view text) {
    // Asks `FindBaseObject` rather than `RequireTable`, so a table that is declared but not stored
    // passes this check.
    QNK_BaseObject* const table = database.FindBaseObject(ParseTableName(text));
    Require(table != nullptr, ErrorCode::kSqlTableNotFound);
    if (Accept(text, "drop")) {
        const std::string_view name = ExpectName(text, ErrorCode::kSqlFieldNotFound);
        ExpectEnd(text, ErrorCode::kSyntax);
        QNK_Field* const field = table->FindField(name);
        Require(field != nullptr, ErrorCode::kSqlFieldNotFound);
        // Comes after the look-ups, so a wrong name is reported on a read-only database too.
        if (!database.IsReadOnly())
            table->DeleteField(*field);
        database.Flush();
    } else if (Accept(text, "add")) {
        const fieldInfo column = ParseColumn(text);
        if (!database.IsReadOnly())
            CreateColumn(*table, column);
        database.Flush();
    }
}

void SqlDrop(QNK_DataBase& database, std::string_view text) {
    const std::string_view name = ParseTableName(text);
    // Anything behind the name, apart from one semicolon, stops the statement before the table is
    // touched.
    ExpectEnd(text, ErrorCode::kSyntax);
    database.DeleteBaseObject(database.FindBaseObject(name));
    database.Flush();
}

}  // namespace quenlo
