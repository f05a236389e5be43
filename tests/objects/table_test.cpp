#include <map>
#include <random>

#include <gmock/gmock.h>

#include "core/volume/embeded_file.h"
#include "objects/links/bin_relation.h"
#include "objects/links/object_ptr.h"
#include "objects/links/rdb_relation.h"
#include "objects/table/search_set.h"
#include "support/test_database.h"

namespace quenlo {
namespace {

using enum FieldType;
using enum DeletionControl;
using testing::ElementsAre;

class Tables : public TestDatabase {
protected:
    bool Delete(std::string_view table, RecID record) {
        return Table(table).GoTo(record) && Table(table).DeleteRecord();
    }
    F_ObjectPTR& Pointer(std::string_view table, std::string_view name) {
        return dynamic_cast<F_ObjectPTR&>(Field(table, name));
    }
    TestRow Column(std::string_view table, std::string_view name) { return ReadColumn(Field(table, name)); }

    static std::vector<RecID> Find(ENX_BaseObject& table, KRT_BaseField& field, std::string_view text) {
        ENX_SearchSet set;
        set.GetGroup(1)->AddCondition(field, text);
        return Members(table.Search(set).value_or(KRT_BitSet()));
    }
};

TEST_F(Tables, TheCatalogueGrowsAndShrinksWithTheSchema) {
    EXPECT_EQ(Table("SYSITEMDESCRIPTION").GetRecordCount(), 83U);
    EXPECT_EQ(Table("sysItem").GetRecordCount(), 9U);
    ENX_BaseObject& table = AddTable("t", {{"a", kLong}});
    EXPECT_EQ(Table("sysItem").GetRecordCount(), 27U);
    table.Drop();
    EXPECT_EQ(Table("sysItem").GetRecordCount(), 9U);

    Reopen();
    EXPECT_EQ(Db().CreateBaseObject(std::nullopt)->GetName(), "Object 2");
    EXPECT_EQ(Db().GetTimeOut(), UINT32_MAX);
    std::string report;
    EXPECT_TRUE(Db().Diagnose(report, true)) << report;
}

TEST_F(Tables, RecordsSurviveInEveryModeAndByteOrder) {
    for (uint8_t mode = 1; mode <= 8; ++mode) {
        Create(mode, mode % 2 == 0 ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian);
        AddRow(AddTable("t", {{"n", kLong, FieldFlag::kUnique},
                              {"v", kVarChar, FieldFlag::kNullable},
                              {"x", kText},
                              {"m", kLong, 0, 0, "n * 2"}}),
               {"21", std::nullopt, "text"});
        Reopen();
        EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{"21", std::nullopt, "text", "42"})) << int{mode};
        EXPECT_EQ(ErrorOf([&] { Table("t").AddRecord(); }), ErrorCode::kFieldIsUnique);
        EXPECT_EQ(Column("t", "x"), TestRow{"text"});
    }
}

TEST_F(Tables, AColumnAddedAfterADropLandsInTheMiddle) {
    ENX_BaseObject& table = AddTable("t", {{"a", kLong}, {"b", kVarChar, FieldFlag::kIndexed}, {"c", kText}});
    AddRow(table, {"1", "two", "three"});
    table.DropField(Field("t", "a"));
    EXPECT_EQ(table.IndexOfField(AddColumn(table, {"d", kShort})), 1);
    EXPECT_EQ(table.CreateField("recid", kLong), nullptr);
    Reopen();
    EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{"0", "two", "three"}));
    EXPECT_THAT(Find(Table("t"), Field("t", "b"), "two"), ElementsAre(1));
}

TEST_F(Tables, ARetypeIsStoredWholeAndRenewsTheFormulas) {
    ENX_BaseObject& table =
        AddTable("t", {{"a", kDouble}, {"m", kDouble, FieldFlag::kIndexed, 0, "a * 2"}, {"s", kLong}});
    AddRow(table, {"1.25", "7"});
    table.ChangeFieldType(Field("t", "a"), kLong, 0);
    table.ChangeFieldType(Field("t", "s"), kString, 30);
    EXPECT_THAT(Find(table, Field("t", "m"), "2"), ElementsAre(1));
    EXPECT_EQ(ErrorOf([&] { table.ChangeFieldType(Field("t", "s"), kRecID, 0); }),
              ErrorCode::kWrongParameterType);
    Reopen();
    EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{"1", "2", "7"}));

    Table("t").DropField(Field("t", "a"));
    EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{std::nullopt, "7"}));
}

