// Random queries must give the rows that SQLite gives, once the differences of the two languages are spelt
// out.

#include <random>

#include <sqlite3.h>

#include "sql/select/select_fixture.h"

namespace quenlo {
namespace {

/// One condition in both languages. SQLite's is never NULL, so that NOT means there what it means here.
struct Condition {
    std::string ours;
    std::string holds;
    // Stands for NOT `ours`. A plain NOT of `holds` would not do, as a NULL column may fail both:
    // for `n < '5'` the two are `(...) IS 1` and `(...) IS 0`.
    std::string negated;
};

class DifferentialTest : public SelectFixture, public testing::WithParamInterface<uint32_t> {
protected:
    DifferentialTest() : mRandom(GetParam()) { sqlite3_open(":memory:", &mSQLite); }
    ~DifferentialTest() override { sqlite3_close(mSQLite); }

    uint32_t Below(uint32_t bound) { return mRandom() % bound; }

    std::string Value(char column) {
        // The cast comes before the subtraction, as an unsigned 2 - 5 would wrap. The range is -5
        // to 9.
        const int number = static_cast<int>(Below(15)) - 5;
        if (column == 'n')
            return std::to_string(number);
        if (column == 'd')
            return std::to_string(number) + ".5";
        std::string text(1 + Below(3), ' ');
        // Three letters in at most three places give many equal values, and the B tells whether
        // case counts.
        for (char& c : text)
            c = "abB"[Below(3)];
        return text;
    }

    /// A table whose records point to those of `target`.
    void Fill(const std::string& name, uint32_t count, const std::string& target) {
        constexpr FieldFlags kNullable = FieldFlag::kNullable;
        ENX_BaseObject& table = AddTable(name, {{"n", FieldType::kLong, kNullable},
                                                {"d", FieldType::kDouble, kNullable},
                                                {"s", FieldType::kString, kNullable},
                                                {"v", FieldType::kVarChar, kNullable}});
        AddPointer(table, "p", Table(target), DeletionControl::kSetNull);
        SQLiteRows("CREATE TABLE " + name +
                   "(n INT, d REAL, s TEXT, v TEXT, p INT, RecID INTEGER PRIMARY KEY)");
        for (uint32_t i = 0; i < count; ++i) {
            TestRow row;
            for (const char column : {'n', 'd', 's', 'v'})
                row.push_back(Below(6) == 0 ? std::nullopt : std::optional(Value(column)));
            // From 0, which points to no record, up to the last record there is. When a table
            // points to itself, its first row can only get 0 and later rows can only point to
            // earlier ones.
            row.push_back(std::to_string(Below(Table(target).GetRecordCount() + 1)));
            std::string values;
            // Numbers are quoted too: the type of the column turns '5' into a number in SQLite.
            for (const auto& value : row)
                values += value ? "'" + *value + "'," : "NULL,";
            // AddRow gives the record number, and SQLite is made to use the same one, so that
            // RecID and p can be compared.
            SQLiteRows("INSERT INTO " + name + " VALUES(" + values + std::to_string(AddRow(table, row)) +
                       ")");
        }
    }

    /// Operands of one AND or OR often share their column, and so form ranges.
    Condition MakeLeaf(const std::string& table) {
        // The old column stays in 5 of 8 draws: half the time outright, and in a quarter of the
        // rest by chance.
        mColumn = Below(2) ? mColumn : "ndsv"[Below(4)];
        const char column = mColumn;
        const bool isText = column == 's' || column == 'v';
        const std::string field = table + '.' + column;
        const std::string value = "'" + Value(column) + "'";
        // Here a NULL column just fails the test, so NOT holds for it: IS NOT 1 takes both 0 and
        // NULL.
        const auto twoValued = [](const std::string& ours, const std::string& theirs) {
            return Condition{ours, "(" + theirs + ") IS 1", "(" + theirs + ") IS NOT 1"};
        };
        // Here a NULL column fails the test and its NOT alike: NULL IS 1 and NULL IS 0 are both
        // false.
        const auto ordered = [&](const std::string& text) {
            return Condition{text, "(" + text + ") IS 1", "(" + text + ") IS 0"};
        };
        switch (Below(isText ? 8 : 6)) {
            case 0: return twoValued(field + " = " + value, field + " = " + value);
            case 1:
                // `<>` holds for a NULL column, where SQLite would give NULL.
                return twoValued(field + " <> " + value,
                                 field + " <> " + value + " OR " + field + " IS NULL");
            case 2: return ordered(field + (Below(2) ? " < " : " >= ") + value);
            case 3: return ordered(value + (Below(2) ? " > " : " <= ") + field);
            case 4: return ordered(field + (Below(2) ? " > " : " <= ") + value);
            case 5: return ordered(field + (Below(2) ? " IS NULL" : " IS NOT NULL"));
            case 6: return twoValued(field + " LIKE " + value, "instr(" + field + "," + value + ") > 0");
            // LIKE looks for the value anywhere and minds case: 'abB' has 'bB' at 2. SQLite's own
            // LIKE ignores the case of these letters, hence instr.
            default:
                // Holds where the field begins with the whole value, even one longer than the 1
                // asked for.
                return twoValued("LEFT(" + field + ", 1) = " + value,
                                 "instr(" + field + "," + value + ") = 1");
        }
    }

