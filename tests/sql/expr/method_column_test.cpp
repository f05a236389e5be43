// Method fields in the tables and cursors of a whole database.

#include "sql/select/select_fixture.h"

namespace quenlo {
namespace {

using enum FieldType;

class MethodColumn : public SelectFixture {
protected:
    static constexpr FieldFlags kIndexed = FieldFlag::kIndexed;

    // Wraps `text` from the inside out, so a depth of 2 turns "n" into
    // LENGTH(SPACE(LENGTH(SPACE(n)))).
    static std::string Nested(std::string_view open, std::string text, std::string_view close, int depth) {
        while (depth-- > 0)
            text = std::string(open) + text + std::string(close);
        return text;
    }
};

// The total of record 1 is 1.5 * 2 = 3 as stored and 1.5 * 4 = 6 with the pending quantity. The
// query must see the first and the field the second, also after the cursor has passed over the
// record.
TEST_F(MethodColumn, ACursorLeavesAPendingEditAloneAndTheIndexFollowsIt) {
    ENX_BaseObject& line = AddTable("line", {{"total", kDouble, kIndexed, 0, "[unit price] * quantity"},
                                             {"unit price", kDouble},
                                             {"quantity", kLong, kIndexed}});
    AddRow(line, {"1.5", "2"});
    AddRow(line, {"2", "5"});
    line.GoTo(1);
    Field("line", "quantity").SetValueFromText("4");
    EXPECT_EQ(Rows("SELECT total FROM line"), "3 10");
    EXPECT_EQ(Field("line", "total").GetValueAsString(), "6");
    line.UpdateRecord();

    // The second pass reads the index from the reopened database, so the new key must have been
    // stored too.
    for (int opening = 0; opening < 2; ++opening, Reopen()) {
        EXPECT_EQ(Rows("SELECT quantity, total FROM line WHERE total < 7"), "4,6");
        // The keys from before the edit must be gone from both indexes, that of the method field
        // and that of the field it reads.
        EXPECT_EQ(Rows("SELECT total FROM line WHERE total = 3 OR quantity = 2"), "");
    }
}

// "a!=7" compares the field named a! with 7, as the longer name wins over the operator. The first
// record gives 1, 1, 2 + 1, '-' and 1, together "113-1". The binary field reads as NULL although
// it holds a value, and an empty pointer reads as 0.
TEST_F(MethodColumn, ReadsRecordNumbersPointersAndBooleansButNoBinaryTypes) {
    ENX_BaseObject& table = AddTable("t", {{"b", kBoolean}, {"x", kVarBinary}, {"a!", kLong}});
    AddPointer(table, "p", table, DeletionControl::kSetNull);
    AddColumn(table, {"m", kString, kIndexed, 0, "CONCAT(recid, b, p + 1, IFNULL(x, '-'), a!=7)"});
    AddRow(table, {"1", "ab", "7", "2"});
    AddRow(table, {"0", "ab", "0", "0"});
    EXPECT_EQ(Rows("SELECT m FROM t WHERE m > '1'"), "113-1 201-0");
    // Deleting record 2 sets the pointer of record 1 to null, so p + 1 falls from 3 to 1, and the
    // index on m has to follow.
    table.DeleteRecord();
    EXPECT_EQ(Rows("SELECT m FROM t WHERE m > '1'"), "111-1");
}

// With a = 1 the chain runs from 2 over "20" to 20, and after the change from 3 over "30" to 30.
// The formula of m1 changes but the index belongs to m3, two steps away.
TEST_F(MethodColumn, ANewFormulaReachesTheIndexesOfThoseThatReadIt) {
    AddRow(AddTable("t", {{"a", kLong},
                          {"m1", kLong, 0, 0, "a + 1"},
                          {"m2", kText, 0, 0, "CONCAT(m1, '0')"},
                          {"m3", kLong, kIndexed, 0, "LEFT(m2, 9)"}}),
           {"1"});
    EXPECT_EQ(Rows("SELECT m3 FROM t WHERE m3 = 20"), "20");
    Field("t", "m1").SetMethodText("a + 2", true, true);
    EXPECT_EQ(Rows("SELECT m3 FROM t WHERE m3 = 30"), "30");

    // Its two buffers cannot be had, so it does not compile.
    Field("t", "m1").SetMethodText("SPACE(2147483647) = ''", true, true);
    EXPECT_EQ(Rows("SELECT m1 FROM t"), "-");
}

// If each level evaluated its argument twice, say once for the length and once for the text, 90
// levels would take 2^90 evaluations and the test would not end. The value passes through each
// nest unchanged. In d the single character of c is repeated n million times.
TEST_F(MethodColumn, NestingDoesNotMultiplyTheWork) {
    ENX_BaseObject& table = AddTable("t", {{"n", kLong}});
    AddRow(table, {"2"});
    AddRow(table, {"3"});
    AddColumn(table, {"a", kLong, 0, 0, Nested("LENGTH(SPACE(", "n", "))", 90)});
    AddColumn(table, {"b", kString, 0, 0, Nested("REPLACE('x', ", "'x'", ", 'x')", 90)});
    AddColumn(table, {"c", kString, 0, 0, Nested("LEFT(REPEAT(", "n", ", 9), 1)", 90)});
    AddColumn(table, {"d", kLong, 0, 0, "LENGTH(REPEAT(c, n * 1000000))"});
    EXPECT_EQ(Rows("SELECT a, b, c, d FROM t"), "2,x,2,2000000 3,x,3,3000000");
}

// Each field reads the one below twice, so m10 takes 2^10 = 1024 readings of m0 and m17 would take
// 131072. The error comes when the field is read, not when the column is added, and it leaves the
// fields below usable.
TEST_F(MethodColumn, FieldsThatDoubleEachOthersWorkEndInAnError) {
    ENX_BaseObject& table = AddTable("t", {{"m0", kLong}});
    AddRow(table, {"1"});
    for (int level = 1; level <= 17; ++level) {
        const std::string below = "m" + std::to_string(level - 1);
        AddColumn(table, {"m" + std::to_string(level), kLong, 0, 0, below + " + " + below});
    }
    EXPECT_EQ(ErrorOf([&] { ReadColumn(Field("t", "m17")); }), ErrorCode::kSyntax);
    EXPECT_EQ(ReadColumn(Field("t", "m10")), TestRow{"1024"});
}

}  // namespace
}  // namespace quenlo