TEST_F(Tables, SortsByRanksAndThenByRecordNumber) {
    ENX_BaseObject& table = AddTable("t", {{"a", kLong}});
    for (const char* value : {"5", "3", "5"})
        AddRow(table, {value});
    const auto sorted = [&](const ENX_SortOrder& order) {
        return Members(*table.SortSelection(table.GetAllRecords(), order));
    };
    EXPECT_THAT(sorted({{&Field("t", "a"), false}}), ElementsAre(1, 3, 2));
    EXPECT_THAT(sorted({{&Field("t", "a"), true}, {&table.GetRecIDField(), false}}), ElementsAre(2, 3, 1));
}

TEST_F(Tables, AReadOnlyDatabaseIgnoresChanges) {
    AddRow(AddTable("t", {{"a", kLong}}), {"1"});
    ReopenReadOnly();
    ENX_BaseObject& table = Table("t");
    EXPECT_EQ(table.CreateField("b", kLong), nullptr);
    EXPECT_EQ(table.ChangeFieldType(Field("t", "a"), kShort, 0), nullptr);
    table.DropField(Field("t", "a"));
    table.SetName("u");
    EXPECT_FALSE(Delete("t", 1));
    EXPECT_THAT(Find(table, Field("t", "a"), "1"), ElementsAre(1));
}

TEST_F(Tables, ARefusalDownACascadeChangesNothing) {
    AddRow(AddTable("a"), {});
    AddPointer(AddTable("b"), "p", Table("a"), kCascade);
    AddPointer(AddTable("c"), "p", Table("b"), kRestrict);
    AddPointer(Table("c"), "q", Table("a"), kSetNull);
    AddRow(Table("b"), {"1"});
    AddRow(Table("c"), {"1", "1"});
    Reopen();
    EXPECT_FALSE(Delete("a", 1));
    EXPECT_EQ(ReadRow(Table("c"), 1), (TestRow{"1", "1"}));
    EXPECT_EQ(Table("b").GetRecordCount(), 1U);

    Pointer("c", "q").SetDeletionControl(kCascade, true);
    EXPECT_TRUE(Delete("a", 1));
    EXPECT_EQ(Table("b").GetRecordCount() + Table("c").GetRecordCount(), 0U);
}

TEST_F(Tables, CyclesAndLongChainsCascadeToTheirEnd) {
    constexpr uint32_t kLength = 3000;
    ENX_BaseObject& ring = AddTable("ring");
    AddPointer(ring, "next", ring, kCascade);
    for (RecID record = 1; record <= kLength; ++record)
        AddRow(ring, {std::to_string(record % kLength + 1)});
    EXPECT_TRUE(Delete("ring", 7));
    EXPECT_EQ(ring.GetRecordCount(), 0U);

    ENX_BaseObject& other = AddTable("other");
    AddPointer(other, "p", ring, kCascade);
    AddPointer(ring, "p", other, kCascade);
    AddRow(ring, {"0", "1"});
    AddRow(other, {"1"});
    ring.DeleteAllRecords();
    EXPECT_EQ(ring.GetRecordCount() + other.GetRecordCount(), 0U);
}

