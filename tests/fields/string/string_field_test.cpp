#include "fields/string/string_field.h"

#include <algorithm>
#include <new>

#include <gmock/gmock.h>

#include "fields/base/type_names.h"
#include "fields/column_fixture.h"
#include "fields/failing_allocation.h"
#include "support/index_damage.h"
#include "tables/index/secondary_index.h"

namespace quenlo {
namespace {

class StringFieldTest : public ColumnTest {
protected:
    BF_STRING& String() { return static_cast<BF_STRING&>(Field()); }
};

TEST_F(StringFieldTest, SlotsAreCutZeroedAndMappedOnAForeignVolume) {
    Create(FieldType::kString, FieldFlag::kNullable, {}, ByteOrder::kBigEndian);
    String().SetMaxLength(3, true);
    for (const char* value : {"abcdef", "\xC3\xA9", kNull, ""})
        Add(value);
    Reopen();
    EXPECT_EQ(Stored(), (Texts{"abc", "\xE9", kNull, ""}));
    EXPECT_EQ(StoredBytes(8), "616263008E000000");
    EXPECT_EQ(Where(CompareOperator::kEqual, "abcxyz"), Records{1});
}

TEST_F(StringFieldTest, ABinaryValueIsClampedAndSurvivesAMoveAndAResize) {
    Create(FieldType::kString, 0, {"plain text"});
    String().SetBinaryValue(AsBytes(std::string("a\0b", 3) + std::string(100, 'x')));
    mTable->AddRecord(true);
    std::vector<uint8_t> out(200);
    ASSERT_TRUE(mTable->GoTo(1));
    EXPECT_EQ(String().GetBinaryValue(out), 18);
    ASSERT_TRUE(mTable->GoTo(2));
    String().SetMaxLength(40, true);
    ASSERT_EQ(String().GetBinaryValue(out), 18);
    EXPECT_EQ(AsText(out).substr(0, 4), std::string("a\0bx", 4));
}

TEST_F(StringFieldTest, ALengthChangeKeepsValuesNullsAndAWorkingIndex) {
    for (const FieldType type : {FieldType::kString, FieldType::kVarChar}) {
        Create(type, FieldFlag::kNullable | FieldFlag::kIndexed, {"abcdef", kNull, "abx", "z"});
        String().SetMaxLength(2, true);
        EXPECT_EQ(Where(CompareOperator::kEqual, "ab"), (Records{1, 3}));
        String().SetMaxLength(600, true);
        Add(std::string(600, 'q'));
        Reopen();
        EXPECT_EQ(Stored(), (Texts{"ab", kNull, "ab", "z", std::string(600, 'q')}));
        EXPECT_TRUE(IsSound());
    }
    EXPECT_EQ(ErrorOf([&] { String().SetMaxLength(32765, true); }), ErrorCode::kInvalidFieldLength);
    EXPECT_EQ(String().GetMaxLength(), 600);
}

TEST_F(StringFieldTest, ACopyWithoutMemoryForItsValueLeavesTheColumnAsItWas) {
    Create(FieldType::kString, 0, {"abc"});
    ASSERT_EQ(String().GetMaxLength(), 20);
    FailNextArrayAllocation(21);
    EXPECT_THROW(Field().MakeCopy(), std::bad_alloc);
    // Resizing reaches every copy of the column, and the failed one must not be among them.
    String().SetMaxLength(30, true);
    Add(std::string(30, 'x'));
    EXPECT_EQ(Stored(), (Texts{"abc", std::string(30, 'x')}));
}

// Every copy of the column needs a buffer of the new length, and one that cannot be had must leave them all,
// and the column, at the old one.
TEST_F(StringFieldTest, ALengthWithoutMemoryForOneCopyLeavesTheColumnAsItWas) {
    const std::string x(30, 'x');
    int failures = 0;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        Create(FieldType::kString, 0, {"abc"});
        const std::unique_ptr<KRT_BaseField> copy = Field().MakeCopy();
        FailNextArrayAllocation(31, nth);
        const bool failed = [&] {
            try {
                String().SetMaxLength(30, true);
                return false;
            } catch (const std::bad_alloc&) {
                return true;
            }
        }();
        FailNextArrayAllocation(0);
        if (!failed) {
            EXPECT_EQ(copy->GetValueSize(), 31U);
            break;
        }
        ++failures;
        EXPECT_EQ(String().GetMaxLength(), 20);
        EXPECT_EQ(copy->GetValueSize(), 21U);
        copy->SetValueFromText(x);
        Add(x);
        Reopen();
        EXPECT_EQ(Stored(), (Texts{"abc", x.substr(0, 20)}));
        EXPECT_TRUE(IsSound());
    }
    EXPECT_GT(failures, 1);
}

// A change of length that runs out of memory at any allocation keeps every value of the column, in the
// session and after a reopen, whether it ends at the old length or the new one.
TEST_F(StringFieldTest, ALengthChangeWithoutMemoryAnywhereKeepsTheValues) {
    const struct {
        FieldType type;
        uint16_t length;
    } changes[] = {{FieldType::kString, 30}, {FieldType::kString, 12}, {FieldType::kVarChar, 12}};
    Texts values;
    for (int i = 1; i <= 10; ++i)
        values.push_back("value" + std::to_string(100 + i) + "-zz");
    for (const auto& change : changes) {
        int failures = 0;
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(std::string(KRT_TypeCodeToName(change.type)) + " to " +
                         std::to_string(change.length) + ", allocation " + std::to_string(nth));
            Create(change.type, 0, values);
            FailNthAllocation(nth);
            try {
                String().SetMaxLength(change.length, true);
            } catch (...) {  // NOLINT(bugprone-empty-catch): what is left is the test's to see.
            }
            if (!FailNthAllocation(0))
                break;
            ++failures;
            EXPECT_EQ(Stored(), values);
            Reopen();
            EXPECT_EQ(Stored(), values);
            EXPECT_TRUE(IsSound());
        }
        EXPECT_GT(failures, 10);
    }
}

