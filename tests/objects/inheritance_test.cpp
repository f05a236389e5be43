#include "objects/catalogue/sys_item.h"
#include "objects/objects_test.h"
#include "tables/search/apply_formula.h"

namespace quenlo {
namespace {

using enum FieldType;
using enum DeletionControl;
using testing::ElementsAre;

using Inheritance = ObjectsTest;

TEST_F(Inheritance, AChildHasAPartAtEveryLevel) {
    AddTable("spare", {{"x", kLong}});
    AddRow(AddTable("root", {{"a", kLong}}), {"1"});
    Table("spare").Drop();  // The children's items now come before their parent's.
    AddColumn(AddChild("middle", "root", InheritanceType::kExclusive), {"b", kVarChar});
    AddColumn(AddChild("leaf", "middle", InheritanceType::kExclusive), {"c", kLong});
    EXPECT_EQ(ErrorOf([&] { AddChild("odd", "root", InheritanceType::kShared); }),
              ErrorCode::kWrongChildType);
    AddRow(Table("middle"), {"2", "m"});
    AddRow(Table("leaf"), {"3", "l", "4"});
    AddColumn(Table("leaf"), {"sum", kLong, FieldFlag::kIndexed, 0, "a + c"});
    Table("root").ChangeFieldType(Field("root", "a"), kShort, 0);
    Table("root").SetName("top");
    Db().ChangeEncryption(nullptr, MakeKey("key"));

    Reopen("key");
    EXPECT_EQ(ReadRow(Table("leaf"), 1), (TestRow{"3", "l", "4", "7"}));
    EXPECT_EQ(Column("leaf", "sum"), TestRow{"7"});
    const ConditionNode inherited{
        .children = {}, .field = &Field("leaf", "a"), .comparison = Comparison{.value = "3"}};
    EXPECT_THAT(Members(Table("leaf").SelectByCondition(inherited)), ElementsAre(1));
    Table("top").GoTo(3);
    Field("top", "a").SetValueFromText("5");
    Table("top").UpdateRecord();
    EXPECT_THAT(Find(Table("leaf"), Field("leaf", "sum"), "9"), ElementsAre(1));
    KRT_ApplyFormula(Field("top", "a"), std::make_unique<KRT_ReplaceFormula>(), KRT_BitSet(3, AsBytes("\4")))
        .Run();
    EXPECT_THAT(Find(Table("leaf"), Field("leaf", "sum"), "4"), ElementsAre(1));
    EXPECT_EQ(ErrorOf([&] { Table("top").Drop(); }), ErrorCode::kAssertionFail);
    EXPECT_TRUE(Delete("top", 3));
    EXPECT_EQ(Column("top", "a"), (TestRow{"1", "2"}));
    EXPECT_EQ(Table("middle").GetRecordCount() + Table("leaf").GetRecordCount(), 1U);
}

TEST_F(Inheritance, ASharedChildGoesWithItsParentButNotTheReverse) {
    ENX_BaseObject& parent = AddTable("parent", {{"a", kLong}});
    ENX_BaseObject& child = AddChild("child", "parent", InheritanceType::kShared);
    for (const char* value : {"1", "2", "3"})
        AddRow(child, {value});
    AddPointer(AddTable("guard"), "p", parent, kRestrict);
    AddRow(Table("guard"), {"3"});

    EXPECT_TRUE(Delete("child", 1) && Delete("parent", 2));
    EXPECT_FALSE(Delete("parent", 3));
    EXPECT_EQ(Column("parent", "a"), (TestRow{"1", "3"}));
    EXPECT_THAT(Members(child.GetAllRecords()), ElementsAre(3));
}

TEST_F(Inheritance, AChildsFormulaFollowsAnUpdateAtEitherLevel) {
    AddTable("parent", {{"a", kLong, FieldFlag::kNullable}});
    ENX_BaseObject& child = AddChild("child", "parent", InheritanceType::kShared);
    KRT_BaseField& method =
        AddColumn(child, {"m", kLong, FieldFlag::kIndexed | FieldFlag::kNullable, 0, "a + 1"});
    AddRow(Table("parent"), {"1"});
    AddRow(child, {"2"});

    Table("parent").GoTo(2);
    Field("parent", "a").SetNull();
    Table("parent").UpdateRecord();
    EXPECT_THAT(Members(method.FindNulls()), ElementsAre(1));
    child.GoTo(1);
    Field("child", "a").SetValueFromText("5");
    child.UpdateRecord();
    EXPECT_TRUE(method.FindNulls().IsEmpty());
    EXPECT_THAT(Find(child, method, "6"), ElementsAre(1));
}

TEST_F(Inheritance, EveryRecordOfAnAbstractTableBelongsToAChild) {
    AddRow(AddTable("parent", {{"a", kLong}}), {"1"});
    AddChild("child", "parent", InheritanceType::kExclusive).SaveToCatalogue();
    AddRow(Table("child"), {"2"});
    Db().GetCatalogue().SetPropertyInt(Table("parent").GetCatalogueItem(), CatalogueID::kAbstract, 1);
    Reopen();
    EXPECT_EQ(ErrorOf([&] { Delete("parent", 1); }), ErrorCode::kCorruptedChain);
    EXPECT_TRUE(Delete("parent", 2));
    EXPECT_EQ(Column("parent", "a"), TestRow{"1"});

    Table("child").Drop();
    EXPECT_TRUE(Delete("parent", 1));
    EXPECT_EQ(AddChild("other", "parent", InheritanceType::kShared).GetFieldCount(), 1);
}

// Emptying a level leaves the parts below it, whose pointers the next numbers of that level meet again.
TEST_F(Inheritance, ARefusedPartLeavesNoneAboveIt) {
    for (const char* emptied : {"root", "middle"}) {
        SCOPED_TRACE(emptied);
        Create();
        AddTable("root", {{"a", kLong}});
        AddColumn(AddChild("middle", "root", InheritanceType::kShared), {"b", kLong});
        ENX_BaseObject& leaf = AddChild("leaf", "middle", InheritanceType::kShared);
        AddRow(leaf, {"1", "2"});
        Table(emptied).DeleteAllRecords();

        EXPECT_EQ(ErrorOf([&] { AddRow(leaf, {"3", "4"}); }), ErrorCode::kFieldIsUnique);
        EXPECT_EQ(ErrorOf([&] { leaf.GetRecordTable().AddRecord(true); }), ErrorCode::kFieldIsUnique);
        for (const char* level : {"root", "middle", "leaf"})
            EXPECT_EQ(Table(level).GetRecordCount(), level == std::string_view(emptied) ? 0U : 1U) << level;
    }
}

TEST_F(Inheritance, AChildFollowsItsParentsFieldsAndPointers) {
    AddRow(AddTable("target"), {});
    ENX_BaseObject& parent = AddTable("parent", {{"gone", kLong}, {"a", kLong, FieldFlag::kUnique}});
    ENX_BaseObject& child = AddChild("child", "parent", InheritanceType::kExclusive);
    AddColumn(child, {"own", kLong, FieldFlag::kUnique});
    AddRow(parent, {"0", "1"});
    AddRow(child, {"0", "2", "3"});
    EXPECT_EQ(ErrorOf([&] { AddRow(child, {"0", "4", "3"}); }), ErrorCode::kFieldIsUnique);
    // A text import adds through the record table, which must not leave a part in the parent either.
    EXPECT_EQ(ErrorOf([&] { child.GetRecordTable().AddRecord(true); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(parent.GetRecordCount(), 2U);

    child.DropField(Field("child", "a"));  // Only the table that declares a field can drop it.
    parent.DropField(Field("parent", "gone"));
    AddPointer(parent, "p", Table("target"), kCascade);
    ASSERT_TRUE(Pointer("parent", "p").LinkRecords(2, 1));
    EXPECT_EQ(ReadRow(child, 1), (TestRow{"1", "2", "3"}));
    EXPECT_THAT(Members(Pointer("child", "p").FindLinked(Table("target"), 1)), ElementsAre(1));
    EXPECT_FALSE(child.SortSelection(child.GetAllRecords(), ENX_SortOrder{{&Field("child", "a")}}));

    Reopen();
    EXPECT_TRUE(Delete("target", 1));
    EXPECT_EQ(Table("child").GetRecordCount(), 0U);
    EXPECT_EQ(Column("parent", "a"), TestRow{"1"});
}

}  // namespace
}  // namespace quenlo
