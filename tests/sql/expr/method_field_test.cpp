// Formulas over the fields of a table.

#include "sql/table_fixture.h"
#include "support/bare_table.h"

namespace quenlo {
namespace {

using enum FieldType;
using Records = std::vector<RecID>;

// Typed as FieldFlags so that the two can be combined with | in a list of columns.
constexpr FieldFlags kNullable = FieldFlag::kNullable;
constexpr FieldFlags kIndexed = FieldFlag::kIndexed;

class MethodFieldTest : public TableFixture {
protected:
    /// Gives the method field `name` the formula, and returns its values.
    Row Compute(const char* name, const char* formula) {
        // Stored then gives one value for each record, in their order.
        Field(name).SetMethodText(formula, false, true);
        return Stored(name);
    }

    // Leaves the table at `record`. A failed ASSERT ends this function but not the test that
    // called it.
    void Update(RecID record, const char* name, const char* value) {
        ASSERT_TRUE(mTable->GoTo(record));
        Field(name).SetValueFromText(value);
        mTable->UpdateRecord(true);
    }
};

TEST_F(MethodFieldTest, ReadsEveryTypeOfField) {
    struct Case {
        FieldType type;
        const char* value;
        // What a Long, an LLong and a Double method field must hold when their formula is just the
        // field. An integer too wide for a Long loses its upper bits, so -4294967297 becomes -1.
        // Dates and times count by the first number of their text, and a Text field gives NULL as
        // a number.
        Row asLongLLongAndDouble;
    };
    const Case cases[] = {
        {kByte, "200", {"200", "200", "200"}},
        {kShort, "-5", {"-5", "-5", "-5"}},
        {kUShort, "65535", {"65535", "65535", "65535"}},
        {kMedium, "-1", {"-1", "-1", "-1"}},
        {kUMedium, "16777215", {"16777215", "16777215", "16777215"}},
        {kLong, "-42", {"-42", "-42", "-42"}},
        {kULong, "4294967295", {"-1", "4294967295", "4294967295"}},
        {kLLong, "-4294967297", {"-1", "-4294967297", "-4294967297"}},
        {kULLong, "18446744073709551615", {"-1", "-1", "1.844674407370955E+19"}},
        {kFloat, "-2.5", {"-2", "-2", "-2.5"}},
        {kDouble, "10000000000", {"-2147483648", "10000000000", "10000000000"}},
        {kString, "010", {"10", "8", "10"}},
        {kVarChar, "0x1A", {"0", "26", "0"}},
        {kDate, "09/07/2001", {"9", "9", "9"}},
        {kTime, "10:20:30", {"10", "10", "10"}},
        {kDateTime, "03/07/2001 10:20:30", {"3", "3", "3"}},
        {kText, "12", {kNull, kNull, kNull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Create({{"f", c.type},
                {"long", kLong, kNullable, "f"},
                {"llong", kLLong, kNullable, "f"},
                {"double", kDouble, kNullable, "f"},
                {"text", kText, 0, "CONCAT(f, '!')"},
                {"test", kVarChar, kNullable, "CONCAT(f IS NULL, IFNULL(f, '?'))"}});
        Add({c.value});
        Add({kNull});
        EXPECT_EQ(Stored("long"), (Row{c.asLongLLongAndDouble[0], kNull}));
        EXPECT_EQ(Stored("llong"), (Row{c.asLongLLongAndDouble[1], kNull}));
        EXPECT_EQ(Stored("double"), (Row{c.asLongLLongAndDouble[2], kNull}));
        EXPECT_EQ(Stored("text"), (Row{std::string(c.value) + "!", kNull}));
        // The first digit is f IS NULL, and the '?' shows that IFNULL took its second value. For a
        // Text field that value does not appear, so "1" stands alone.
        EXPECT_EQ(Stored("test"), (Row{"0" + std::string(c.value), c.type == kText ? "1" : "1?"}));
    }
}

// Each pair would compare wrongly in a narrower or simpler way. 4294967296 has the same lower 32
// bits as 0, 2^53 and 2^53 + 1 are the same double, -1 has the bits of the largest unsigned value,
// and "12/31/1999" is greater than "01/01/2000" as text. The digits stand for a < b, a = b and b <
// a.
TEST_F(MethodFieldTest, ComparesWideIntegersAndDatesByValue) {
    const std::tuple<FieldType, const char*, FieldType, const char*> ascending[] = {
        {kLLong, "0", kLLong, "4294967296"},
        {kLong, "1", kULong, "3000000000"},
        {kLLong, "-1", kULLong, "18446744073709551615"},
        {kLLong, "9007199254740992", kLLong, "9007199254740993"},
        {kDate, "12/31/1999", kDate, "01/01/2000"},
        {kDateTime, "12/31/1999 23:00:00", kDateTime, "01/01/2000 01:00:00"},
        {kDateTime, "01/01/2000 01:00:00", kDateTime, "01/01/2000 01:00:01"},
        {kText, "abc", kString, "abd"},
    };
    for (const auto& [lowType, low, highType, high] : ascending) {
        Create({{"a", lowType}, {"b", highType}, {"m", kString, kNullable, "CONCAT(a < b, a = b, b < a)"}});
        Add({low, high});
        Add({kNull, high});
        EXPECT_EQ(Stored("m"), (Row{"100", kNull})) << high;
    }
}

TEST_F(MethodFieldTest, DateFunctionsTakeFieldsAndTheFormatOfTheirDatabase) {
    Create({{"d", kDate},
            {"t", kTime},
            {"dt", kDateTime},
            {"next", kDate, kNullable, "FROM_DAYS(TO_DAYS(d) + 1)"},
            {"m", kString, kNullable, "1"}});
    Add({kNull, kNull, kNull});
    Add({"12/31/2001", "0:01:05", "3/7/1999 10:20:30"});
    // The parts are 2001, 65 seconds, month 3 and hour 10.
    EXPECT_EQ(Compute("m", "CONCAT(YEAR(d), TIME_TO_SEC(t), MONTH(dt), HOUR(dt))"),
              (Row{kNull, "200165310"}));
    // A time has no year and a date no hour, so both are NULL even where the fields have values.
    EXPECT_EQ(Compute("m", "IFNULL(YEAR(t), HOUR(d))"), (Row{kNull, kNull}));
    EXPECT_EQ(Compute("m", "YEAR(next)"), (Row{kNull, "2002"}));

    // The database now puts the day first while the current format is the default one. Month 7 for
    // '3/7/01' shows that the format of the database counts.
    mDataBase.EditDateFormat().order = DateOrder::kDayMonthYear;
    SetCurrentDateFormat(DefaultDateFormat());
    EXPECT_EQ(Compute("m", "CONCAT(MONTH('3/7/01'), ' ', next)"), (Row{kNull, "7 01/01/2002"}));
}

// 70000 characters do not fit in a 16-bit length. Record 1 is stored as 1 and "x", which gives
// "2/1", and the pending 7 and "new" give "14/3".
TEST_F(MethodFieldTest, ReadingOtherRecordsLeavesAPendingEditAlone) {
    Create({{"a", kLong},
            {"notes", kText},
            {"twice", kLong, kNullable, "a * 2"},
            {"m", kString, kNullable, "CONCAT(twice, '/', LENGTH(notes))"}});
    Add({"1", "x"});
    Add({"5", std::string(70000, 'y')});
    Add({kNull, "z"});

    ASSERT_TRUE(mTable->GoTo(1));
    Field("a").SetValueFromText("7");
    Field("notes").SetValueFromText("new");
    EXPECT_EQ(Stored("m"), (Row{"2/1", "10/70000", kNull}));
    // Stored has visited all records by now, and the edit must still be there.
    EXPECT_EQ(TextOf(Field("m")), "14/3");
    mTable->UpdateRecord(true);
    EXPECT_EQ(Stored("m"), (Row{"14/3", "10/70000", kNull}));
}

// "1990x" + 1 makes the key 1991. Record 1 moves to 1996, record 3 goes from NULL to 2001, and
// record 2 is deleted, so 1996 must find record 1 alone.
TEST_F(MethodFieldTest, AnIndexFollowsUpdatesThroughOtherMethodFields) {
    // The method fields stand before the field that they read.
    Create({{"m", kLong, kNullable | kIndexed, "LEFT(label, 4) + 1"},
            {"label", kString, kNullable, "CONCAT(YEAR(dt), 'x')"},
            {"dt", kDateTime}});
    Add({"1/1/1990 0:0:0"});
    Add({"1/1/1995 0:0:0"});
    Add({kNull});
    Update(1, "dt", "1/1/1995 0:0:0");
    Update(3, "dt", "1/1/2000 0:0:0");
    ASSERT_TRUE(mTable->GoTo(2));
    mTable->DeleteRecord(true);

    for (int pass = 0; pass < 2; ++pass, Reopen()) {
        EXPECT_EQ(Find("m", 1991), Records{});
        EXPECT_EQ(Find("m", 1996), Records{1});
        EXPECT_EQ(Find("m", 2001), Records{3});
    }
    // m reads dt through label, and a copy of the field must count as the field itself. The
    // relation has one direction, as the next check shows.
    EXPECT_TRUE(Field("m").GetMethod()->UsesField(*Field("dt").MakeCopy()));
    EXPECT_FALSE(Field("label").GetMethod()->UsesField(Field("m")));
}

// The second record makes m NULL without a nullable flag. Had m kept its buffer, shown would
// repeat the "yes" of the first.
TEST_F(MethodFieldTest, ANullLeavesNoEarlierTextBehind) {
    Create({{"a", kLong},
            {"m", kString, 0, "IF(a, 'yes', 'no')"},
            {"shown", kString, 0, "CONCAT('<', m, '>')"}});
    Add({"1"});
    Add({kNull});
    EXPECT_EQ(Stored("shown"), (Row{"<yes>", "<>"}));
}

// A function reads the whole texts of its arguments and cuts its own, whatever length its consumer asks for.
// A NULL number has a text too, which a Text method must not take for its value.
TEST_F(MethodFieldTest, TextAndStringMethodsAgree) {
    const std::pair<const char*, Row> cases[] = {
        {"INSERT('abc', 1, n, 'x')", {"xc", kNull}},
        {"REPLACE('abc', 'b', n)", {"a2c", kNull}},
        {"n + 1", {"3", kNull}},
        {"ABS(n)", {"2", kNull}},
        {"n = 1", {"0", kNull}},
        {"NULL", {kNull, kNull}},
        {"REPEAT(s, n - 2)", {"", kNull}},
    };
    for (const auto& [formula, values] : cases) {
        Create({{"n", kLong},
                {"s", kString},
                {"text", kText, kNullable, formula},
                {"string", kString, kNullable, formula}});
        Add({"2"});
        Add({kNull});
        EXPECT_EQ(Stored("text"), values) << formula;
        EXPECT_EQ(Stored("string"), values) << formula;
        // The formula NULL gives no value for either record; the others depend on the n or s of
        // record 2.
        const Records nulls = values[0] == kNull ? Records{1, 2} : Records{2};
        EXPECT_EQ(Members(Field("text").FindNulls()), nulls) << formula;
        ASSERT_TRUE(mTable->GoTo(2));
        EXPECT_TRUE(Field("text").IsNull()) << formula;
    }

    // Both fields need five characters of the cipher. Had that length been passed on to ENCODE, it
    // would have worked on five characters instead of sixteen, with another result. The comparison
    // with "01234" makes sure that anything was enciphered at all.
    const std::string cipher = "ENCODE('0123456789abcdef', 'k')";
    Create({{"padded", kText, 0, "LPAD('', 5, " + cipher + ")"},
            {"front", kText, 0, "LEFT(" + cipher + ", 5)"}});
    Add({});
    EXPECT_EQ(Stored("padded"), Stored("front"));
    EXPECT_NE(Stored("padded"), Row{"01234"});
}

// The key comes from a field, so what is prepared for one record must not serve the next unless
// the key is the same. The last record returns to 'a' after other keys and must match again.
TEST_F(MethodFieldTest, ACipherFollowsTheKeyOfEachRecord) {
    Create({{"key", kString}, {"m", kLong, kNullable, "ENCODE('01234567', key) = ENCODE('01234567', 'a')"}});
    for (const char* key : {"a", "b", "b", "", "a"})
        Add({key});
    EXPECT_EQ(Stored("m"), (Row{"1", "0", "0", kNull, "1"}));
}

// One field reads itself, two read each other and one formula does not compile. Updating a record
// must still work, although "self" has an index to maintain.
TEST_F(MethodFieldTest, CyclesAndFaultyFormulasReadAsNull) {
    Create({{"a", kLong},
            {"self", kLong, kNullable | kIndexed, "self + a"},
            {"ping", kText, 0, "CONCAT(pong, 'x')"},
            {"pong", kString, kNullable, "UPPER(ping)"},
            {"faulty", kLong, kNullable, "a = NULL"}});
    Add({"1"});
    Update(1, "a", "2");
    for (const char* name : {"self", "ping", "faulty"})
        EXPECT_EQ(Stored(name), Row{kNull}) << name;
    // The search for a has to end although ping and pong lead back to each other.
    EXPECT_FALSE(Field("ping").GetMethod()->UsesField(Field("a")));
}

// Each formula is within the limit for one tree, but evaluating e would descend through 4 * 900 =
// 3600 additions. The height therefore has to be counted across fields: d with 2700 still works,
// and e ends in an error on reading.
TEST_F(MethodFieldTest, AChainOfHighTreesCannotExhaustTheStack) {
    std::string ones;
    for (int i = 0; i < 900; ++i)
        ones += "+1";
    Create({{"a", kLong},
            {"b", kLong, 0, "a" + ones},
            {"c", kLong, 0, "b" + ones},
            {"d", kLong, 0, "c" + ones},
            {"e", kLong, 0, "d" + ones}});
    Add({"0"});
    EXPECT_EQ(ErrorOf([&] { Stored("e"); }), ErrorCode::kSyntax);
    EXPECT_EQ(Stored("d"), Row{"2700"});
}

}  // namespace
}  // namespace quenlo