    Condition MakeCondition(const std::string& table, int depth) {
        const uint32_t shape = depth == 0 ? 0 : Below(4);
        if (shape == 0)
            return MakeLeaf(table);
        const Condition a = MakeCondition(table, depth - 1);
        // No brackets are needed, as `a` is a leaf, another NOT or a bracketed pair.
        if (shape == 1)
            return {"NOT " + a.ours, a.negated, a.holds};
        const Condition b = MakeCondition(table, depth - 1);
        const auto join = [](const std::string& left, bool both, const std::string& right) {
            return "(" + left + (both ? " AND " : " OR ") + right + ")";
        };
        const bool both = shape == 2;
        // The negation swaps AND and OR (De Morgan) and joins the negated parts.
        return {join(a.ours, both, b.ours), join(a.holds, both, b.holds), join(a.negated, !both, b.negated)};
    }

    /// Selects from `tables`, which `links` connect.
    void CheckRandomQuery(const std::vector<std::string>& tables, const std::string& links) {
        std::string columns;
        std::string from;
        std::string ours = links;
        std::string theirs = links;
        std::string order;
        for (const std::string& table : tables) {
            columns += (columns.empty() ? "" : ",") + table + ".RecID," + table + ".v";
            from += (from.empty() ? "" : ",") + table;
            // Each table gets a condition of its own, as an OR across tables is an error here.
            const Condition condition = MakeCondition(table, static_cast<int>(Below(4)));
            ours += " AND " + condition.ours;
            theirs += " AND " + condition.holds;
            for (uint32_t i = Below(3); i > 0; --i)
                order += table + '.' + "ndsv"[Below(4)] + (Below(2) ? " DESC," : ",");
        }
        // The order of a join's ties is not SQLite's, so there all ties are broken by record numbers.
        std::string ties;
        for (const std::string& table : tables)
            ties += (ties.empty() ? "" : ",") + table + ".RecID";
        const std::string head = "SELECT " + columns + " FROM " + from + " WHERE ";
        // A single table leaves ties in record order by itself, so our statement may end in a bare
        // ORDER BY or a comma. SQLite is given RecID to get the same.
        const std::string statement = head + ours + " ORDER BY " + order + (tables.size() > 1 ? ties : "");
        ASSERT_EQ(Rows(statement), SQLiteRows(head + theirs + " ORDER BY " + order + ties)) << statement;
    }

    std::string SQLiteRows(const std::string& statement) {
        const auto appendRow = [](void* target, int count, char** values, char** /*names*/) {
            std::string& text = *static_cast<std::string*>(target);
            for (int i = 0; i < count; ++i)
                text += (i > 0 ? "," : text.empty() ? "" : " ") + std::string(values[i] ? values[i] : "-");
            return 0;
        };
        std::string text;
        EXPECT_EQ(sqlite3_exec(mSQLite, statement.c_str(), appendRow, &text, nullptr), SQLITE_OK)
            << statement;
        return text;
    }

private:
    // One stream feeds the rows and the queries, so a draw added anywhere changes what follows it
    // for the same seed.
    std::mt19937 mRandom;
    char mColumn = 'n';
    sqlite3* mSQLite = nullptr;
};

TEST_P(DifferentialTest, AgreesWithSQLite) {
    Fill("a", 30, "a");
    Fill("b", 90, "a");
    Fill("c", 200, "b");
    // After a mismatch the two databases may hold different rows, so later rounds would tell
    // nothing.
    for (int round = 0; round < 40 && !HasFailure(); ++round) {
        CheckRandomQuery({"c"}, "RecID > 0");
        CheckRandomQuery({"a", "b"}, "b.p = a.RecID");
        CheckRandomQuery({"b", "a"}, round % 2 ? "a.n = b.n" : "b.s = a.v");
        CheckRandomQuery({"c", "a", "b"}, "b.RecID = c.p AND a.d = b.d");
        CheckRandomQuery({"c", "b", "a"}, "c.p = b.RecID AND b.p = a.RecID AND a.n = " + Value('n'));

        // Indexes and sort maps must follow the changes between two queries.
        const Condition gone = MakeLeaf("c");
        // The limit grows from 0 to 156 of 200 records, so c never runs empty.
        const std::string some = " AND RecID <= " + std::to_string(4 * round);
        Select("SELECT n FROM c WHERE " + gone.ours + some)->DeleteAllRecords();
        SQLiteRows("DELETE FROM c WHERE " + gone.holds + some);

        const Condition changed = MakeCondition("b", 2);
        const std::string value = Value('v');
        const auto cursor = Select("SELECT v FROM b WHERE RecID < 40 AND " + changed.ours);
        cursor->GetColumn(1)->SetValueFromText(value);
        cursor->UpdateAllRecords();
        SQLiteRows("UPDATE b SET v = '" + value + "' WHERE RecID < 40 AND " + changed.holds);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialTest, testing::Values(1, 2, 3));

}  // namespace
}  // namespace quenlo
