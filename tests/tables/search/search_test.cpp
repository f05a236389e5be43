/*
 * Runs searches and bulk updates against small tables and compares the record numbers they select
 * with fixed lists. The Search fixture fills one table, Match and Find read from it, and Spread
 * writes the value of a field to many records through a formula. BulkUpdate builds its own tables
 * and sends changes to several fields off as one run, which must have no effect at all when it is
 * refused.
 */
#include "support/bare_table.h"
#include "support/errors.h"
#include "tables/search/apply_formula.h"

namespace quenlo {
namespace {

using enum FieldType;

class Search : public BareTableTest {
protected:
    // Record 5 is NULL throughout, and record 6 is gone.
    Search()
        : table(MakeTable({{"n", kLong, FieldFlag::kNullable},
                           {"s", kString, FieldFlag::kNullable},
                           {"doc", kText},
                           {"bytes", kVarBinary},
                           {"twice", kLong, FieldFlag::kIndexed | FieldFlag::kNullable, "n*2"}})) {
        const std::pair<const char*, const char*> rows[] = {
            {"1", "ab"}, {"5", "abc"}, {"7", "AxC"}, {"9", "it's and"}};
        // These texts become records 1 to 4 and the later additions 5, 6 and 7. The deleted record
        // 6 had n = 7, so a search for 7 must give record 3 alone.
        for (const auto& [number, text] : rows)
            table.Add({{"n", number}, {"s", text}, {"doc", text}});
        table.Add({});
        table.Add({{"n", "7"}});
        table.Add({{"n", "2"}, {"s", ""}, {"doc", ""}});
        table.GoTo(6);
        table.DeleteRecord(false);
    }

    Records Match(std::string_view name, std::string_view pattern, bool caseSensitive = true) {
        return Members(table[name].FindRegEx(pattern, caseSensitive).value());
    }

    /// Writes the value that the field holds into `records`.
    void Spread(std::string_view name, const Records& records) {
        KRT_ArraySet set;
        set.Append(records);
        KRT_ApplyFormula(table[name], std::make_unique<KRT_ReplaceFormula>(table[name]), set).Run();
    }

