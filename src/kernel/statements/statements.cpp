/*
 * Runs a statement by its first word. `SqlExecute` looks that word up in a fixed list and passes
 * the text behind it to the function listed there, whose count becomes the result. The functions
 * find their tables and fields through `RequireTable` and `RequireField`, which throw instead of
 * returning null.
 */
#include "kernel/statements/statements.h"

#include "core/text/ascii.h"
#include "kernel/database/database.h"
#include "kernel/statements/tokens.h"
#include "kernel/table/base_object.h"

namespace quenlo {
namespace {

struct Statement {
    std::string_view word;
    uint32_t (*run)(QNK_DataBase& database, std::string_view text, const ParameterList& parameters);
};

// Gives a statement without a record count the signature that the list needs; it reports 0.
template <void (*kRun)(QNK_DataBase&, std::string_view)>
uint32_t Uncounted(QNK_DataBase& database, std::string_view text, const ParameterList& /*parameters*/) {
    kRun(database, text);
    return 0;
}

uint32_t Delete(QNK_DataBase& database, std::string_view text, const ParameterList& /*parameters*/) {
    return SqlDelete(database, text);
}

constexpr Statement kStatements[] = {
    {"insert", SqlInsert},
    {"update", SqlUpdate},
    {"delete", Delete},
    {"create", Uncounted<SqlCreate>},
    {"alter", Uncounted<SqlAlter>},
    {"drop", Uncounted<SqlDrop>},
    {"convert", Uncounted<SqlConvert>},
    {"reindex", Uncounted<SqlReindex>},
    {"compact", Uncounted<SqlCompact>},
    {"defragment", Uncounted<SqlDefragment>},
    {"diagnose", Uncounted<SqlDiagnose>},
};

}  // namespace

int32_t QNK_DataBase::SqlExecute(std::string_view text, const ParameterList& parameters) {
    // The scanning functions need a text without NUL.
    text = UpToNul(text);
    for (const Statement& statement : kStatements) {
        // A word that does not match leaves `text` untouched, so the next entry is tried from the
        // same start.
        if (!Accept(text, statement.word))
            continue;
        // Checked only once a word has matched: an unknown statement gives 0 even on a closed
        // database.
        if (!IsOpen())
            throw xKRT_DatabaseIsNotOpened();
        return static_cast<int32_t>(statement.run(*this, text, parameters));
    }
    return 0;
}

QNK_BaseObject& RequireTable(const QNK_DataBase& database, std::string_view name) {
    QNK_BaseObject* const table = database.FindBaseObject(name);
    Require(table && table->GetStored(), ErrorCode::kSqlTableNotFound);
    return *table;
}

QNK_Field& RequireField(const QNK_BaseObject& table, std::string_view name) {
    QNK_Field* const field = table.FindField(name);
    Require(field && field->GetStored(), ErrorCode::kSqlFieldNotFound);
    return *field;
}

}  // namespace quenlo