TEST_F(StringFieldTest, PrefixesAndRangesFollowTheLanguage) {
    Create(FieldType::kVarChar, 0,
           {"ab", "abz",
            "ab\xC3\xBF"
            "c",
            "ac", "a", "B"});
    EXPECT_EQ(Where(CompareOperator::kLeft, "ab"), (Records{1, 2, 3}));
    EXPECT_EQ(Where(CompareOperator::kLess, "ab"), (Records{5, 6}));
    String().SetLanguageByName("English", true);
    Reopen();
    EXPECT_EQ(Where(CompareOperator::kLeft, "ab"), (Records{1, 2, 3}));
    EXPECT_EQ(Where(CompareOperator::kLess, "ab"), Records{5});
}

// A value of the prefix's own length may sort below it by its accents or case alone.
TEST_F(StringFieldTest, APrefixFindsEveryValueWithItsLettersUnderALanguage) {
    Create(FieldType::kVarChar, 0,
           {"abc", "Abcd", "ABC", "abd",
            "\xC3\xA1"
            "bc",
            "ab"});
    String().SetLanguageByName("English", true);
    const std::pair<std::string, Records> cases[] = {
        {"Abc", {1, 2, 3, 5}}, {"ABC", {1, 2, 3, 5}}, {"abcD", {2}}, {"AB", {1, 2, 3, 4, 5, 6}}};
    for (const auto& [prefix, records] : cases)
        EXPECT_EQ(Where(CompareOperator::kLeft, prefix), records) << prefix;
}

