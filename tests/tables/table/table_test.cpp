/*
 * Tests how a table handles its records: numbering, moves, locks, unique keys, indexes, and what
 * remains after a failed write. Each test builds its own table through MakeTable. Where the stored
 * state matters, it opens the table again or compares what the index finds with the values. Tests
 * that use FailNthWrite switch the failure off with FailNthWrite(0) before they look at the
 * result.
 */
#include <thread>

#include "core/base/scope_guard.h"
#include "core/volume/embeded_file.h"
#include "support/bare_table.h"
#include "support/errors.h"

namespace quenlo {
namespace {

using enum FieldType;
using Table = BareTableTest;

constexpr FieldFlags kIndexed = FieldFlag::kIndexed;
constexpr FieldFlags kUnique = FieldFlag::kUnique;
constexpr FieldFlags kNullable = FieldFlag::kNullable;

// In a new table, record 1 gets 10, record 2 gets 20 and so on, and the tests tell records apart
// by these values.
void AddNumbers(BareTable& table, int count) {
    for (int number = 1; number <= count; ++number)
        table.Add({{"a", std::to_string(number * 10)}});
}

void Delete(BareTable& table, RecID record) {
    ASSERT_TRUE(table.GoTo(record));
    table.DeleteRecord(false);
}

TEST_F(Table, ReusesTheLowestFreeNumberAndTrimsBehindTheLastRecord) {
    BareTable& table = MakeTable({{"a", kLong}});
    AddNumbers(table, 20);
    for (const RecID record : {12U, 3U, 19U})
        Delete(table, record);
    // Deleting 19 moved on to record 20. Deleting 20, the last, falls back to 18, as 19 is gone
    // too.
    EXPECT_EQ(table.Get("a"), "200");
    table.DeleteRecord(false);
    EXPECT_EQ(table.GetCurrentRecord(), 18U);
    // The files are cut back once the map without those records is stored.
    EXPECT_EQ(table["a"].GetValueFile()->GetLength(), 20U * 4);
    table.Flush();
    EXPECT_EQ(table["a"].GetValueFile()->GetLength(), 18U * 4);
    for (const RecID expected : {3U, 12U, 19U})
        EXPECT_EQ(table.Add({}), expected);

    while (table.First())
        table.DeleteRecord(false);
    table.Flush();
    EXPECT_EQ(table.GetRecordMap().GetLength(), 8U);
    EXPECT_EQ(table.Add({}), 1U);
}

TEST_F(Table, AFailedMoveKeepsTheCurrentRecord) {
    BareTable& table = MakeTable({{"a", kLong}});
    AddNumbers(table, 4);
    Delete(table, 1);
    Delete(table, 3);
    // The deletions of 1 and 3 leave the position at record 4, with 2 as the one other record.
    EXPECT_FALSE(table.Next());
    EXPECT_FALSE(table.GoTo(3));
    EXPECT_FALSE(table.GoTo(1000));
    EXPECT_TRUE(table.Prev());
    EXPECT_FALSE(table.Prev());
    EXPECT_EQ(table.Get("a"), "20");
    EXPECT_TRUE(table.Last());
    EXPECT_EQ(table.Get("a"), "40");
    EXPECT_FALSE(table.GoTo(0));
    // The position is still record 4: had the failed GoTo(0) moved it, Next would find record 2.
    EXPECT_FALSE(table.Next());
}

TEST_F(Table, ALockKeepsOtherThreadsOut) {
    BareTable& table = MakeTable({{"a", kLong}});
    AddNumbers(table, 2);
    table.UnlockRecord(1);
    ASSERT_TRUE(table.LockRecord(2));
    EXPECT_TRUE(table.LockRecord(2));
    EXPECT_EQ(ErrorOf([&] { table.LockRecord(3); }), ErrorCode::kEndOfFile);
    // Unlocking record 1 was accepted before a lock had been taken. With a lock on record 2, it is
    // an error.
    EXPECT_EQ(ErrorOf([&] { table.UnlockRecord(1); }), ErrorCode::kAssertionFail);

    std::thread([&] {
        EXPECT_FALSE(table.LockRecord(2));
        EXPECT_EQ(ErrorOf([&] { table.UnlockRecord(2); }), ErrorCode::kAssertionFail);
        // The current record is still 2. Update and delete must return without effect and without
        // an error, since an exception that leaves a thread's function ends the program.
        table.Set("a", "7");
        table.UpdateRecord(true);
        table.DeleteRecord(false);
    }).join();
    ASSERT_TRUE(table.GoTo(2));
    EXPECT_EQ(table.Get("a"), "20");

    table.LockRecord(1);
    Delete(table, 1);
    // The added record takes number 1 again and must not inherit the lock of the deleted one.
    // Reopening then drops the lock on record 2 too.
    EXPECT_EQ(table.GetRecordLocker(table.Add({})), 0U);
    table.Reopen();
    EXPECT_EQ(table.GetRecordLocker(2), 0U);
}

TEST_F(Table, RefusesDuplicatesButNotNullsOrARecordsOwnKey) {
    BareTable& table = MakeTable({{"a", kDouble, kUnique | kNullable}, {"b", kLong, kIndexed}});
    table.Add({{"a", "0"}, {"b", "1"}});
    table.Add({{"b", "2"}});
    table.Add({{"b", "3"}});
    EXPECT_EQ(ErrorOf([&] { table.Add({{"a", "0"}}); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(table.GetRecordCount(), 3U);

    table.GoTo(2);
    table.Set("a", "0");
    table.Set("b", "9");
    // The update is refused because of a, so the new b must not be stored either, and key 2 stays
    // in the index of b.
    EXPECT_EQ(ErrorOf([&] { table.UpdateRecord(true); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(table.Find("b", "2"), Records{2});
    EXPECT_EQ(table.Find("a", "NULL"), (Records{2, 3}));

    table.GoTo(1);
    // -0.0 equals 0 though its bits differ, so it is the record's own key and no duplicate, and a
    // search for 0 must find it.
    table["a"].Set(-0.0);
    table.UpdateRecord(true);
    EXPECT_EQ(table.Find("a", "0"), Records{1});
}

TEST_F(Table, DeletesTheStoredKeysWhateverTheFieldsHold) {
    BareTable& table = MakeTable({{"a", kLong, kUnique}});
    AddNumbers(table, 3);
    table.GoTo(2);
    table.Set("a", "30");
    table.DeleteRecord(false);
    EXPECT_EQ(table.Find("a", "30"), Records{3});
    EXPECT_EQ(table.Find("a", "20"), Records{});
}

TEST_F(Table, KeepsMethodFieldsUniqueAndTheirKeysTrue) {
    BareTable& table = MakeTable(
        {{"sum", kLong, kUnique | kNullable, "a+b"}, {"a", kLong, kNullable}, {"b", kLong, kNullable}});
    table.Add({{"a", "1"}, {"b", "2"}});
    table.Add({{"a", "2"}, {"b", "2"}});
    EXPECT_EQ(ErrorOf([&] { table.Add({{"a", "3"}, {"b", "0"}}); }), ErrorCode::kFieldIsUnique);

    table.GoTo(2);
    table.Set("a", "1");
    EXPECT_EQ(ErrorOf([&] { table.UpdateRecord(true); }), ErrorCode::kFieldIsUnique);
    // 3+1 gives the sum 4 that record 2 has already, and its own key must not count as a
    // duplicate. The next update moves the key to 6+1 = 7.
    table.Set("a", "3");
    table.Set("b", "1");
    table.UpdateRecord(true);
    table.Set("a", "6");
    table.UpdateRecord(true);
    EXPECT_EQ(table.Find("sum", "4"), Records{});
    EXPECT_EQ(table.Find("sum", "7"), Records{2});

    table.Set("b", std::nullopt);
    table.UpdateRecord(true);
    EXPECT_EQ(table.Find("sum", "NULL"), Records{2});
    EXPECT_EQ(table.Find("sum", "NOT NULL"), Records{1});
}

TEST_F(Table, IgnoresARecordThatAnotherViewDeleted) {
    BareTable& table = MakeTable({{"a", kLong, kIndexed}});
    AddNumbers(table, 3);
    table.GoTo(2);
    BareTable view(*mDataBase, {});
    Delete(view, 2);

    // The table still stands on record 2, which is gone. The update must add no key for 5, and the
    // delete must not lower the count a second time.
    table.Set("a", "5");
    table.UpdateRecord(true);
    table.DeleteRecord(true);
    EXPECT_EQ(table.GetRecordCount(), 2U);
    EXPECT_EQ(table.Find("a", "5"), Records{});
}

TEST_F(Table, DeletingAllRecordsLeavesEmptyIndexesAndNoLocks) {
    BareTable& table = MakeTable({{"a", kLong, kUnique}});
    AddNumbers(table, 3);
    table.LockRecord(1);
    // The optional lets the view end in mid-test, which must not close the files that the table
    // still uses. As in_place passes its arguments on, the empty column list needs its type
    // spelled out.
    std::optional<BareTable> view(std::in_place, *mDataBase, std::vector<BareColumn>());
    table.DeleteAllRecords();
    view.reset();
    EXPECT_TRUE(table.GetRecordMap().IsOpen());
    // 20 was the key of record 2, so this add would be refused if the unique index had kept it.
    EXPECT_EQ(table.Add({{"a", "20"}}), 1U);
    EXPECT_EQ(table.GetRecordLocker(1), 0U);
    EXPECT_EQ(Reopen().Find("a", "> 0"), Records{1});
}

TEST_F(Table, AFailedAddLeavesNoRecordAndCanBeRepeated) {
    BareTable& table = MakeTable({{"a", kLong}, {"s", kString}});
    platform::FailNthWrite(1, true);
    RecID last = 0;
    const ErrorCode error = ErrorOf([&] {
        // Adds go on until one has to write to the full disk. The variable keeps the number of the
        // last add that succeeded, and the limit ends the loop if none fails.
        while (last < 100'000)
            last = table.Add({{"a", "7"}, {"s", "x"}});
    });
    platform::FailNthWrite(0);
    EXPECT_EQ(error, ErrorCode{platform::kDiskFull});
    EXPECT_EQ(table.GetHighestRecord(), last);
    EXPECT_EQ(table.GetCurrentRecord(), last);
    EXPECT_EQ(table.AddRecord(true), last + 1);
    EXPECT_EQ(Reopen().Find("a", "7").size(), last + 1);
}

TEST_F(Table, AFailedAddIntoAGapLeavesNoNullBehind) {
    BareTable& table = MakeTable({{"a", kLong, kNullable}, {"s", kString}});
    AddNumbers(table, 8000);
    for (RecID record = 1; record < 8000; record += 7)
        Delete(table, record);

    Records added;
    platform::FailNthWrite(1, true);
    const ErrorCode error = ErrorOf([&] {
        while (table.GetRecordCount() < 8000)
            added.push_back(table.Add({}));
    });
    platform::FailNthWrite(0);
    EXPECT_EQ(error, ErrorCode{platform::kDiskFull});
    // The list holds the adds that succeeded, in ascending order because gaps fill from the
    // lowest. A NULL key left by the failed add would show up here as an extra record.
    EXPECT_EQ(table.Find("a", "NULL"), added);
}

// The disk fills at each write in turn. Whatever was stored by then, the index must tell the same.
TEST_F(Table, AFailedUpdateLeavesNoKeyOutOfStep) {
    BareTable& table = MakeTable({{"a", kLong, kIndexed}, {"s", kString}});
    AddNumbers(table, 8000);
    for (uint32_t write = 1; write <= 8; ++write) {
        // The table was filled with multiples of ten and each round writes another number, so a
        // match in the scan below stems from this round.
        const std::string value = std::to_string(write);
        platform::FailNthWrite(write, true);
        ASSERT_EQ(ErrorOf([&] {
                      for (RecID record = 1; table.GoTo(record); record += 37) {
                          table.Set("a", value);
                          table.Set("s", value);
                          table.UpdateRecord(true);
                      }
                  }),
                  ErrorCode{platform::kDiskFull});
        platform::FailNthWrite(0);

        Records stored;
        table["a"].Scan(table.GetExistingRecords(), [&](RecID record, KRT_BaseField& copy) {
            if (copy.Get<uint32_t>() == write)
                stored.push_back(record);
        });
        ASSERT_EQ(table.Find("a", value), stored);
    }
}

TEST_F(Table, ABulkLoadKeepsOnlyTheUniqueIndexes) {
    BareTable& table = MakeTable({{"a", kLong, kUnique}, {"b", kLong, kIndexed}});
    table.Add({{"a", "1"}, {"b", "5"}});
    EXPECT_TRUE(table.DropNonUniqueIndexes());
    EXPECT_EQ(table["b"].GetIndex(), nullptr);
    table.Add({{"a", "2"}, {"b", "5"}});
    EXPECT_EQ(ErrorOf([&] { table.Add({{"a", "1"}}); }), ErrorCode::kFieldIsUnique);
    table.MakeIndexes();
    EXPECT_EQ(table.Find("b", "5"), (Records{1, 2}));

    // With kUnique taken from a, no unique field is left, and the call now returns false.
    table["a"].ClearFlags(kUnique, false);
    EXPECT_FALSE(table.DropNonUniqueIndexes());
}

TEST_F(Table, KeepsItsFieldsInTheOrderOfTheirCatalogueItems) {
    BareTable& table = MakeTable({});
    std::vector<uint16_t> positions;
    // Item 7 goes between 3 and 9, hence position 2, and item 2 goes before them all. Item 0 is
    // put behind the others, at 5.
    for (const RecID item : {3U, 9U, 7U, 2U, 0U}) {
        std::unique_ptr<KRT_BaseField> field = KRT_MakeField("f", kLong);
        field->SetCatalogueItem(item);
        positions.push_back(table.AddField(std::move(field)));
    }
    EXPECT_EQ(positions, (std::vector<uint16_t>{1, 2, 2, 1, 5}));
    EXPECT_EQ(ErrorOf([&] { table.AddField(nullptr); }), ErrorCode::kAssertionNull);
}

TEST_F(Table, ReportsARecordMapThatContradictsItsHeader) {
    AddNumbers(MakeTable({{"a", kLong}}), 8);
    // The map holds eight records and the count now says seven. Opening accepts this, and adding a
    // record finds it out.
    mTable->GetRecordMap().WriteNumber<uint32_t>(0, 7);
    EXPECT_EQ(ErrorOf([&] { Reopen().Add({}); }), ErrorCode::kTableIsCorrupted);
    EXPECT_EQ(mTable->GetRecordCount(), 7U);
    mTable->GetRecordMap().WriteNumber<uint32_t>(4, 9);
    EXPECT_EQ(ErrorOf([&] { Reopen(); }), ErrorCode::kTableIsCorrupted);
}

// A creation that stops after its files are listed leaves them empty: the record map last, the pages before
// it.
TEST_F(Table, FinishesACreationThatStoppedAtItsEmptyFiles) {
    BareTable& table = MakeTable({{"v", kVarChar}, {"a", kLong}});
    const std::vector<KRT_EmbededFile*> files = {&table.GetRecordMap(), table["v"].GetValueFile()};
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    // The ids are noted first, since the files belong to the table and go with it.
    for (const KRT_EmbededFile* file : files)
        ids.emplace_back(file->GetOwnerID(), file->GetKindWord());
    mTable.reset();
    for (const auto& [owner, kindWord] : ids) {
        KRT_EmbededFile file(mDataBase->GetDataVolume(), owner, kindWord);
        const KRT_StFileOpen open(file);
        file.SetLength(0);
    }

    BareTable& finished = Reopen();
    EXPECT_EQ(finished.GetRecordCount(), 0U);
    EXPECT_EQ(finished.Add({{"v", "text"}, {"a", "7"}}), 1U);
    EXPECT_EQ(Reopen().Find("v", "= text"), Records{1});
}

// The disk fills at each write of a flush in turn, and stays full until the database is closed. The new
// record's bit lies within the map as it is, while its values lengthen their files.
TEST_F(Table, AFlushThatStopsNeverCountsARecordWithoutItsValues) {
    constexpr int kRecordsBefore = 9;
    for (uint64_t write = 1;; ++write) {
        SCOPED_TRACE(write);
        mTable.reset();
        IgnoreFailure([&] { mDataBase->Close(); });
        CreateDataBase();
        AddNumbers(MakeTable({{"a", kLong}, {"s", kString}}), kRecordsBefore);
        BareTable& table = Reopen();
        table.Add({{"a", "7"}, {"s", "x"}});
        platform::FailNthWrite(write, true);
        const ErrorCode flushed = ErrorOf([&] { table.Flush(); });
        // The database is closed while the disk is still full; otherwise closing could complete
        // the flush and hide the state under test.
        mTable.reset();
        IgnoreFailure([&] { mDataBase->Close(); });
        platform::FailNthWrite(0);
        // A flush that succeeds needed fewer writes than the number set to fail, so each of its
        // writes has had its turn.
        if (flushed == ErrorCode::kNoError)
            break;

        BareTable& reopened = Reopen();
        ASSERT_EQ(reopened.Find("a", "> 0").size(), reopened.GetRecordCount());
        if (reopened.GetRecordCount() > kRecordsBefore) {
            ASSERT_TRUE(reopened.GoTo(kRecordsBefore + 1));
            EXPECT_EQ(reopened.Get("a"), "7");
            EXPECT_EQ(reopened.Get("s"), "x");
        }
    }
}

TEST_F(Table, RanksNullsFirstInASortMap) {
    BareTable& table = MakeTable({{"a", kLong, kNullable}});
    for (const BareTable::Value& value : {BareTable::Value("9"), {}, {"-1"}, {"9"}})
        table.Add({{"a", value}});
    SortMap& map = *table["a"].GetSortMap(true);
    // Read gives the rank of a record: NULL has 1, -1 has 2, and both nines share 3.
    EXPECT_EQ((Records{map.Read(1), map.Read(2), map.Read(3), map.Read(4)}), (Records{3, 1, 2, 3}));
}

TEST_F(Table, RecordChangesNeverSync) {
    BareTable& table = MakeTable({{"a", kLong, kIndexed}});
    const uint64_t syncs = platform::GetFileCounts().syncs;
    AddNumbers(table, 20'000);
    Delete(table, 20'000);
    table.Flush();
    EXPECT_EQ(platform::GetFileCounts().syncs, syncs);
    mDataBase->Flush();
    // The second flush has nothing new to store and must not sync again.
    mDataBase->Flush();
    EXPECT_EQ(platform::GetFileCounts().syncs, syncs + 2) << "the data and the index volume, once each";
}

}  // namespace
}  // namespace quenlo