    BareTable& table;
};

TEST_F(Search, ConditionTexts) {
    // Conditions chain from left to right without precedence: "1 OR 9 AND > 5" is (1 OR 9) AND >
    // 5, which leaves record 4, where binding AND first would also keep record 1. Bare text
    // matches the beginning of a string ("ab" finds "abc" too), = the whole of it, and == a
    // regular expression. NOT 7 includes the NULL record 5. Quotes turn keywords into text, so
    // 'null' does not find record 5.
    const struct {
        const char* field;
        const char* condition;
        Records records;
    } cases[] = {
        {"n", "7", {3}},
        {"n", ">= 5 AND < 9", {2, 3}},
        {"n", "> 1 <= 5", {2, 7}},
        {"n", "> 3", {2, 3, 4}},
        {"n", "<= 9", {1, 2, 3, 4, 7}},
        {"n", "> 5 AND < 5", {}},
        {"n", "< 9 and > 2", {2, 3}},
        {"n", "1 OR 9 AND > 5", {4}},
        {"n", "NOT 7", {1, 2, 4, 5, 7}},
        {"n", "5 oR not 5 OR 7", {1, 2, 3, 4, 5, 7}},
        {"n", "= NULL", {5}},
        {"n", "NOT NULL", {1, 2, 3, 4, 7}},
        {"n", "5 OR", {1, 2, 3, 4, 7}},
        {"n", "5, 7", {2}},
        {"n", "5 OR == x", {2}},
        {"n", "== x AND 5", {}},
        {"s", "ab", {1, 2}},
        {"s", "= ab", {1}},
        {"s", "= 'a b'", {}},
        {"s", "'null'", {}},
        {"s", "== a.c OR = AxC", {2, 3}},
        {"s", "'it\\'s and'", {4}},
        {"doc", "ab", {1, 2}},
    };
    for (const auto& [field, condition, records] : cases)
        EXPECT_EQ(table.Find(field, condition), records) << condition;
    EXPECT_FALSE(table.FindBySearchText(table["n"], " \t"));
    EXPECT_FALSE(table.FindBySearchText(table["n"], "== 5"));
}

TEST_F(Search, MalformedConditionTexts) {
    // Two bounds joined by AND must point in opposite directions, so a second lower bound gives
    // kNeedRightBound. The last case is a pattern whose bracket is not closed.
    const std::pair<const char*, ErrorCode> cases[] = {
        {"=", ErrorCode::kNeedValue},
        {"==", ErrorCode::kNeedValue},
        {"<> 5", ErrorCode::kNeedValue},
        {"NOT < 5", ErrorCode::kNeedValue},
        {"AND 5", ErrorCode::kNeedLeftBound},
        {"> 5 AND > 7", ErrorCode::kNeedRightBound},
        {"== '('", ErrorCode::kWrongExpression},
    };
    for (const auto& faulty : cases)
        EXPECT_EQ(ErrorOf([&] { table.Find("s", faulty.first); }), faulty.second) << faulty.first;
}

TEST_F(Search, PendingTextsNarrowOneSearchOnly) {
    const auto search = [&](const char* number, const char* text) {
        table["n"].SetSearchText(number);
        table["s"].SetSearchText(text);
        return Members(table.SearchByFieldConditions().value());
    };
    EXPECT_EQ(search("> 1", "ab"), Records{2});
    EXPECT_EQ(search("100", "ab"), Records{});
    // The search before used up both texts, so this call has no condition and gives no result,
    // which is not the same as an empty set.
    EXPECT_FALSE(table.SearchByFieldConditions());
    EXPECT_EQ(ErrorOf([&] { search("=", "ab"); }), ErrorCode::kNeedValue);
    EXPECT_FALSE(table.SearchByFieldConditions());
}

TEST_F(Search, PatternsLeaveAPendingEditAlone) {
    table.GoTo(1);
    table.Set("s", "edited");
    EXPECT_EQ(Match("s", "a.c"), Records{2});
    EXPECT_EQ(Match("doc", "a.c", false), (Records{2, 3}));
    // An empty pattern matches the empty string that record 7 holds in s, but not NULL. In doc,
    // the empty text of record 7 is passed over as well.
    EXPECT_EQ(Match("s", ""), (Records{1, 2, 3, 4, 7}));
    EXPECT_EQ(Match("doc", ""), (Records{1, 2, 3, 4}));
    table.UpdateRecord(true);
    EXPECT_EQ(Match("s", "edit"), Records{1});
}

TEST_F(Search, ABulkUpdateSkipsLockedRecordsAndUpdatesDependentMethods) {
    table.LockRecord(2);
    table.GoTo(3);
    table.Set("n", "4");
    // Record 2 is locked, though by this same thread, 6 is deleted and 99 does not exist, so the 4
    // reaches records 1 and 5. Record 3 is not found either, since its 4 is still an unsaved edit.
    Spread("n", {1, 2, 5, 6, 99});
    EXPECT_EQ(table.Find("n", "4"), (Records{1, 5}));
    EXPECT_EQ(table.Find("twice", "8"), (Records{1, 5}));
    EXPECT_EQ(table.Find("twice", "NULL"), Records{});
    EXPECT_EQ(table.GetCurrentRecord(), 3U);
    EXPECT_TRUE(table["n"].IsChanged());
}

TEST_F(Search, ABulkUpdateGivesEachRecordItsOwnBlobAndTheBinaryLength) {
    table.GoTo(2);
    table.Set("doc", "shared");
    Spread("doc", {1, 2, 3});
    // The first byte, 3, is the length of the data after it: a, a zero byte and b. Stopping at the
    // zero byte would give 1.
    table["bytes"].SetValue("\3a\0b");
    Spread("bytes", {1, 2, 3});
    table.GoTo(1);
    table.DeleteRecord(false);
    // This record takes over number 1 and its freed space. If the three records shared one blob,
    // the new text would now show in records 2 and 3.
    table.Add({{"doc", "in the freed chain"}});

    EXPECT_EQ(Match("doc", "^shared$"), (Records{2, 3}));
    table.GoTo(3);
    EXPECT_EQ(table["bytes"].GetLength(), 3U);
    std::string report;
    EXPECT_TRUE(table["doc"].Diagnose(report, true)) << report;
}

TEST_F(Search, AMalformedConditionTreeIsRefused) {
    ConditionNode node;
    EXPECT_EQ(ErrorOf([&] { table.Select(node); }), ErrorCode::kAssertionFail);
    node.kind = ConditionNode::Kind::kOr;
    EXPECT_EQ(ErrorOf([&] { table.Select(node); }), ErrorCode::kAssertionNull);
}

class BulkUpdate : public BareTableTest {
protected:
    /// Sets each named field to its value in `records`, as one change.
    ErrorCode Write(const std::vector<std::pair<std::string, BareTable::Value>>& values,
                    const Records& records) {
        KRT_ArraySet set;
        set.Append(records);
        return ErrorOf([&] {
            std::vector<std::unique_ptr<KRT_ApplyFormula>> tasks;
            for (const auto& [name, value] : values) {
                KRT_BaseField& field = (*mTable)[name];
                // KRT_ReplaceFormula writes what the field holds, so each field needs its value
                // before the run.
                mTable->Set(name, value);
                tasks.push_back(std::make_unique<KRT_ApplyFormula>(
                    field, std::make_unique<KRT_ReplaceFormula>(field), set));
            }
            KRT_ApplyFormula::RunTogether(tasks);
        });
    }
};

TEST_F(BulkUpdate, IsRefusedWholeWhenItEndsInADuplicateOfAMethodField) {
    BareTable& table = MakeTable({{"a", kLong, FieldFlag::kNullable},
                                  {"b", kLong},
                                  {"c", kLong},
                                  {"sum", kLong, FieldFlag::kUnique | FieldFlag::kNullable, "a+b+c"}});
    for (const char* c : {"1", "2", "3"})
        table.Add({{"a", "0"}, {"c", c}});

    EXPECT_EQ(Write({{"b", "10"}, {"c", "7"}}, {1, 2}), ErrorCode::kFieldIsUnique) << "two new keys meet";
    // The sums are 1, 2 and 3. Record 1 would take 2, which record 2 gives up, but record 2 would
    // take 3, which record 3 keeps.
    EXPECT_EQ(Write({{"a", "1"}}, {1, 2}), ErrorCode::kFieldIsUnique) << "a new key meets one that stays";
    EXPECT_EQ(table.Find("b", "0"), (Records{1, 2, 3}));
    EXPECT_EQ(table.Find("sum", "2"), Records{2});

    EXPECT_EQ(Write({{"a", "1"}}, {1, 2, 3}), ErrorCode::kNoError) << "each takes a key that is given up";
    // With a alone changed, record 1 would have the sum 2+0+1 = 3, which record 2 holds. With b as
    // well it is 2+7+1 = 10, so uniqueness must be judged after both changes.
    EXPECT_EQ(Write({{"a", "2"}, {"b", "7"}}, {1}), ErrorCode::kNoError) << "a duplicate only half-way";
    EXPECT_EQ(table.Find("sum", "10"), Records{1});
    EXPECT_EQ(Write({{"a", std::nullopt}}, {1, 2}), ErrorCode::kNoError);
    EXPECT_EQ(table.Find("sum", "NULL"), (Records{1, 2}));
}

TEST_F(BulkUpdate, IsRefusedWholeForAConstantField) {
    BareTable& table = MakeTable({{"a", kLong}, {"fixed", kLong, FieldFlag::kConstant}});
    table.Add({{"a", "1"}});
    EXPECT_EQ(Write({{"a", "2"}, {"fixed", "2"}}, {1}), ErrorCode::kFieldIsConstant);
    EXPECT_EQ(table.Find("a", "1"), Records{1});
}

}  // namespace
}  // namespace quenlo
