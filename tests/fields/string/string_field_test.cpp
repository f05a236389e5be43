#include "fields/string/string_field.h"

#include <algorithm>
#include <new>

#include "fields/column_fixture.h"
#include "fields/failing_allocation.h"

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
