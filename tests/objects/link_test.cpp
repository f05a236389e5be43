/*
 * These tests build small tables joined by pointer fields, stored relations or equal values, then
 * delete, relink or drop and check what is left. Records are numbered from 1 in the order they are
 * added, and a pointer is written as the number of its target, with "0" for none. What deleting a
 * target does to the records that point to it depends on the link's deletion control. Several
 * tests reopen the database halfway, so that the links are also checked as read back from the
 * files.
 */
#include <thread>

#include "core/volume/embeded_file.h"
#include "objects/links/bin_relation.h"
#include "objects/links/rdb_relation.h"
#include "objects/objects_test.h"

namespace quenlo {
namespace {

using enum FieldType;
using enum DeletionControl;
using testing::ElementsAre;
using testing::IsEmpty;

class Links : public ObjectsTest {
protected:
    /// A table with a pointer "p" to `target`, and a record for each of `values`.
    ENX_BaseObject& AddPointing(std::string_view name, std::string_view target, DeletionControl control,
                                std::initializer_list<const char*> values) {
        // The table is added before the target is looked up, so a table can name itself as its
        // target.
        ENX_BaseObject& table = AddTable(name);
        AddPointer(table, "p", Table(target), control);
        for (const char* value : values)
            AddRow(table, {value});
        return table;
    }
    ENX_BaseObject& AddTargets(std::string_view name, int count) {
        ENX_BaseObject& table = AddTable(name);
        while (count-- > 0)
            AddRow(table, {});
        return table;
    }
};

TEST_F(Links, ARefusalDownACascadeChangesNothing) {
    AddRow(AddTable("a"), {});
    AddPointer(AddTable("b"), "p", Table("a"), kCascade);
    AddPointer(AddTable("c"), "p", Table("b"), kRestrict);
    // Deleting "a" 1 would zero this pointer and also take "b" 1, which "c" restricts. The refusal
    // is found one step further down, and by then "q" must not have been zeroed.
    AddPointer(Table("c"), "q", Table("a"), kSetNull);
    AddRow(Table("b"), {"1"});
    AddRow(Table("c"), {"1", "1"});
    Reopen();
    EXPECT_FALSE(Delete("a", 1));
    EXPECT_EQ(ReadRow(Table("c"), 1), (TestRow{"1", "1"}));
    EXPECT_EQ(Table("b").GetRecordCount(), 1U);

    // Now "c" 1 goes along with "a" 1 through "q", so its restriction on "b" no longer holds
    // anything back.
    Pointer("c", "q").SetDeletionControl(kCascade, true);
    EXPECT_TRUE(Delete("a", 1));
    EXPECT_EQ(Table("b").GetRecordCount() + Table("c").GetRecordCount(), 0U);
}

TEST_F(Links, CyclesAndLongChainsCascadeToTheirEnd) {
    constexpr uint32_t kLength = 3000;
    ENX_BaseObject& ring = AddTable("ring");
    AddPointer(ring, "next", ring, kCascade);
    // Each record points to the next, and the last, 3000 % 3000 + 1 = 1, back to the first. A
    // deletion that starts at 7 has to go round the whole ring and stop when it meets itself.
    for (RecID record = 1; record <= kLength; ++record)
        AddRow(ring, {std::to_string(record % kLength + 1)});
    EXPECT_TRUE(Delete("ring", 7));
    EXPECT_EQ(ring.GetRecordCount(), 0U);

    ENX_BaseObject& other = AddTable("other");
    AddPointer(other, "p", ring, kCascade);
    AddPointer(ring, "p", other, kCascade);
    // This points to a record of "other" that is added only on the next line, which closes a cycle
    // through two tables.
    AddRow(ring, {"0", "1"});
    AddRow(other, {"1"});
    ring.DeleteAllRecords();
    EXPECT_EQ(ring.GetRecordCount() + other.GetRecordCount(), 0U);
}

TEST_F(Links, AUniquePointerIsNeverZeroedTwice) {
    AddPointer(AddTable("b"), "p", AddTable("a"), kSetNull).SetFlags(FieldFlag::kUnique, true);
    for (const char* target : {"1", "2"}) {
        AddRow(Table("a"), {});
        AddRow(Table("b"), {target});
    }
    EXPECT_TRUE(Delete("a", 1));
    // "b" 1 already has 0, so zeroing "b" 2 as well would put the same value twice in a unique
    // field. Dropping "a" would do the same, and both must leave the tables as they are.
    EXPECT_EQ(ErrorOf([&] { Delete("a", 2); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(ErrorOf([&] { Table("a").Drop(); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(Table("a").GetRecordCount(), 1U);
    EXPECT_EQ(Column("b", "p"), (TestRow{"0", "2"}));
}

TEST_F(Links, ZeroedPointersMakeNoDuplicateInAMethodField) {
    AddTargets("a", 1);
    AddPointing("first", "a", kSetNull, {"1"});
    AddPointing("b", "a", kSetNull, {"0", "1"});
    // The pointer itself is not unique, but the field computed from it is: the keys are 10 and 11,
    // and zeroing the second pointer would make both 10. "first" must keep its 1, though nothing
    // is wrong with its own change.
    AddColumn(Table("b"), {"key", kLong, FieldFlag::kUnique, 0, "p + 10"});
    EXPECT_EQ(ErrorOf([&] { Delete("a", 1); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(Column("first", "p"), TestRow{"1"});
    EXPECT_EQ(Column("b", "key"), (TestRow{"10", "11"}));
}

TEST_F(Links, DeletingASetPassesOverLockedRecordsAndTheirTargets) {
    ENX_BaseObject& table = AddTable("t");
    AddPointer(table, "p", table, kCascade);
    for (const char* target : {"0", "1", "0"})
        AddRow(table, {target});
    // Record 2 is locked and points to record 1 with a cascade. Deleting 1 would take 2 along, so
    // both stay and only 3 goes.
    table.GetRecordTable().LockRecord(2);
    table.DeleteRecords(table.GetAllRecords());
    EXPECT_THAT(Members(table.GetAllRecords()), ElementsAre(1, 2));
}

TEST_F(Links, KeysMatchWholeAndNullMatchesNothing) {
    // The long keys differ only after 300 characters, so a comparison that stops early would match
    // the wrong ones.
    const std::string stem(300, 'k');
    ENX_BaseObject& keys = AddTable("keys", {{"k", kVarChar, FieldFlag::kNullable, 400}});
    ENX_BaseObject& rows = AddTable("rows", {{"k", kVarChar, 0, 301}, {"n", kLong}});
    AddPointer(rows, "p", keys, kSetNull);
    for (const TestRow& row : {TestRow{"a"}, {stem + "1"}, {std::nullopt}, {stem + "2x"}})
        AddRow(keys, row);
    for (const std::string& key : {stem + "1", std::string(), std::string("a"), stem + "2"})
        AddRow(rows, {key});

    Pointer("rows", "p").RelinkByKeys(Field("keys", "k"), Field("rows", "k"));
    // The empty key of row 2 does not match the null one, and row 4's key is only the beginning of
    // a longer key, so both pointers become 0.
    EXPECT_EQ(Column("rows", "p"), (TestRow{"2", "0", "1", "0"}));
    EXPECT_EQ(ErrorOf([&] { Pointer("rows", "p").RelinkByKeys(Field("keys", "k"), Field("rows", "n")); }),
              ErrorCode::kWrongLink);
    EXPECT_THAT(Members(ENX_RdbRelation(Field("rows", "k"), Field("keys", "k")).FindLinked(rows, 3)),
                ElementsAre(1));
}

TEST_F(Links, AStoredRelationKeepsItsPairsAndItsRules) {
    AddTable("one");
    AddTable("many");
    for (const char* table : {"one", "one", "many", "many"})
        AddRow(Table(table), {});
    auto& relation = static_cast<ENX_BinRelation&>(Db().AddRelation(std::make_unique<ENX_BinRelation>("r")));
    relation.AddBranch(Table("one"), {ENX_Link::kOne, kCascade});
    relation.AddBranch(Table("many"), {ENX_Link::kMany, kRestrict});
    relation.InitStorage();
    EXPECT_TRUE(relation.LinkRecords(1, 1) && relation.LinkRecords(1, 2));
    // Record 2 of "many" already has a partner in "one", and that branch allows just one.
    EXPECT_FALSE(relation.LinkRecords(2, 2));
    // Branches count from 1, so this is "one". With kMany there, the pair refused above is
    // accepted.
    relation.SetBranchInfo(1, {ENX_Link::kMany, kSetNull});
    EXPECT_TRUE(relation.LinkRecords(2, 2));
    Table("many").SetName("other");

    Reopen();
    EXPECT_THAT(Members(Table("one").FindLink("r")->FindLinked(Table("other"), 2)), ElementsAre(1, 2));
    EXPECT_FALSE(Delete("other", 1));
    EXPECT_EQ(ErrorOf([&] { Table("one").Drop(); }), ErrorCode::kRelationIsNotEmpty);
    // The order matters. "one" 1 goes first and takes its pairs with it, which frees "other" 1
    // from its restriction.
    EXPECT_TRUE(Delete("one", 1) && Delete("other", 1));
    Table("one").DeleteAllRecords();
    Table("one").Drop();
    Reopen();
    EXPECT_TRUE(Table("other").GetLinks().IsEmpty());
}

TEST_F(Links, SetNullLeavesNoPointerBehindInALockedRecord) {
    AddTargets("a", 3);
    ENX_ObjectTable& pointing = AddPointing("b", "a", kSetNull, {"1", "2", "3"}).GetRecordTable();
    pointing.LockRecord(1);
    // The lock is taken on another thread and stays after that thread has ended. It belongs to
    // someone else, unlike the lock on record 1, which does not stop this thread's own deletion.
    std::thread([&] { pointing.LockRecord(2); }).join();

    EXPECT_TRUE(Delete("a", 1));
    EXPECT_FALSE(Delete("a", 2));
    EXPECT_FALSE(Delete("b", 2));
    EXPECT_EQ(Column("b", "p"), (TestRow{"0", "2", "3"}));
    // Deleting all records zeroes the pointers even in the locked ones; otherwise they would point
    // to records that are gone.
    Table("a").DeleteAllRecords();
    EXPECT_EQ(Column("b", "p"), (TestRow{"0", "0", "0"}));
}

TEST_F(Links, ADeletionLeavesThePendingValuesOfOtherTablesAlone) {
    AddTargets("a", 2);
    ENX_BaseObject& b = AddPointing("b", "a", kSetNull, {"1", "2"});
    // The value waits in the field for the next AddRecord. Deleting "a" 1 writes to "b" 1 in
    // between and must not use up or replace the 9.
    Field("b", "p").Set(RecID{9});
    EXPECT_TRUE(Delete("a", 1));
    EXPECT_EQ(b.AddRecord(), 3U);
    b.GoTo(2);
    EXPECT_TRUE(Delete("a", 2));
    // Record 2 is the current one here, so the field has to show the zero that the deletion wrote
    // to it.
    EXPECT_EQ(Field("b", "p").Get<RecID>(), 0U);
    EXPECT_EQ(Column("b", "p"), (TestRow{"0", "0", "9"}));
}

TEST_F(Links, DeletingAllRecordsFollowsEachControlAndAsksNone) {
    AddTargets("a", 2);
    AddPointing("nulled", "a", kSetNull, {"1", "2"});
    AddPointing("kept", "a", kRestrict, {"1", "2"});
    AddPointing("some", "a", kCascade, {"1", "0"});
    AddPointing("all", "a", kCascade, {"1", "2"});
    Table("a").DeleteAllRecords();
    EXPECT_EQ(Column("nulled", "p"), (TestRow{"0", "0"}));
    // Deleting all records does not ask kRestrict, so these pointers keep the numbers of deleted
    // records.
    EXPECT_EQ(Column("kept", "p"), (TestRow{"1", "2"}));
    EXPECT_EQ(Column("some", "p"), TestRow{"0"});
    EXPECT_THAT(Column("all", "p"), IsEmpty());
}

TEST_F(Links, DeletingAllRecordsFindsAUniquePointerAtAnyDepthFirst) {
    for (const char* third : {"1", "0"}) {  // The cascade empties b, or takes a part of it.
        Create();
        AddTargets("a", 1);
        AddPointing("first", "a", kSetNull, {"1"});
        AddPointing("b", "a", kCascade, {"1", "1", third});
        // The cascade deletes "b" 1 and 2, which would zero both pointers in "c", two links away
        // from "a". The unique field has to be found before "first" is zeroed.
        AddPointing("c", "b", kSetNull, {"1", "2"});
        Pointer("c", "p").SetFlags(FieldFlag::kUnique, true);
        EXPECT_EQ(ErrorOf([&] { Table("a").DeleteAllRecords(); }), ErrorCode::kFieldIsUnique);
        EXPECT_EQ(Column("first", "p"), TestRow{"1"});
        EXPECT_EQ(Table("b").GetRecordCount(), 3U);
    }
}

TEST_F(Links, ANewTargetZeroesThePointersAndSettingsAreStored) {
    AddTargets("a", 1);
    AddTargets("other", 1);
    AddPointing("b", "a", kRestrict, {"1"});
    Pointer("b", "p").SetTarget(&Table("other"), true);
    EXPECT_EQ(Column("b", "p"), TestRow{"0"});
    EXPECT_TRUE(Pointer("b", "p").LinkRecords(1, 1));
    // Both tables have only a record 1, so a pair with a 2 in it cannot be linked.
    EXPECT_FALSE(Pointer("b", "p").LinkRecords(2, 1));
    Pointer("b", "p").SetName("q", true);

    Reopen();
    // The pointer left "a" for "other", so its kRestrict now holds there and no longer here.
    EXPECT_TRUE(Delete("a", 1));
    EXPECT_FALSE(Delete("other", 1));
    // Dropping the table is not stopped by the kRestrict that has just refused to delete its
    // record. The pointer field stays, without a target.
    Table("other").Drop();
    Reopen();
    EXPECT_EQ(Pointer("b", "q").GetTarget(), nullptr);
    EXPECT_EQ(Column("b", "q"), TestRow{"0"});
    Table("b").Drop();  // The item of its link stays, and is passed over.
    Reopen();
    EXPECT_TRUE(Table("a").GetLinks().IsEmpty());
}

TEST_F(Links, ASelfLinkIsWalkedBothWaysAndNeverRestricts) {
    ENX_BaseObject& staff = AddPointing("staff", "staff", kRestrict, {"0", "1", "2", "2"});
    AddPointing("other", "staff", kSetNull, {});
    F_ObjectPTR& boss = Pointer("staff", "p");
    KRT_ArraySet partners;
    // Side 1 goes from a record to its target, here from 2 to 1. Side 2 goes back to the records
    // that point to it, 3 and 4, and the set is filled anew by each call.
    boss.FindLinked(1, 2, partners);
    EXPECT_THAT(Members(partners), ElementsAre(1));
    boss.FindLinked(2, 2, partners);
    EXPECT_THAT(Members(partners), ElementsAre(3, 4));
    // The link has both its ends in "staff" but counts once, and the pointer from "other" is not
    // counted.
    EXPECT_EQ(staff.CountLinksWith(staff), 1U);
    EXPECT_EQ(staff.GetLinkWith(staff, 2), nullptr);
    EXPECT_TRUE(Delete("staff", 2));
}

TEST_F(Links, ALinkBelongsToTheDatabaseOfItsTable) {
    {
        ENX_DataBase other;
        // This second database is made while the fixture's own is still open. The table below must
        // go to the fixture's, so the catalogue of this one keeps its 9 items.
        other.Create(mDir.Path("other"), 4096, 1, 0);
        AddPointing("t", "t", kCascade, {});
        EXPECT_EQ(other.FindBaseObject("sysItem")->GetRecordCount(), 9U);
    }
    Reopen();
    EXPECT_EQ(Pointer("t", "p").GetTarget(), &Table("t"));
}

TEST_F(Links, ValuesJoinAcrossAlikeTypesAndFormulas) {
    const auto addTable = [&](std::string_view name, std::initializer_list<TestRow> rows) {
        AddTable(name, {{"n", kLong, FieldFlag::kNullable},
                        {"b", kBoolean},
                        {"s", kString, 0, 2},
                        {"m", kVarChar, 0, 9, "CONCAT(s, 'x')"}});
        for (const TestRow& row : rows)
            AddRow(Table(name), row);
    };
    addTable("l", {{"2", "1", "ax"}, {std::nullopt, "0", "b"}, {"0", "0", "bx"}});
    addTable("r", {{"0", "1", "a"}, {"2", "1", "bx"}});
    const auto join = [&](std::string_view left, std::string_view right) {
        ENX_RdbRelation relation(Field("l", left), Field("r", right));
        std::string pairs;
        for (RecID record = 1; record <= 3; ++record) {
            // A pair is printed as a two-digit number, the left record first: 12 is record 1 of
            // "l" with record 2 of "r".
            for (const RecID partner : relation.FindLinked(Table("l"), record))
                pairs += std::to_string(10 * record + partner) + " ";
        }
        return pairs;
    };
    // Null matches nothing, but 0 is a value like any other, so record 3 finds the 0 in "r".
    // Against RecID it finds none, since records begin at 1.
    EXPECT_EQ(join("n", "n"), "12 31 ");
    EXPECT_EQ(join("n", "RecID"), "12 ");
    EXPECT_EQ(join("RecID", "RecID"), "11 22 ");
    EXPECT_EQ(join("b", "b"), "11 12 ");
    // "ax" in "l" 1 equals the formula's "a" + "x" in "r" 1, so a stored string can be joined with
    // a computed one.
    EXPECT_EQ(join("s", "m"), "11 ");
    EXPECT_EQ(join("m", "s"), "22 ");  // Not 32: "bxx" does not fit, and is not cut.
}

TEST_F(Links, ALostIndexOfARelationIsFilledFromTheOther) {
    ENX_Relation& relation = Db().AddRelation(std::make_unique<ENX_BinRelation>("r"));
    relation.AddBranch(AddTargets("a", 2), {ENX_Link::kMany, kCascade});
    // A relation with a single branch has nothing to link to yet. A third branch is refused below,
    // and the storage is set up only once both are there.
    EXPECT_FALSE(relation.LinkRecords(1, 1));
    relation.AddBranch(AddTargets("b", 3), {});
    EXPECT_EQ(ErrorOf([&] { relation.AddBranch(Table("a"), {}); }), ErrorCode::kAssertionFail);
    static_cast<ENX_BinRelation&>(relation).InitStorage();
    EXPECT_TRUE(relation.LinkRecords(2, 1) && relation.LinkRecords(2, 3) && relation.LinkRecords(1, 3));
    EXPECT_FALSE(relation.LinkRecords(2, 3));
    Db().SaveToCatalogue();
    Db().ChangeEncryption(nullptr, MakeKey("key"));
    Db().Close();
    {
        KRT_DataFile volume(VolumePath(Path(), VolumeRole::kIndex));
        volume.Open();
        KRT_EmbededFile index(volume, 1, MakeKindWord(FileKind::kIndex, 12));
        // Without this check the test could pass without an index ever having been lost.
        ASSERT_TRUE(index.Exists());
        index.Delete();
        volume.Close();
    }
    Reopen("key");
    // The partners 1 and 3 are found only if the lost index was filled again. The cascade takes
    // both, and with "b" 3 goes the pair it had with "a" 1.
    EXPECT_TRUE(Delete("a", 2));
    EXPECT_THAT(Members(Table("b").GetAllRecords()), ElementsAre(2));
    EXPECT_EQ(Table("a").FindLink("r")->CountLinked(Table("a"), 1), 0U);
}

}  // namespace
}  // namespace quenlo
