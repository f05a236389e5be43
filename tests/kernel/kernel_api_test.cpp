// The kernel's operations that no host member reaches, and what takes a failing or counting disk to show.

#include <gtest/gtest.h>

#include "core/base/scope_guard.h"
#include "core/io/cache.h"
#include "kernel/cursor/cursor.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/object_ptr.h"
#include "kernel/fields/string_fields.h"
#include "kernel/kernel_test.h"
#include "kernel/table/base_object.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/errors.h"
#include "support/test_database.h"
#include "tables/search/apply_formula.h"
#include "tables/search/use_formula.h"

namespace quenlo {
namespace {

using Records = std::vector<RecID>;

/// Adds up the values of a Long field.
class Sum final : public KRT_ConstFormula {
public:
    // The formula is handed over as a unique_ptr, so the sum goes into a variable of the caller,
    // which must outlive the call of Run.
    explicit Sum(int32_t& total) : mTotal(total) {}
    // Takes the value as an int32_t and does not look at the null flag, so it fits only a field
    // that passes four bytes for each record.
    void Visit(RecID /*record*/, Bytes value, bool /*isNull*/) override {
        mTotal += Load<int32_t>(value.data());
    }

private:
    int32_t& mTotal;
};

/// Three parents with the ranks 30, 10 and 20, and two children that point nowhere.
class KernelApi : public KernelTest {
protected:
    // The base class must run first, since it creates `db`. Tables and fields are added to the
    // open database, and the tests then share them through the pointers below.
    void SetUp() override {
        KernelTest::SetUp();
        parents = db->CreateBaseObject("parents");
        rank = parents->CreateField<QNK_Long>("rank");
        children = db->CreateBaseObject("children");
        const FieldOptions pointer = {.target = parents, .deletionControl = DeletionControl::kRestrict};
        parent = children->CreateField<QNK_ObjectPtr>("parent", pointer);
        // The order of the values fixes the record numbers that the tests expect: record 1 has
        // rank 30, record 2 has rank 10 and record 3 has rank 20.
        for (const int32_t value : {30, 10, 20}) {
            rank->SetValue(value);
            parents->AddRecord();
        }
        children->AddRecord();
        children->AddRecord();
    }