TEST_F(Tables, AUniquePointerIsNeverZeroedTwice) {
    AddPointer(AddTable("b"), "p", AddTable("a"), kSetNull).SetFlags(FieldFlag::kUnique, true);
    for (const char* target : {"1", "2"}) {
        AddRow(Table("a"), {});
        AddRow(Table("b"), {target});
    }
    EXPECT_TRUE(Delete("a", 1));
    EXPECT_EQ(ErrorOf([&] { Delete("a", 2); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(ErrorOf([&] { Table("a").Drop(); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(Table("a").GetRecordCount(), 1U);
    EXPECT_EQ(Column("b", "p"), (TestRow{"0", "2"}));
}

TEST_F(Tables, KeysMatchWholeAndNullMatchesNothing) {
    const std::string stem(300, 'k');
    ENX_BaseObject& keys = AddTable("keys", {{"k", kVarChar, FieldFlag::kNullable, 400}});
    ENX_BaseObject& rows = AddTable("rows", {{"k", kVarChar, 0, 301}, {"n", kLong}});
    AddPointer(rows, "p", keys, kSetNull);
    for (const TestRow& row : {TestRow{"a"}, {stem + "1"}, {std::nullopt}, {stem + "2x"}})
        AddRow(keys, row);
    for (const std::string& key : {stem + "1", std::string(), std::string("a"), stem + "2"})
        AddRow(rows, {key});

    Pointer("rows", "p").RelinkByKeys(Field("keys", "k"), Field("rows", "k"));
    EXPECT_EQ(Column("rows", "p"), (TestRow{"2", "0", "1", "0"}));
    EXPECT_EQ(ErrorOf([&] { Pointer("rows", "p").RelinkByKeys(Field("keys", "k"), Field("rows", "n")); }),
              ErrorCode::kWrongLink);
    EXPECT_THAT(Members(ENX_RdbRelation(Field("rows", "k"), Field("keys", "k")).FindLinked(rows, 3)),
                ElementsAre(1));
}

TEST_F(Tables, AChildHasAPartAtEveryLevel) {
    const auto addChild = [&](std::string_view name, std::string_view parent,
                              InheritanceType kind) -> ENX_BaseObject& {
        ENX_BaseObject& child = ENX_BaseObject::Make(Db(), name, &Table(parent), kind);
        child.InitTables();
        return child;
    };
    AddTable("spare", {{"x", kLong}});
    AddRow(AddTable("root", {{"a", kLong}}), {"1"});
    Table("spare").Drop();  // The children's items now come before their parent's.
    AddColumn(addChild("middle", "root", InheritanceType::kExclusive), {"b", kVarChar});
    AddColumn(addChild("leaf", "middle", InheritanceType::kExclusive), {"c", kLong});
    EXPECT_EQ(ErrorOf([&] { addChild("odd", "root", InheritanceType::kShared); }),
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
    EXPECT_EQ(ErrorOf([&] { Table("top").Drop(); }), ErrorCode::kAssertionFail);
    EXPECT_TRUE(Delete("top", 3));
    EXPECT_EQ(Column("top", "a"), (TestRow{"1", "2"}));
    EXPECT_EQ(Table("middle").GetRecordCount() + Table("leaf").GetRecordCount(), 1U);
}

TEST_F(Tables, AStoredRelationKeepsItsPairsAndItsRules) {
    AddTable("one");
    AddTable("many");
    for (const char* table : {"one", "one", "many", "many"})
        AddRow(Table(table), {});
    auto& relation = static_cast<ENX_BinRelation&>(Db().AddRelation(std::make_unique<ENX_BinRelation>("r")));
    relation.AddBranch(Table("one"), {ENX_Link::kOne, kCascade});
    relation.AddBranch(Table("many"), {ENX_Link::kMany, kRestrict});
    relation.InitStorage();
    EXPECT_TRUE(relation.LinkRecords(1, 1) && relation.LinkRecords(1, 2));
    EXPECT_FALSE(relation.LinkRecords(2, 2));
    relation.SetBranchInfo(1, {ENX_Link::kMany, kSetNull});
    EXPECT_TRUE(relation.LinkRecords(2, 2));
    Table("many").SetName("other");

    Reopen();
    EXPECT_THAT(Members(Table("one").FindLink("r")->FindLinked(Table("other"), 2)), ElementsAre(1, 2));
    EXPECT_FALSE(Delete("other", 1));
    EXPECT_EQ(ErrorOf([&] { Table("one").Drop(); }), ErrorCode::kRelationIsNotEmpty);
    EXPECT_TRUE(Delete("one", 1) && Delete("other", 1));
    Table("one").DeleteAllRecords();
    Table("one").Drop();
    Reopen();
    EXPECT_TRUE(Table("other").GetLinks().IsEmpty());
}

TEST_F(Tables, ASharedChildGoesWithItsParentButNotTheReverse) {
    ENX_BaseObject& parent = AddTable("parent", {{"a", kLong}});
    ENX_BaseObject& child = ENX_BaseObject::Make(Db(), "child", &parent, InheritanceType::kShared);
    child.InitTables();
    for (const char* value : {"1", "2", "3"})
        AddRow(child, {value});
    AddPointer(AddTable("guard"), "p", parent, kRestrict);
    AddRow(Table("guard"), {"3"});

    EXPECT_TRUE(Delete("child", 1) && Delete("parent", 2));
    EXPECT_FALSE(Delete("parent", 3));
    EXPECT_EQ(Column("parent", "a"), (TestRow{"1", "3"}));
    EXPECT_THAT(Members(child.GetAllRecords()), ElementsAre(3));
}

TEST_F(Tables, DeletingASetPassesOverLockedRecordsAndTheirTargets) {
    ENX_BaseObject& table = AddTable("t");
    AddPointer(table, "p", table, kCascade);
    for (const char* target : {"0", "1", "0"})
        AddRow(table, {target});
    table.GetRecordTable().LockRecord(2);
    table.DeleteRecords(table.GetAllRecords());
    EXPECT_THAT(Members(table.GetAllRecords()), ElementsAre(1, 2));
}

TEST_F(Tables, AFailedRenameUndoesTheNewField) {
    ENX_BaseObject& table =
        AddTable("t", {{"gone", kLong}, {"a", kLong, FieldFlag::kNullable}, {"b", kLong}});
    AddRow(table, {"1", "2", "3"});
    table.DropField(Field("t", "gone"));
    const uint32_t items = Table("sysItem").GetRecordCount();
    // Takes the name that the null map of "a" has to move to, after "b" has moved.
    KRT_EmbededFile(Db().GetDataVolume(), 1, MakeKindWord(FileKind::kNullMap, 3)).Create();

    EXPECT_EQ(ErrorOf([&] { table.CreateField("c", kShort); }), ErrorCode::kField);
    EXPECT_EQ(Table("sysItem").GetRecordCount(), items);
    Db().ReindexAll();
    Db().DefragmentAll();
    Reopen();
    EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{"2", "3"}));
}

class RandomRun : public Tables, public testing::WithParamInterface<DeletionControl> {};

TEST_P(RandomRun, FollowsTheModel) {
    AddTable("a");
    AddPointer(AddTable("b", {{"v", kLong, FieldFlag::kIndexed}}), "p", Table("a"), GetParam());
    std::map<RecID, std::pair<uint32_t, RecID>> model;  // The value and the pointer of each record of b.
    std::mt19937 random(7);

    for (int step = 0; step < 600; ++step) {
        ENX_BaseObject& b = Table("b");
        const auto choice = random() % 20;
        const auto record = static_cast<RecID>(random() % 12 + 1);
        const bool targetExists = Table("a").GetRecordTable().RecordExists(record);
        const auto pointsThere = [&](const auto& entry) { return entry.second.second == record; };
        if (choice < 3) {
            AddRow(Table("a"), {});
        } else if (choice < 11 && targetExists) {
            const auto value = static_cast<uint32_t>(random() % 4);
            b.ClearRecordBuffer();
            Field("b", "v").SetValueFromText(std::to_string(value));
            Field("b", "p").Set(record);
            model[b.AddRecord()] = {value, record};
        } else if (choice < 14) {
            ASSERT_EQ(Delete("b", record), model.erase(record) == 1);
        } else if (choice < 16 && targetExists) {
            const bool refused =
                GetParam() == kRestrict && std::any_of(model.begin(), model.end(), pointsThere);
            ASSERT_EQ(Delete("a", record), !refused);
            if (GetParam() == kCascade)
                std::erase_if(model, pointsThere);
            for (auto& entry : model)
                entry.second.second = GetParam() == kSetNull && pointsThere(entry) ? 0 : entry.second.second;
        } else if (choice == 17) {
            const std::string name = "extra" + std::to_string(record % 3);
            if (KRT_BaseField* const extra = b.FindFieldByName(name))
                b.DropField(*extra);
            else
                AddColumn(b, {name, record % 2 == 0 ? kVarChar : kText, FieldFlag::kIndexed});
        } else if (choice == 18) {
            b.ChangeFieldType(Field("b", "v"), std::array{kLong, kString, kVarChar, kDouble}[record % 4], 0);
        } else if (choice == 19) {
            Reopen();
        }

        std::vector<RecID> withValue;
        std::vector<RecID> pointing;
        for (const auto& entry : model) {
            if (entry.second.first == record % 4)
                withValue.push_back(entry.first);
            if (pointsThere(entry))
                pointing.push_back(entry.first);
            ASSERT_TRUE(Table("b").GoTo(entry.first));
            ASSERT_EQ(Field("b", "v").GetValueAsString(), std::to_string(entry.second.first)) << step;
            ASSERT_EQ(Field("b", "p").Get<RecID>(), entry.second.second) << step;
        }
        ASSERT_EQ(Table("b").GetRecordCount(), model.size());
        ASSERT_EQ(Find(Table("b"), Field("b", "v"), std::to_string(record % 4)), withValue) << step;
        ASSERT_EQ(Find(Table("b"), Field("b", "p"), std::to_string(record)), pointing) << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, RandomRun, testing::Values(kSetNull, kCascade, kRestrict));

}  // namespace
}  // namespace quenlo