// A key holds the first 255 characters, so records whose keys reach that far are told apart by their values.
TEST_F(StringFieldTest, ValuesLongerThanTheirKeysAreComparedWhole) {
    using enum CompareOperator;
    const std::string p(300, 'p');
    const std::string full(255, 'p');
    for (const FieldType type : {FieldType::kVarChar, FieldType::kText}) {
        SCOPED_TRACE(static_cast<int>(type));
        Create(type, FieldFlag::kIndexed, {});
        if (type == FieldType::kVarChar)
            String().SetMaxLength(1000, true);
        for (const std::string& value : {p + "c", p + "a", p + "b", p, std::string("q"), full})
            Add(value);
        EXPECT_EQ(Where(kEqual, p + "b"), Records{3});
        EXPECT_EQ(Where(kEqual, p), Records{4});
        EXPECT_EQ(Where(kEqual, full), Records{6});
        EXPECT_EQ(Where(kNotEqual, p + "b"), (Records{1, 2, 4, 5, 6}));
        EXPECT_EQ(Where(kGreater, p + "a"), (Records{1, 3, 5}));
        EXPECT_EQ(Where(kGreaterOrEqual, p + "a"), (Records{1, 2, 3, 5}));
        EXPECT_EQ(Where(kLess, p + "c"), (Records{2, 3, 4, 6}));
        EXPECT_EQ(Where(kLessOrEqual, p + "b"), (Records{2, 3, 4, 6}));
        EXPECT_EQ(Where(kGreater, full), (Records{1, 2, 3, 4, 5}));
        EXPECT_EQ(Where(kLess, p), Records{6});
        EXPECT_EQ(Where(kLeft, p + "b"), Records{3});
        EXPECT_EQ(Where(kLeft, p), (Records{1, 2, 3, 4}));

        RankMap& ranks = *Field().GetSortMap(true);
        Records ordered = {1, 2, 3, 4, 5, 6};
        std::stable_sort(ordered.begin(), ordered.end(),
                         [&](RecID a, RecID b) { return ranks.Read(a) < ranks.Read(b); });
        EXPECT_EQ(ordered, (Records{6, 4, 2, 3, 1, 5}));
    }
}

