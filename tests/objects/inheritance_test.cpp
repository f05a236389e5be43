#include <algorithm>
#include <functional>
#include <iostream>

#include "objects/catalogue/sys_item.h"
#include "objects/objects_test.h"
#include "support/write_walk.h"
#include "tables/search/apply_formula.h"

namespace quenlo {
namespace {

using enum FieldType;
using enum DeletionControl;
using testing::ElementsAre;

class Inheritance : public ObjectsTest {
protected:
    /// The walk of an emptying of the table "root": each position's database is opened and read by
    /// `describe`, then closed.
    WalkSteps EmptyingOfRoot(std::function<std::string()> describe) {
        const auto open = [this](const std::string& path) { Db().Open(path); };
        return {
            .begin = open,
            .operation = [this] { Table("root").DeleteAllRecords(); },
            .end = [this] { Db().Close(); },
            .inspect =
                [this, open, describe](const std::string& path) {
                    open(path);
                    std::string contents = describe();
                    Db().Close();
                    return contents;
                },
        };
    }
};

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

// Emptying a level leaves the parts below it. Their records are read as damaged, DIAGNOSE names them, and no
// new part above, whether of a plain add to that level or of a child's add, is taken for theirs.
TEST_F(Inheritance, EmptyingALevelLeavesThePartsBelowItUnadopted) {
    struct Case {
        const char* emptied;
        const char* column;  // A VarChar of the emptied level, whose values lie in pages.
        TestRow firstAdd, secondAdd, emptiedColumn;
    };
    const Case cases[] = {
        {"root", "v", {"7", "x"}, {"8", "y"}, {"x", "y", "w"}},
        {"middle", "b", {"7", "x", "70"}, {"8", "y", "80"}, {"70", "80", "20"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.emptied);
        Create();
        AddTable("root", {{"a", kLong}, {"v", kVarChar}});
        AddColumn(AddChild("middle", "root", InheritanceType::kExclusive), {"b", kVarChar});
        AddColumn(AddChild("leaf", "middle", InheritanceType::kExclusive), {"c", kLong});
        AddColumn(Table("leaf"), {"sum", kLong, FieldFlag::kIndexed, 0, "a + c"});
        AddRow(Table("leaf"), {"1", "p", "2", "3"});
        AddRow(Table("leaf"), {"4", "q", "5", "6"});
        Table(test.emptied).DeleteAllRecords();
        Reopen();

        ENX_BaseObject& leaf = Table("leaf");
        AddRow(Table(test.emptied), test.firstAdd);
        AddRow(Table(test.emptied), test.secondAdd);
        EXPECT_EQ(AddRow(leaf, {"10", "w", "20", "30"}), 3U);
        EXPECT_EQ(Column(test.emptied, test.column), test.emptiedColumn);
        for (const RecID lost : {1U, 2U}) {
            EXPECT_EQ(ErrorOf([&] { ReadRow(leaf, lost); }), ErrorCode::kCorruptedChain) << lost;
            // Current, but without the values of a record that is gone.
            EXPECT_EQ(leaf.GetCurrentRecord(), lost);
            EXPECT_EQ(Field("leaf", "a").GetValueAsString(), std::nullopt);
            Field("leaf", "a").SetValueFromText("9");
            EXPECT_EQ(ErrorOf([&] { leaf.UpdateRecord(); }), ErrorCode::kCorruptedChain);
        }
        EXPECT_EQ(ReadRow(leaf, 3), (TestRow{"10", "w", "20", "30", "40"}));
        EXPECT_THAT(Find(leaf, Field("leaf", "sum"), "40"), ElementsAre(3));

        std::string report;
        EXPECT_FALSE(leaf.Diagnose(report, true));
        EXPECT_THAT(report,
                    testing::HasSubstr("Problems found.\n\n(!) 2 records have lost the part that they "
                                       "inherit from \"" +
                                       std::string(test.emptied) + "\"\n\n-----> Field"));
        EXPECT_TRUE(Table(test.emptied).Diagnose(report, false));

        // The way back: the damaged records can be deleted.
        leaf.DeleteRecords(KRT_BitSet(2, AsBytes("\3")));
        EXPECT_THAT(Members(leaf.GetAllRecords()), ElementsAre(3));
        // Their keys of `sum` were computed from the parts that are gone.
        for (const char* sum : {"4", "10"})
            EXPECT_THAT(Find(leaf, Field("leaf", "sum"), sum), ElementsAre()) << sum;
        EXPECT_THAT(Find(leaf, Field("leaf", "sum"), "40"), ElementsAre(3));
        for (const char* level : {"root", "middle", "leaf"})
            EXPECT_TRUE(Table(level).Diagnose(report, false)) << level;
    }
}

// A number past the parts that the children kept leaves gaps, for which the paged values get their slots. A
// crash may leave the tails by which an add had grown the values, as after any add: no record reads them, but
// DIAGNOSE reports them.
TEST_F(Inheritance, AFailedWriteLeavesTheAddPastTheChildrensPartsWholeOrUndone) {
    AddTable("root", {{"a", kLong, FieldFlag::kIndexed}, {"v", kVarChar, FieldFlag::kIndexed}, {"x", kText}});
    ENX_BaseObject& leaf = AddChild("leaf", "root", InheritanceType::kShared);
    AddColumn(leaf, {"c", kLong});
    for (int record = 1; record <= 30; ++record)
        AddRow(leaf, {std::to_string(record), "v" + std::to_string(record), std::string(300, 'x'), "0"});
    Table("root").DeleteAllRecords();
    Db().Close();

    // The description of a table stops at the first record that gives an error, as all of the leaf's do.
    const auto describeLeaf = [&] {
        std::string text;
        ENX_BaseObject& table = Table("leaf");
        table.GetAllRecords().ForEach([&](RecID record) {
            text += std::to_string(record) + ": error " +
                    std::to_string(static_cast<int>(ErrorOf([&] { table.GoTo(record); })));
            for (KRT_BaseField* const field : table.GetFields())
                text += " " + field->GetValueAsString().value_or("NULL");
            text += '\n';
        });
        return text;
    };
    bool withReport = true;
    const auto open = [&](const std::string& path) { Db().Open(path); };
    const WalkSteps steps = {
        .begin = open,
        .operation =
            [&] {
                EXPECT_EQ(AddRow(Table("root"), {"31", "new", std::string(300, 'y')}), 31U);
            },
        .end = [&] { Db().Close(); },
        .inspect =
            [&](const std::string& path) {
                open(path);
                std::string contents = DescribeContents(Db());
                if (const size_t report = contents.find("DIAGNOSE:");
                    !withReport && report != std::string::npos)
                    contents.erase(report);
                contents += describeLeaf();
                Db().Close();
                return contents;
            },
    };
    const WalkResult once = WalkWrites(mDir.Path(), "test", steps, WriteFailure::kOnce);
    EXPECT_GT(once.writes, 0U);
    EXPECT_TRUE(once.losses.empty()) << Describe(once);
    const WalkResult crash = WalkWrites(mDir.Path(), "test", steps, WriteFailure::kUntilClose);
    EXPECT_TRUE(crash.unopenable.empty()) << Describe(crash);
    std::cout << "add past the children's parts, failing until Close: " << Describe(crash);
    withReport = false;
    const WalkResult records = WalkWrites(mDir.Path(), "test", steps, WriteFailure::kUntilClose);
    EXPECT_TRUE(records.losses.empty()) << Describe(records);
}

// Emptying a parent takes away the keys that its children's method fields computed from it: whatever write
// fails, the index of such a field answers by the values that its records read.
TEST_F(Inheritance, AFailedWriteLeavesNoMethodKeyComputedFromAnEmptiedParent) {
    AddTable("root", {{"a", kLong}, {"v", kVarChar}});
    ENX_BaseObject& leaf = AddChild("leaf", "root", InheritanceType::kExclusive);
    AddColumn(leaf, {"c", kLong});
    AddColumn(leaf, {"sum", kLong, FieldFlag::kIndexed, 0, "a + c"});
    for (int record = 1; record <= 20; ++record)
        AddRow(leaf, {std::to_string(record * 100), "v" + std::to_string(record), std::to_string(record)});
    Db().Close();

    // Each record by the value that it reads for `sum`, and whether a search of that value finds it.
    const auto describeSums = [&] {
        std::string text;
        ENX_BaseObject& table = Table("leaf");
        KRT_BaseField& sum = Field("leaf", "sum");
        table.GetAllRecords().ForEach([&](RecID record) {
            ErrorOf([&] { table.GoTo(record); });
            const std::string value = sum.GetValueAsString().value_or("NULL");
            const std::vector<RecID> found = Find(table, sum, value);
            text += std::to_string(record) + ": " + value +
                    (std::find(found.begin(), found.end(), record) != found.end() ? " found\n" : " missed\n");
        });
        return text + std::to_string(Find(table, sum, "10100").size()) + " found by a gone part\n";
    };
    const WalkSteps steps = EmptyingOfRoot([&] { return DescribeContents(Db()) + describeSums(); });
    for (const WriteFailure failure : {WriteFailure::kOnce, WriteFailure::kUntilClose}) {
        const WalkResult result = WalkWrites(mDir.Path(), "test", steps, failure);
        EXPECT_GT(result.writes, 0U);
        EXPECT_TRUE(result.losses.empty()) << Describe(result);
    }
    Db().Open(Path());
    Table("root").DeleteAllRecords();
    const std::string sums = describeSums();
    EXPECT_THAT(sums, testing::HasSubstr("20: 20 found\n0 found by a gone part\n"));
    EXPECT_THAT(sums, testing::Not(testing::HasSubstr("missed")));
}

// An emptying of a parent that stops once its empty header is stored leaves the old map's bits past it. An
// add to the parent takes a number past the parts that the children kept, and the numbers that it passes
// over are no records, whatever those bits say.
TEST_F(Inheritance, AnAddPastTheChildrensPartsAfterAStoppedEmptyingBringsNoRecordBack) {
    AddTable("root", {{"a", kLong}});
    ENX_BaseObject& leaf = AddChild("leaf", "root", InheritanceType::kExclusive);
    AddColumn(leaf, {"c", kLong});
    for (int record = 1; record <= 20; ++record)
        AddRow(leaf, {std::to_string(record), "0"});
    Db().Close();

    const WalkSteps steps = EmptyingOfRoot([&] {
        std::string contents = "added " + std::to_string(AddRow(Table("root"), {"99"})) + ":";
        for (const std::optional<std::string>& value : Column("root", "a"))
            contents += " " + value.value_or("NULL");
        return contents + "\n";
    });
    const WalkResult result = WalkWrites(mDir.Path(), "test", steps, WriteFailure::kUntilClose);
    EXPECT_GT(result.writes, 0U);
    EXPECT_TRUE(result.losses.empty()) << Describe(result);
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
    // The pointer comes after "a", though it takes the catalogue item that "gone" left.
    EXPECT_EQ(ReadRow(child, 1), (TestRow{"2", "1", "3"}));
    EXPECT_THAT(Members(Pointer("child", "p").FindLinked(Table("target"), 1)), ElementsAre(1));
    EXPECT_FALSE(child.SortSelection(child.GetAllRecords(), ENX_SortOrder{{&Field("child", "a")}}));

    Reopen();
    EXPECT_TRUE(Delete("target", 1));
    EXPECT_EQ(Table("child").GetRecordCount(), 0U);
    EXPECT_EQ(Column("parent", "a"), TestRow{"1"});
}

}  // namespace
}  // namespace quenlo
