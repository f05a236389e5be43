// The targets that feed the three parsers.

#include <algorithm>

#include "core/base/types.h"
#include "fuzz/inspection.h"
#include "fuzz/sample.h"
#include "fuzz/targets.h"

namespace quenlo::fuzz {
namespace {

/// The input is a query. Its result is read and then edited.
void RunSelect(const Sandbox& sandbox, std::string_view query) {
    RunOnSample(sandbox, [&](const Object& database) {
        const auto cursor = database.Call<Object>("SqlSelect", query);
        ReadRows(cursor);
        for (const char* method : {"LastRecord", "Update", "PrevRecord", "Add", "Delete", "DropRecord"})
            cursor.Call(method);
    });
}

Seeds SelectSeeds(const Sandbox& /*sandbox*/) {
    return {SampleQueries().begin(), SampleQueries().end()};
}

/// The input is a few statements, separated by semicolons.
void RunStatements(const Sandbox& sandbox, std::string_view text) {
    // Each INSERT ... SELECT can double a table.
    constexpr int kMostStatements = 6;
    // From here on the errors are the parser's, which come before any change.
    constexpr int kFirstSqlError = 600;

    RunOnSample(sandbox, [&](const Object& database) {
        const Object binds = standin::StringArray({"12", std::string(700, 'x'), "NULL", {}});
        bool anyRan = false;
        for (int count = 0; count < kMostStatements && !text.empty(); ++count) {
            const size_t end = std::min(text.find(';'), text.size() - 1) + 1;
            database.Call("SqlExecute", text.substr(0, end), binds);
            anyRan |= ErrorOf(database) < kFirstSqlError;
            text.remove_prefix(end);
        }
        if (anyRan)
            ExpectSound(sandbox, database);
    });
}

Seeds StatementSeeds(const Sandbox& /*sandbox*/) {
    return {SampleStatements().begin(), SampleStatements().end()};
}

/// The input is a formula, which is computed in every form that a field can ask for.
void RunFormula(const Sandbox& sandbox, std::string_view formula) {
    using enum FieldType;
    constexpr int kSize = 24;
    static constexpr std::pair<std::string_view, FieldType> kColumns[] = {
        {"x", kString}, {"x1", kLong}, {"x2", kLLong}, {"x3", kDouble}, {"x4", kText}, {"x5", kDateTime}};

    RunOnSample(sandbox, [&](const Object& database) {
        const auto items = database.Call<Object>("BaseObject", "item");
        for (const auto& [name, type] : kColumns)
            items.Call("CreateField", name, type, kSize, "ASCII", formula);
        ReadRows(database.Call<Object>("SqlSelect", "SELECT x, x1, x2, x3, x4, x5 FROM item"));
    });
}

Seeds FormulaSeeds(const Sandbox& /*sandbox*/) {
    return {SampleFormulas().begin(), SampleFormulas().end()};
}

}  // namespace

const Target kSelectTarget = {"select", RunSelect, SelectSeeds};
const Target kStatementsTarget = {"statements", RunStatements, StatementSeeds};
const Target kFormulaTarget = {"formula", RunFormula, FormulaSeeds};

}  // namespace quenlo::fuzz