// Under a language the letters of a whole value come before its accents and case, so values whose keys have
// the same letters are ordered by the rest of their values.
TEST_F(StringFieldTest, LongValuesUnderALanguageAreOrderedByAllTheirLetters) {
    using enum CompareOperator;
    const std::string p(254, 'p');
    const std::string x = "A" + p + "a";
    const std::string y = "a" + p + "b";
    const std::string z = "\xE1" + p + "a";
    Create(FieldType::kVarChar, FieldFlag::kIndexed, {});
    String().SetMaxLength(1000, true);
    String().SetLanguageByName("English", true);
    // Values are added as XML, in UTF-8.
    for (const std::string& value : {y, x, std::string("b"), "\xC3\xA1" + p + "a", "a" + p})
        Add(value);
    const struct {
        CompareOperator op;
        std::string value;
        Records records;
    } cases[] = {{kLess, y, {2, 4, 5}},
                 {kGreater, y, {3}},
                 {kLessOrEqual, x, {2, 5}},
                 {kGreaterOrEqual, x, {1, 2, 3, 4}},
                 {kEqual, x, {2}},
                 {kLess, z, {2, 5}},
                 {kLeft, "a" + p.substr(1), {1, 2, 4, 5}},
                 {kLeft, "a" + p, {1, 2, 4, 5}},
                 {kLeft, "A" + p + "B", {1}},
                 {kLeft, "a" + p + "a", {2, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.op) << " " << c.value.substr(0, 1) << c.value.size());
        EXPECT_EQ(Where(c.op, c.value), c.records);
    }

    RankMap& ranks = *Field().GetSortMap(true);
    Records ordered = {1, 2, 3, 4, 5};
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](RecID a, RecID b) { return ranks.Read(a) < ranks.Read(b); });
    EXPECT_EQ(ordered, (Records{5, 2, 4, 1, 3}));

    // Values are compared a piece at a time, and a letter in a later piece still comes before an accent.
    String().SetMaxLength(20'000, true);
    const std::string q(10'000, 'q');
    for (const std::string& value : {"a" + q + "b", "\xC3\xA1" + q + "a"})
        Add(value);
    RankMap& longRanks = *Field().GetSortMap(true);
    EXPECT_LT(longRanks.Read(7), longRanks.Read(6));
}

// Values that share their first 255 characters share a key, and only their whole values make them alike.
TEST_F(StringFieldTest, AUniqueColumnTakesValuesThatShareTheirKey) {
    const std::string p(300, 'p');
    for (const FieldType type : {FieldType::kVarChar, FieldType::kText}) {
        SCOPED_TRACE(static_cast<int>(type));
        Create(type, FieldFlag::kIndexed, {p + "a", p + "b"});
        if (type == FieldType::kVarChar)
            String().SetMaxLength(1000, true);
        Field().SetFlags(FieldFlag::kUnique, true);
        ASSERT_TRUE(Field().HasFlag(FieldFlag::kUnique));
        Add(p + "c");
        EXPECT_EQ(ErrorOf([&] { Add(p + "a"); }), ErrorCode::kFieldIsUnique);
        const auto update = [&](RecID record, const std::string& value) {
            return ErrorOf([&] {
                mTable->GoTo(record);
                Field().SetValueFromText(value);
                mTable->UpdateRecord(false);
            });
        };
        EXPECT_EQ(update(2, p + "c"), ErrorCode::kFieldIsUnique);
        EXPECT_EQ(update(2, p + "b"), ErrorCode::kNoError);
        EXPECT_EQ(update(2, p + "d"), ErrorCode::kNoError);
        EXPECT_EQ(Where(CompareOperator::kEqual, p + "d"), Records{2});
        EXPECT_EQ(Stored(), (Texts{p + "a", p + "d", p + "c"}));

        // Only a VarChar column refuses to become Unique over values that are there twice.
        if (type != FieldType::kVarChar)
            continue;
        Field().ClearFlags(FieldFlag::kUnique, true);
        Add(p + "a");
        EXPECT_EQ(ErrorOf([&] { Field().SetFlags(FieldFlag::kUnique, true); }), ErrorCode::kFieldIsUnique);
        EXPECT_FALSE(Field().HasFlag(FieldFlag::kUnique));
    }
}

// A shorter maximum length must not make two values of a Unique column alike, neither two cut values nor a
// cut one and a value that already has that length.
TEST_F(StringFieldTest, AUniqueColumnRefusesALengthThatMakesTwoValuesAlike) {
    const std::string p(300, 'p');
    const struct {
        FieldType type;
        Texts values;
        uint16_t length;
        ErrorCode error;
    } cases[] = {
        {FieldType::kString, {"pa", "pb"}, 1, ErrorCode::kFieldIsUnique},
        {FieldType::kVarChar, {p + "a", "q", p + "b"}, 300, ErrorCode::kFieldIsUnique},
        {FieldType::kVarChar, {"pa", "p"}, 1, ErrorCode::kFieldIsUnique},
        {FieldType::kFixedBinary, {"61 62", "61 63"}, 1, ErrorCode::kFieldIsUnique},
        {FieldType::kString, {"pa", "Pb", "qc", kNull, kNull}, 1, ErrorCode::kNoError},
        {FieldType::kVarChar, {p + "a", p, "q"}, 301, ErrorCode::kNoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.type) << " " << c.values.front().substr(0, 3));
        Create(c.type, FieldFlag::kUnique | FieldFlag::kNullable, {});
        String().SetMaxLength(600, true);
        String().SetLanguageByName("English", true);
        for (const std::string& value : c.values)
            Add(value);
        const Texts before = Stored();
        EXPECT_EQ(ErrorOf([&] { String().SetMaxLength(c.length, true); }), c.error);
        if (c.error == ErrorCode::kNoError) {
            EXPECT_EQ(String().GetMaxLength(), c.length);
            continue;
        }
        EXPECT_EQ(String().GetMaxLength(), 600);
        Reopen();
        EXPECT_EQ(Stored(), before);
        if (c.type != FieldType::kFixedBinary) {
            EXPECT_EQ(Where(CompareOperator::kEqual, c.values.front()), Records{1});
        }
        EXPECT_TRUE(IsSound());
    }
}