    // The tests go on using these after `db->Close()`. The objects stay, and go when TearDown
    // deletes the database.
    QNK_BaseObject* parents = nullptr;
    QNK_BaseObject* children = nullptr;
    QNK_Long* rank = nullptr;
    QNK_ObjectPtr* parent = nullptr;
};

TEST_F(KernelApi, FindsSortsAndAppliesFormulas) {
    // The records found are 1 (rank 30) and 3 (rank 20). Record 2 is not among them, though its
    // rank 10 stands in the first group too.
    const QNK_SearchTree tree = {{{rank, "10"}, {rank, "30"}}, {{rank, "20"}}};
    const KRT_BitSet found = parents->Find(tree).value();
    EXPECT_EQ(Members(found), (Records{1, 3}));
    // With `false` the order is descending: the ranks 30, 20, 10 belong to the records 1, 3, 2.
    EXPECT_EQ(Members(parents->Sort(*parents->SelectAll(), *rank, false).value()), (Records{1, 3, 2}));
    // Sorting nothing gives no selection at all, not an empty one.
    EXPECT_FALSE(parents->Sort(*parents->MakeEmptySelection(), *rank, true));

    int32_t total = 0;
    // The formula visits just the records in `found`, so the sum is 30 + 20 = 50, without the 10
    // of record 2.
    rank->NewUseFormula(std::make_unique<Sum>(total), found, "Adding")->Run();
    EXPECT_EQ(total, 50);
    // A replace formula made without arguments writes zero. Record 2 lies outside `found` and
    // keeps its 10, so the search for zero finds 1 and 3.
    rank->NewApplyFormula(std::make_unique<KRT_ReplaceFormula>(), found, "Zeroing")->Run();
    const int32_t zero = 0;
    EXPECT_EQ(Members(rank->FindValue(&zero).value()), (Records{1, 3}));

    db->Close();
    // On a closed database the searches return an empty optional instead of throwing, and the
    // pointers to table and field can still be called.
    EXPECT_FALSE(parents->Find(tree));
    EXPECT_FALSE(rank->FindValue(&zero));
}

TEST_F(KernelApi, APointerAnswersAsALink) {
    // The first argument is the record that holds the pointer, the second the record it points to:
    // here children 1 and 2 both point to parent 3.
    EXPECT_TRUE(parent->LinkRecord(1, 3));
    EXPECT_TRUE(parent->LinkRecord(2, 3));
    // The same link is asked from either end. From parent 3 two children are counted; from the
    // children, the parent that they share is found once.
    EXPECT_EQ(parent->CountLinked(*parents, 3, *children), 2U);
    EXPECT_EQ(Members(parent->FindAllLinked(*children, *parents).value()), Records{3});
    // CanDeleteRecords is asked with record 3 as the current one. Two children still point to it,
    // so the pointer's kRestrict forbids the delete.
    parents->GoToRecID(3);
    EXPECT_FALSE(parent->CanDeleteRecords(*parents));
    parent->UnlinkRecord(1, 3);
    EXPECT_EQ(Members(parent->FindLinked(*parents, 3, *children).value()), Records{2});

    // Branch 1 is the side of the children, branch 2 that of the parents. Once branch 1 is unique
    // a parent takes one child only, and child 2 still points to parent 3, so child 1 can no
    // longer be linked to it.
    parent->SetBranchUnique(1, true);
    EXPECT_TRUE(parent->GetBranchInfo(1).unique);
    EXPECT_EQ(parent->GetBranchInfo(2).control, DeletionControl::kRestrict);
    EXPECT_FALSE(parent->LinkRecord(1, 3));

    db->Close();
    // Closed, the link counts nothing, but what was declared, such as the table of a branch, is
    // still known.
    EXPECT_EQ(parent->CountLinked(*parents, 3, *children), 0U);
    EXPECT_EQ(parent->GetBranchTable(2), parents);
}

TEST_F(KernelApi, APointerLockedByItsOwnKeyFindsNoLink) {
    EXPECT_TRUE(parent->LinkRecord(1, 3));
    // A null old key stands for no key. The database is then reopened without giving the field
    // "own", so its pointers cannot be read, and a search from either end returns no selection.
    parent->ChangeEncryption(nullptr, MakeKey("own"));
    db->Close();
    db->Open(dir.Path("test"));
    EXPECT_FALSE(parent->FindLinked(*parents, 3, *children));
    EXPECT_FALSE(parent->FindLinked(*children, 1, *parents));
}

TEST_F(KernelApi, ADeclaredMaximumLengthOutsideSixteenBitsIsRefused) {
    QNK_DataBase& other = QNK_NewDataBase();
    QNK_BaseObject& table = other.NewBaseObject("t");
    auto& s = static_cast<QNK_String&>(table.DeclareField(std::make_unique<QNK_String>("s", 10)));
    // Cut to sixteen bits these would pass for usable lengths: 65536 becomes 0, 70000 becomes 4464
    // and -1 becomes 65535. The check must therefore come before any narrowing.
    for (const int32_t length : {65536, 70000, -1})
        EXPECT_EQ(ErrorOf([&] { s.SetMaxLength(length); }), ErrorCode::kInvalidFieldLength) << length;
    // A refused length leaves the old one in force, which the value stored below confirms: "hello
    // world" has eleven characters and is cut to ten.
    EXPECT_EQ(s.GetMaxLength(), 10);

    other.Create(dir.Path("other"), 4096, 1);
    s.SetValue("hello world");
    table.AddRecord();
    ASSERT_TRUE(table.GoToRecID(1));
    EXPECT_EQ(s.GetValue(), "hello worl");
}

// A pending edit of the current record survives a change of the length, as those of the other fields do, cut
// to the new length where it is shorter.
TEST_F(KernelApi, APendingEditSurvivesAChangeOfTheMaximumLength) {
    db->SqlExecute("CREATE TABLE t (s String(10), v VarChar(10), n Long)");
    db->SqlExecute("INSERT INTO t (s, v, n) VALUES ('old', 'old', 1)");
    QNK_BaseObject& table = *db->FindBaseObject("t");
    // Column position and new length. Both columns grow before either shrinks, because a changed
    // length stays for the cases that follow.
    const std::pair<int, int32_t> cases[] = {{1, 20}, {2, 20}, {1, 2}, {2, 2}};
    for (const auto& [position, length] : cases) {
        SCOPED_TRACE(std::to_string(position) + " to " + std::to_string(length));
        ASSERT_TRUE(table.GoToRecID(1));
        auto& text = static_cast<QNK_String&>(*table.GetField(static_cast<uint16_t>(position)));
        text.SetString("qqq");
        // A second edit is pending in a column whose length does not change, and it has to reach
        // the record as well.
        table.GetField(3)->SetString("7");
        text.SetMaxLength(length);
        table.UpdateRecord();
        ASSERT_TRUE(table.GoToRecID(1));
        // For the length 20 substr returns all of "qqq", for 2 it returns "qq".
        EXPECT_EQ(text.GetString(), std::string("qqq").substr(0, length));
        EXPECT_EQ(table.GetField(3)->GetString(), "7");
        // The stored text must differ from the edit when the next case starts, or a lost edit
        // would go unnoticed.
        text.SetString("old");
        table.UpdateRecord();
    }
}

// A pending binary edit keeps its own length through a change of the maximum length: the stored value's
// length would cut a longer edit, or pad a shorter one with zeros.
TEST_F(KernelApi, APendingBinaryEditKeepsItsLengthThroughAChangeOfTheMaximumLength) {
    db->SqlExecute("CREATE TABLE m (s VarBinary(10), f FixedBinary(10), u VarBinary(10) UNIQUE, n Long)");
    db->SqlExecute("INSERT INTO m (n) VALUES (1)");
    QNK_BaseObject& table = *db->FindBaseObject("m");
    for (uint16_t position = 1; position <= 3; ++position) {
        auto& bytes = static_cast<BytesField&>(*table.GetField(position));
        ASSERT_TRUE(table.GoToRecID(1));
        bytes.SetValue(AsBytes(std::string_view("hello")));
        table.UpdateRecord();
        // The value stored before each case has 5, then 10, then 3 bytes, as the case before
        // leaves its own. Taking the stored length would give "abcde", "xyz" padded with zeros to
        // 5 bytes, and "abc", each unlike what is expected.
        const struct {
            std::string_view edit;
            int32_t length;
            std::string_view kept;
        } cases[] = {{"abcdefghij", 20, "abcdefghij"}, {"xyz", 5, "xyz"}, {"abcdefgh", 4, "abcd"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(position) + ": " + std::string(c.edit) + " to " +
                         std::to_string(c.length));
            ASSERT_TRUE(table.GoToRecID(1));
            bytes.SetValue(AsBytes(c.edit));
            bytes.SetMaxLength(c.length);
            table.UpdateRecord();
            ASSERT_TRUE(table.GoToRecID(1));
            EXPECT_EQ(AsText(bytes.GetValue()), c.kept);
            // Read again after a reopening, the value must come out of the file with the same
            // length, not just out of the record in memory.
            db->Close();
            db->Open(dir.Path("test"));
            ASSERT_TRUE(table.GoToRecID(1));
            EXPECT_EQ(AsText(bytes.GetValue()), c.kept);
        }
    }
}

// A move whose row cannot be read leaves no column showing the row before: each reads no value until a move
// succeeds.
TEST_F(KernelApi, AColumnOfARowThatCouldNotBeReadShowsNoValue) {
    db->SqlExecute("CREATE TABLE r (n Long, v VarChar(200))");
    // The rows are many and about 150 bytes long, and the database is reopened after them, so that
    // moving from the first to the last has to read the file. The ASSERT_NE below would show a
    // move that did not.
    for (int i = 1; i <= 2000; ++i)
        db->SqlExecute("INSERT INTO r (n, v) VALUES (" + std::to_string(i) + ", '" + std::string(150, 'v') +
                       std::to_string(i) + "')");
    db->Close();
    db->Open(dir.Path("test"));
    QNK_Cursor cursor(*db);
    ASSERT_EQ(cursor.Open("SELECT n, v FROM r"), ErrorCode::kNoError);
    ASSERT_EQ(cursor.GetField(1)->GetString(), "1");
    platform::FailNthRead(1);
    const ErrorCode error = ErrorOf([&] { cursor.LastRecord(); });
    // Ended before any check, as the later move needs its reads to succeed, and TearDown only
    // calls FailNthWrite.
    platform::FailNthRead(0);
    ASSERT_NE(error, ErrorCode::kNoError);
    for (uint16_t column = 1; column <= 2; ++column) {
        EXPECT_TRUE(cursor.GetField(column)->IsNull());
        EXPECT_EQ(cursor.GetField(column)->GetString(), "");
    }
    // The failed move does not spoil the cursor: the same one reaches the last row once reads
    // succeed.
    ASSERT_TRUE(cursor.LastRecord());
    EXPECT_EQ(cursor.GetField(1)->GetString(), "2000");
    EXPECT_FALSE(cursor.GetField(2)->IsNull());
}

TEST_F(KernelApi, AMaximumLengthThatMakesUniqueValuesAlikeLeavesTheCursorsOpen) {
    db->SqlExecute("CREATE TABLE u (v VarChar(600) UNIQUE)");
    db->SqlExecute("INSERT INTO u (v) VALUES ('pa')");
    db->SqlExecute("INSERT INTO u (v) VALUES ('pb')");
    const auto cursor = db->SqlSelect("SELECT v FROM u");
    auto& v = static_cast<QNK_String&>(*db->FindBaseObject("u")->GetField(1));
    // Cut to one character, 'pa' and 'pb' would both be 'p', which a unique column cannot hold.
    EXPECT_EQ(ErrorOf([&] { v.SetMaxLength(1); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(v.GetMaxLength(), 600);
    // A cursor closed by a change of its table has no fields, so a count of 1 means that this one
    // is still open. The search for 'pb' then shows that the values kept their full length.
    EXPECT_EQ(cursor->GetFieldCount(), 1);
    EXPECT_EQ(db->SqlSelect("SELECT v FROM u WHERE v = 'pb'")->GetRecordCount(), 1U);
}

TEST_F(KernelApi, LocksRecordsForTheCallingThread) {
    EXPECT_TRUE(parents->LockRecord(2));
    EXPECT_EQ(parents->GetRecordLocker(2), platform::CurrentThreadId());
    parents->UnlockRecord(2);
    // Zero stands for a record that nobody has locked.
    EXPECT_EQ(parents->GetRecordLocker(2), 0U);
}

TEST_F(KernelApi, APasswordGuardsOpen) {
    EXPECT_TRUE(db->ChangePassword("", "secret"));
    db->Close();
    EXPECT_EQ(ErrorOf([&] { db->Open(dir.Path("test")); }), ErrorCode::kWrongPassword);
    db->Open(dir.Path("test"), "secret");
    // The table object created before the Close is bound again by the Open, so the old pointer
    // counts the stored records.
    EXPECT_EQ(parents->GetRecordCount(), 3U);
}

TEST_F(KernelApi, TheTimeOutIsStoredWithTheCatalogue) {
    db->Close();
    db->SetTimeOut(77);
    db->Create(dir.Path("test"), 4096, 1);
    db->Close();
    // A second object is opened, so that the 77 can only come from the file and not from what `db`
    // remembers.
    QNK_DataBase& other = QNK_NewDataBase();
    other.Open(dir.Path("test"));
    EXPECT_EQ(other.GetStored().GetTimeOut(), 77U);
}

TEST_F(KernelApi, FieldsOfAnInheritingTableFollowItsParent) {
    // The heir is made on the stored layer, beneath the kernel. The Open below is what gives it a
    // kernel table, since those are bound at the opening.
    ENX_BaseObject& heir =
        ENX_BaseObject::Make(db->GetStored(), "heir", parents->GetStored(), InheritanceType::kShared);
    heir.SaveToCatalogue();
    heir.InitTables();
    db->Open(dir.Path("test"));
    const QNK_BaseObject& table = *db->FindBaseObject("heir");
    const auto cursor = db->SqlSelect("SELECT RecID FROM heir");

    // The returned field takes the place of `rank`, which is not used from here on.
    QNK_Field* wider = parents->ChangeType(*rank, FieldType::kDouble, 0);
    // The change was made to the parent, yet it closes the cursor on the heir too.
    EXPECT_EQ(cursor->GetFieldCount(), 0);
    EXPECT_EQ(table.GetField(1)->GetType(), FieldType::kDouble);
    parents->CreateField("added", FieldType::kByte);
    parents->DeleteField(*wider);
    // With the first column gone, "added" moves from position 2 to position 1, in the heir as in
    // the parent.
    EXPECT_EQ(table.GetField(1)->GetName(), "added");
}

// Emptying a parent leaves the parts of its heir's records, which have then lost what they inherit. A walk
// through the heir still lands on them, telling so, and goes on to the whole records after them.
TEST_F(KernelApi, AWalkThroughAnHeirReachesTheRecordsAfterOnesThatLostTheirPart) {
    ENX_BaseObject& heir =
        ENX_BaseObject::Make(db->GetStored(), "heir", parents->GetStored(), InheritanceType::kShared);
    heir.SaveToCatalogue();
    heir.InitTables();
    db->Open(dir.Path("test"));
    QNK_BaseObject& table = *db->FindBaseObject("heir");
    QNK_Field& inherited = *table.GetField(1);
    const auto add = [&](const char* value) {
        table.SetBlank();
        inherited.SetString(value);
        table.AddRecord();
    };
    add("1");
    add("2");
    // Takes away the inherited parts of the heir's records 1 and 2. Those added afterwards get new
    // parts and are whole.
    db->FindBaseObject("parents")->DeleteAllRecords();
    add("3");
    add("4");

    // Start and step are passed as member pointers, so one loop walks both ways. It writes "1! "
    // for a record that lost its part and "3=3 " for a whole one with its inherited value.
    const auto walk = [&](bool (QNK_BaseObject::*start)(), bool (QNK_BaseObject::*step)()) {
        std::string seen;
        for (bool more = (table.*start)(); more; more = (table.*step)())
            seen += std::to_string(table.GetRecID()) +
                    (table.HasLostPart() ? "! " : "=" + inherited.GetString() + " ");
        return seen;
    };
    EXPECT_EQ(walk(&QNK_BaseObject::FirstRecord, &QNK_BaseObject::NextRecord), "1! 2! 3=3 4=4 ");
    EXPECT_EQ(walk(&QNK_BaseObject::LastRecord, &QNK_BaseObject::PrevRecord), "4=4 3=3 2! 1! ");
    EXPECT_TRUE(table.GoToRecID(2) && table.HasLostPart());
    // Such a record can be reached but not written, as its inherited part is no longer there to
    // update.
    EXPECT_EQ(ErrorOf([&] { table.UpdateRecord(); }), ErrorCode::kCorruptedChain);
}

TEST_F(KernelApi, AFullDiskIsReportedByCloseAndCreateAndLeavesNothingOpen) {
    const auto diskFull = static_cast<ErrorCode>(112);
    // With `true` every write from the given one on fails, until FailNthWrite(0) ends it.
    platform::FailNthWrite(1, true);
    EXPECT_EQ(ErrorOf([&] { db->Close(); }), diskFull);
    EXPECT_FALSE(db->IsOpen());
    EXPECT_FALSE(rank->GetStored());

    // The first seven writes succeed, so that Create fails partway and has to undo what it has
    // begun.
    platform::FailNthWrite(8, true);
    EXPECT_EQ(ErrorOf([&] { db->Create(dir.Path("test"), 4096, 1); }), diskFull);
    EXPECT_FALSE(db->IsOpen());
    EXPECT_FALSE(parents->GetStored());

    platform::FailNthWrite(0);
    db->Create(dir.Path("test"), 4096, 1);
    EXPECT_EQ(parent->GetTarget(), parents);
}

// A change whose writes fail for good, and the Close after it, leave what is stored; the same object then
// opens that, as a new one would, and an open that fails holds no file.
TEST_F(KernelApi, AnObjectWhoseCloseFailedOpensWhatIsStored) {
    db->SqlExecute("CREATE TABLE t (id Long, n Long)");
    db->SqlExecute("INSERT INTO t (id, n) VALUES (1, 10)");
    db->Close();
    // Asks a new object, which knows nothing of the failed change, for the type of `n` that the
    // file holds.
    const auto storedType = [&] {
        QNK_DataBase& other = QNK_NewDataBase();
        const ScopeGuard deleteOther([&] { QNK_DeleteDataBase(other); });
        other.Open(dir.Path("test"));
        return other.FindBaseObject("t")->GetField(2)->GetType();
    };
    // Each round fails one write later than the last, until the change needs fewer writes than
    // that.
    for (uint64_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        db->Open(dir.Path("test"));
        QNK_BaseObject& t = *db->FindBaseObject("t");
        const uint64_t before = platform::GetFileCounts().writes;
        platform::FailNthWrite(nth, true);
        static_cast<void>(ErrorOf([&] { t.ChangeType(*t.GetField(2), FieldType::kVarChar, 20); }));
        // Counted before the Close, so only the writes of the change matter. If it makes five, the
        // rounds 1 to 5 fail in it and round 6 ends the loop.
        const bool failed = platform::GetFileCounts().writes - before >= nth;
        static_cast<void>(ErrorOf([&] { db->Close(); }));
        platform::FailNthWrite(0);
        ASSERT_FALSE(db->IsOpen());
        ASSERT_EQ(ErrorOf([&] { db->Open(dir.Path("test")); }), ErrorCode::kNoError);
        ASSERT_TRUE(t.GoToRecID(1));
        // Either type is right, depending on whether the change was stored; it only has to be the
        // one that a new object sees. The value reads "10" in both.
        const FieldType type = t.GetField(2)->GetType();
        EXPECT_EQ(t.GetField(2)->GetString(), "10");
        db->Close();
        EXPECT_EQ(type, storedType());
        if (!failed)
            break;
        // Back to a Long for the next position.
        db->Open(dir.Path("test"));
        if (type != FieldType::kLong)
            db->FindBaseObject("t")->ChangeType(*db->FindBaseObject("t")->GetField(2), FieldType::kLong, 0);
        db->Close();
    }

    QNK_DataBase& other = QNK_NewDataBase();
    const ScopeGuard deleteOther([&] { QNK_DeleteDataBase(other); });
    QNK_BaseObject& declared = other.NewBaseObject("t");
    declared.CreateField("id", FieldType::kLong);
    // The file holds `n` as a Long or a VarChar, never as a Double, so this declaration cannot be
    // matched. That `db` opens the same file afterwards shows that the failed open let go of it.
    declared.CreateField("n", FieldType::kDouble);
    EXPECT_EQ(ErrorOf([&] { other.Open(dir.Path("test")); }), ErrorCode::kExpectedFieldNotFound);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(ErrorOf([&] { db->Open(dir.Path("test")); }), ErrorCode::kNoError);
}

// A crash in the ADD of an indexed column can leave its index on the disk though the catalogue never named
// the column; the next column to take that number starts with an index of its own all the same.
TEST_F(KernelApi, AColumnAddedAfterACrashedAddKeepsNoIndexOfTheOther) {
    for (uint64_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        QNK_DataBase& base = QNK_NewDataBase();
        const ScopeGuard deleteBase([&] { QNK_DeleteDataBase(base); });
        // Each round has a database of its own, so that nothing left by one cut reaches the next.
        const std::string path = dir.Path("add" + std::to_string(nth));
        base.Create(path, 4096, 1);
        base.SqlExecute("CREATE TABLE t (id Long)");
        for (int i = 1; i <= 3; ++i)
            base.SqlExecute("INSERT INTO t (id) VALUES (" + std::to_string(i) + ")");
        base.Close();
        base.Open(path);
        const uint64_t before = platform::GetFileCounts().writes;
        platform::FailNthWrite(nth, true);
        static_cast<void>(ErrorOf([&] { base.SqlExecute("ALTER TABLE t ADD z Long INDEXED"); }));
        const bool failed = platform::GetFileCounts().writes - before >= nth;
        static_cast<void>(ErrorOf([&] { base.Close(); }));
        platform::FailNthWrite(0);
        ASSERT_EQ(ErrorOf([&] { base.Open(path); }), ErrorCode::kNoError);
        // Where the ADD was stored there is nothing to test. Otherwise `w` takes the number meant
        // for `z`, and with another type, so an index left by `z` would not fit its values.
        if (!base.FindBaseObject("t")->FindField("z")) {
            base.SqlExecute("ALTER TABLE t ADD w VarChar(20)");
            const auto count = [&] {
                int rows = 0;
                const auto cursor = base.SqlSelect("SELECT id FROM t WHERE w = 'x'");
                for (bool more = cursor->FirstRecord(); more; more = cursor->NextRecord())
                    ++rows;
                return rows;
            };
            // Starts at -1, so that a count that throws cannot pass for the expected 0.
            int rows = -1;
            EXPECT_EQ(ErrorOf([&] { rows = count(); }), ErrorCode::kNoError);
            EXPECT_EQ(rows, 0);
            base.SqlExecute("UPDATE t SET w = 'x' WHERE id = 2");
            EXPECT_EQ(ErrorOf([&] { rows = count(); }), ErrorCode::kNoError);
            EXPECT_EQ(rows, 1);
        }
        base.Close();
        if (!failed)
            break;
    }
}

TEST_F(KernelApi, StatementsSyncTheVolumeOnceAtMost) {
    // The cases run in order on one table, each building on those before. "rank > 10" leaves out
    // the 10 that the unique column `a` already has, and the last DROP finds no table, so it has
    // nothing to sync.
    const std::pair<const char*, uint64_t> cases[] = {
        {"CREATE TABLE t (a Long UNIQUE, b Text WORDS COMPRESSED, p ObjectPtr(parents))", 1},
        {"INSERT INTO t (a, b) VALUES (10, x)", 0},
        {"INSERT INTO t (a) SELECT rank FROM parents WHERE rank > 10", 0},
        {"CONVERT RDBLINK t.a = parents.rank INTO p", 0},
        {"UPDATE t SET b = y, p = 1", 1},
        {"UPDATE t SET a = 11 WHERE a = 10", 1},
        {"ALTER TABLE t ADD c VarChar INDEXED", 1},
        {"ALTER TABLE t DROP b", 1},
        {"DELETE FROM t", 0},
        {"DROP TABLE t", 1},
        {"DROP TABLE t", 0},
    };
    for (const auto& [statement, syncs] : cases) {
        const uint64_t before = platform::GetFileCounts().syncs;
        db->SqlExecute(statement);
        EXPECT_EQ(platform::GetFileCounts().syncs - before, syncs) << statement;
    }
}

}  // namespace
}  // namespace quenlo
