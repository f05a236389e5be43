#include "fields/binary/binary_field.h"
#include "fields/blob/text_field.h"
#include "fields/numeric/boolean_field.h"
#include "support/test_database.h"

namespace quenlo {
namespace {

using enum FieldType;
using enum CompareOperator;
using Records = std::vector<RecID>;

constexpr FieldFlags kNullable = FieldFlag::kNullable;
constexpr FieldFlags kTracked = FieldFlag::kNullable | FieldFlag::kIndexed;

class MethodFieldTest : public TestDatabase {
protected:
    template <class FieldClass = KRT_BaseField>
    FieldClass& F(std::string_view name) {
        return static_cast<FieldClass&>(Field("t", name));
    }

    Records Where(std::string_view name, CompareOperator op, std::string value = {}) {
        return Members(F(name).FindByCondition({op, std::move(value)}).value());
    }

    void Update(RecID record, std::string_view name, const std::optional<std::string>& value) {
        ASSERT_TRUE(Table("t").GoTo(record));
        F(name).SetNull();
        if (value)
            F(name).SetValueFromText(*value);
        Table("t").UpdateRecord();
    }
};

TEST_F(MethodFieldTest, TextualTypesAreComputedSearchedAndKeptInStep) {
    for (const FieldType type : {kString, kVarChar, kText}) {
        Create();
        ENX_BaseObject& table =
            AddTable("t", {{"a", kString, kNullable}, {"m", type, kTracked, 0, "upper(a)"}});
        for (const TestRow& row : {TestRow{"one"}, TestRow{}, TestRow{"two"}})
            AddRow(table, row);
        EXPECT_EQ(ReadColumn(F("m")), (TestRow{"ONE", std::nullopt, "TWO"}));
        EXPECT_EQ(Where("m", kIsNull), Records{2});

        Update(1, "a", std::nullopt);
        Update(2, "a", "two");
        Reopen();
        EXPECT_EQ(Where("m", kIsNull), Records{1});
        EXPECT_EQ(Where("m", kEqual, "ONE"), Records{});
        EXPECT_EQ(Where("m", kEqual, "TWO"), (Records{2, 3}));
        EXPECT_EQ(Where("m", kLike, "W"), (Records{2, 3}));
    }
}

TEST_F(MethodFieldTest, NothingIsWrittenBeyondTheRoomForAValue) {
    AddRow(AddTable("t", {{"a", kString},
                          {"text", kText, 0, 0, "a"},
                          {"short", kString, 0, 2, "a"},
                          {"fixed", kFixedBinary, 0, 2, "a"},
                          {"variable", kVarBinary, 0, 9, "a"}}),
           {"abcd"});
    EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{"abcd", "abcd", "ab", "61 62", "61 62 63 64"}));

    const auto& text = F<BF_TEXT>("text");
    uint8_t bytes[] = {'-', '-', '-'};
    EXPECT_EQ(text.GetDataSize(), 4U);
    EXPECT_EQ(text.ReadData(MutableBytes(bytes).first(2), 1), 2U);
    EXPECT_EQ(AsText(bytes), "bc-");
    EXPECT_EQ(text.ReadData(bytes, 3), 1U);
    EXPECT_EQ(text.ReadData(bytes, 9), 0U);
}

TEST_F(MethodFieldTest, ABooleanIsSearchedAndSortedByItsFormula) {
    ENX_BaseObject& table = AddTable("t", {{"a", kLong}, {"m", kBoolean, 0, 0, "a"}});
    for (const char* value : {"5", "0", "7"})
        AddRow(table, {value});
    EXPECT_EQ(Where("m", kEqual, "1"), (Records{1, 3}));
    EXPECT_EQ(Where("m", kNotEqual, "1"), Records{2});
    EXPECT_EQ(F("m").GetSortMap(true)->Read(2), 1U);
    Update(2, "a", "1");
    EXPECT_EQ(F("m").GetSortMap(true)->Read(2), 2U);
}

TEST_F(MethodFieldTest, ANewFormulaReachesTheFormulasThatReadIt) {
    ENX_BaseObject& table = AddTable("t", {{"a", kLong, kNullable},
                                           {"b", kLong, kNullable},
                                           {"m", kLong, kTracked, 0, "a"},
                                           {"n", kLong, kTracked, 0, "m+1"}});
    AddRow(table, {"1", std::nullopt});
    AddRow(table, {std::nullopt, "5"});
    F("m").SetMethodText("b", true, true);
    EXPECT_EQ(Where("m", kEqual, "5"), Records{2});
    EXPECT_EQ(Where("m", kIsNull), Records{1});
    EXPECT_EQ(Where("n", kGreater, "0"), Records{2});
    EXPECT_EQ(Where("n", kIsNull), Records{1});

    F("b").ClearFlags(kNullable, true);
    EXPECT_EQ(Where("n", kEqual, "1"), Records{1});
    EXPECT_EQ(Where("n", kIsNull), Records{});
}

TEST_F(MethodFieldTest, ChangesThatBypassAnUpdateReachTheKeys) {
    AddRow(AddTable("t", {{"flag", kBoolean},
                          {"name", kString},
                          {"text", kText},
                          {"ofFlag", kLong, kTracked, 0, "flag+1"},
                          {"ofName", kLong, kTracked, 0, "length(name)"},
                          {"ofText", kLong, kTracked, 0, "length(text)"}}),
           {"0", "abcd", "abcd"});
    const uint8_t bits[] = {1};
    F<BF_BOOL>("flag").SetColumn(bits);
    EXPECT_EQ(Where("ofFlag", kEqual, "2"), Records{1});
    F<BF_STRING>("name").SetMaxLength(3, true);
    EXPECT_EQ(Where("ofName", kEqual, "3"), Records{1});

    F<BF_TEXT>("text").WriteData(AsBytes("ef"), 4);
    Table("t").UpdateRecord();
    EXPECT_EQ(Where("ofText", kEqual, "6"), Records{1});
}

TEST_F(MethodFieldTest, KeysAreEncipheredLikeTheValuesTheyComeFrom) {
    ENX_BaseObject& table = AddTable("t", {{"a", kVarChar}, {"m", kString, 0, 0, "upper(a)"}});
    table.ChangeEncryption(nullptr, MakeKey("first"));
    AddRow(table, {"confidential"});
    EXPECT_EQ(Where("a", kEqual, "confidential"), Records{1});
    EXPECT_EQ(Where("m", kEqual, "CONFIDENTIAL"), Records{1});
    F<BF_STRING>("a").SetMaxLength(100, true);
    table.ChangeEncryption(MakeKey("first"), MakeKey("second"));
    Db().Close();
    EXPECT_EQ(ReadAllFiles().find("confidential"), std::string::npos);
    EXPECT_EQ(ReadAllFiles().find("CONFIDENTIAL"), std::string::npos);

    Reopen();
    Table("t").SetEncryption(MakeKey("second"));
    EXPECT_EQ(Where("m", kEqual, "CONFIDENTIAL"), Records{1});
}

}  // namespace
}  // namespace quenlo