// A word of more than 255 characters shares its key with every word that begins as it does.
TEST_F(StringFieldTest, AWordIndexComparesLongWordsWhole) {
    using enum CompareOperator;
    const std::string w(255, 'w');
    Create(FieldType::kVarChar, FieldFlag::kIndexed | FieldFlag::kByWords, {});
    String().SetMaxLength(1000, true);
    for (const std::string& value : {"x " + w + "w", w + "v", w + std::string(45, 'w')})
        Add(value);
    EXPECT_EQ(Where(kEqual, w + "w"), Records{1});
    EXPECT_EQ(Where(kGreater, w + "w"), (Records{1, 3}));
    EXPECT_EQ(Where(kLessOrEqual, w + "w"), (Records{1, 2}));
    EXPECT_EQ(Where(kLeft, w + "w"), (Records{1, 3}));
}

// A damaged index may list record 0, one record twice, or a deleted one, under a key that its records share.
TEST_F(StringFieldTest, ASortMapOfADamagedListIsRefused) {
    const std::string p(300, 'p');
    const struct {
        FieldType type;
        std::string front;
        RecID stray;
    } cases[] = {{FieldType::kText, p, 0},     {FieldType::kText, p, 2},   {FieldType::kText, p, 4},
                 {FieldType::kVarChar, p, 4},  {FieldType::kText, "p", 0}, {FieldType::kText, "p", 4},
                 {FieldType::kVarChar, "p", 4}};
    for (const auto& [type, front, stray] : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(type) << " " << front.size() << " " << stray);
        const std::string tail = front.size() > kMaxKeyLength ? "bacde" : "xxxxx";
        Create(type, FieldFlag::kIndexed, {});
        if (type == FieldType::kVarChar)
            String().SetMaxLength(1000, true);
        for (const char last : tail)
            Add(front + last);
        Delete(4);
        auto& index = static_cast<KRT_SecondaryIndex&>(*Field().GetIndex());
        index.Flush();
        {
            const KRT_StFileOpen open(index);
            std::string bytes(index.GetLength(), '\0');
            index.ReadFrom(0, bytes.data(), bytes.size());
            const size_t list = bytes.find(std::string("\3\0\0\0\2\0\0\0\1\0\0\0", 12));
            ASSERT_NE(list, std::string::npos);
            index.WriteNumber<uint32_t>(list, stray);  // Record 3 goes.
        }
        EXPECT_EQ(ErrorOf([&] { Field().GetSortMap(true); }), ErrorCode::kIndexCorrupted);
        // The index is built again.
        EXPECT_EQ(Where(CompareOperator::kLeft, front), (Records{1, 2, 3, 5}));
    }
}

// A damaged index may list a deleted record, or a number past the table, in place of one that is there,
// under a key that its records share. A search refuses it, as a sort does, rather than answer with the
// deleted record and without the other, and DIAGNOSE names it.
TEST_F(StringFieldTest, ASearchOfADamagedListIsRefused) {
    using enum CompareOperator;
    const std::string t(300, 't');
    // Few records, which a search keeps in an array, and more, which it finds as a bit set.
    const std::tuple<FieldType, std::string, size_t, RecID> cases[] = {
        {FieldType::kVarChar, "same", 6, 5},  {FieldType::kVarChar, "same", 40, 5},
        {FieldType::kText, t, 6, 5},          {FieldType::kText, t, 40, 5},
        {FieldType::kVarChar, "same", 6, 99}, {FieldType::kVarChar, "same", 40, 99},
        {FieldType::kText, t, 40, 99}};
    for (const auto& [type, value, count, stray] : cases) {
        SCOPED_TRACE(std::to_string(value.size()) + " by " + std::to_string(count) + " with " +
                     std::to_string(stray));
        Create(type, FieldFlag::kIndexed, Texts(count, value));
        Delete(5);
        ReplaceListedRecord(Field(), {6, 4, 3, 2, 1}, 1, stray);
        for (const CompareOperator op : {kEqual, kGreaterOrEqual, kLessOrEqual, kNotEqual, kLeft}) {
            EXPECT_EQ(ErrorOf([&] { Where(op, op == kLeft ? value.substr(0, 3) : value); }),
                      ErrorCode::kIndexCorrupted)
                << static_cast<int>(op);
        }
        std::string report;
        EXPECT_FALSE(Field().Diagnose(report, true));
        EXPECT_THAT(report,
                    testing::HasSubstr(
                        "Problems found!\n\n(!) Index lists 1 record that the table does not have\n\n"));
    }
}

// A damaged index may list a record that is there in place of another. DIAGNOSE reads the value of each
// listed record, so it names the list whether the record has that key or not.
TEST_F(StringFieldTest, DiagnoseNamesAListWithAnotherRecord) {
    const std::string t(300, 't');
    const struct {
        FieldType type;
        Texts values;
        std::vector<RecID> list;
        std::string problem;
    } cases[] = {
        {FieldType::kVarChar, Texts(6, "same"), {6, 5, 4, 3, 2, 1}, "twice under one key"},
        {FieldType::kText, Texts(6, t), {6, 5, 4, 3, 2, 1}, "twice under one key"},
        {FieldType::kVarChar,
         {"same", "same", "same", "same", "same", "other"},
         {5, 4, 3, 2, 1},
         "under a key that is not its value's"},
        {FieldType::kText, {t, t, t, t, t, "other"}, {5, 4, 3, 2, 1}, "under a key that is not its value's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem + " " + std::to_string(c.values.front().size()));
        Create(c.type, FieldFlag::kIndexed, c.values);
        ASSERT_TRUE(IsSound());
        const auto at = std::find(c.list.begin(), c.list.end(), 4);
        ReplaceListedRecord(Field(), c.list, static_cast<size_t>(at - c.list.begin()), 6);
        std::string report;
        EXPECT_FALSE(Field().Diagnose(report, true));
        EXPECT_THAT(report,
                    testing::HasSubstr("Problems found!\n\n(!) Index lists 1 record " + c.problem + "\n\n"));
    }
}

TEST_F(StringFieldTest, AWordIndexIsNeverUniqueAndForgetsDeletedRecords) {
    const std::string longWord(256, 'w');
    Create(FieldType::kVarChar, FieldFlag::kUnique, {"red green red", "---", "green_" + longWord});
    Field().SetFlags(FieldFlag::kByWords, true);
    Field().SetFlags(FieldFlag::kUnique, true);
    EXPECT_FALSE(Field().HasFlag(FieldFlag::kUnique));
    EXPECT_EQ(Where(CompareOperator::kEqual, "green"), (Records{1, 3}));
    EXPECT_EQ(Where(CompareOperator::kEqual, longWord), Records{3});
    Add("+++");
    EXPECT_EQ(Where(CompareOperator::kEqual, ""), (Records{2, 4}));
    Delete(1);
    Delete(2);
    EXPECT_EQ(Where(CompareOperator::kGreaterOrEqual, ""), (Records{3, 4}));
}

TEST_F(StringFieldTest, ASearchValueEndsAtAQuote) {
    const struct {
        FieldType type;
        std::string_view text, value, rest;
    } cases[] = {{FieldType::kString, "'abc' rest", "abc", " rest"},
                 {FieldType::kVarChar, "a\"b", "a", "b"},
                 {FieldType::kText, "abc'def", "abc", "'def"}};
    for (auto c : cases) {
        EXPECT_EQ(KRT_MakeField("f", c.type)->ParseValue(c.text), c.value);
        EXPECT_EQ(c.text, c.rest);
    }
}

}  // namespace
}  // namespace quenlo
