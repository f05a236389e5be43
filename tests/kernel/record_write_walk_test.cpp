// Record changes and column changes, each with one write failing at every position of it and of the Close
// after it: the database must open as it was before or as it is after.

#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "core/crypto/encryption.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

class RecordWriteWalk : public WriteWalkTest {
protected:
    void SetUp() override {
        Build([](QNK_DataBase& database) { FillParentsAndChildren(database, 300); });
    }

    /// A statement that fails among its records keeps those it has not reached whole, and the one that it
    /// stopped at is whole too, old or new, with no space of a value left unused.
    void ExpectEveryRecordWhole(const std::string& statement) {
        const WalkResult result = Walk([&](QNK_DataBase& db) { db.SqlExecute(statement); },
                                       WriteFailure::kOnce, Holding::kByRecord);
        EXPECT_TRUE(result.losses.empty())
            << result.losses.size() << " of " << result.writes << ": " << Describe(result);
    }
};

// The column comes with every flag that the statement names, or not at all; so also in a database whose
// files are enciphered, which the last walk makes.
TEST_F(RecordWriteWalk, AddedIndexedColumnIsWholeOrAbsent) {
    static constexpr const char* kStatements[] = {"ALTER TABLE p ADD z Long INDEXED",
                                                  "ALTER TABLE p ADD z Long INDEXED METHOD(n * 2)"};
    for (const char* const statement : kStatements) {
        const WalkResult result = Walk([&](QNK_DataBase& db) { db.SqlExecute(statement); },
                                       WriteFailure::kOnce, Holding::kWhole, statement);
        EXPECT_TRUE(result.losses.empty()) << statement << ": " << Describe(result);
    }

    QNK_DataBase& database = QNK_NewDataBase();
    database.Open(templateDir.Path("test"));
    database.ChangeEncryption(MakeKey(""), MakeKey("k"));
    database.Close();
    QNK_DeleteDataBase(database);
    openToChange = openWithKeys = [](QNK_DataBase& db, const std::string& path) {
        db.SetEncryption(MakeKey("k"));
        db.Open(path);
    };
    const WalkResult result = Walk([](QNK_DataBase& db) { db.SqlExecute(kStatements[0]); },
                                   WriteFailure::kOnce, Holding::kWhole, "enciphered");
    EXPECT_TRUE(result.losses.empty()) << "enciphered: " << Describe(result);
}

// The new column's files, its null map and its index are on disk before the catalogue names it with all its
// flags, so a crash leaves the column whole or absent. What no order of these writes prevents is a crash in
// the catalogue's own flush, between its items and the map that counts them: the database then reads as
// before, and DIAGNOSE names the items left past the map, which the next change of the catalogue takes over.
TEST_F(RecordWriteWalk, CrashWhileAddingAColumnLeavesItWholeOrAbsent) {
    const WalkResult result =
        Walk([](QNK_DataBase& db) { db.SqlExecute("ALTER TABLE p ADD z Long INDEXED"); },
             WriteFailure::kUntilClose);
    EXPECT_TRUE(result.unopenable.empty()) << Describe(result);
    EXPECT_TRUE(result.wrongValues.empty()) << Describe(result);
    EXPECT_EQ(result.diagnosedOnly, result.losses) << Describe(result);
    EXPECT_LE(result.losses.size(), result.writes / 4) << Describe(result);
}

TEST_F(RecordWriteWalk, DroppedColumnIsWholeOrGone) {
    const std::pair<const char*, std::function<void(QNK_DataBase&)>> drops[] = {
        {"VarChar", [](QNK_DataBase& db) { db.SqlExecute("ALTER TABLE p DROP v"); }},
        {"Text", [](QNK_DataBase& db) { db.SqlExecute("ALTER TABLE p DROP x"); }},
        {"indexed String",
         [](QNK_DataBase& db) {
             QNK_BaseObject& table = *db.FindBaseObject("p");
             table.DeleteField(*table.FindField("s"));
         }},
    };
    for (const auto& [kind, drop] : drops) {
        const WalkResult result = Walk(drop, WriteFailure::kOnce, Holding::kWhole, kind);
        EXPECT_TRUE(result.losses.empty()) << kind << ": " << Describe(result);
    }
}

TEST_F(RecordWriteWalk, UpdatedRecordIsWholeOldOrWholeNew) {
    const WalkResult result = Walk(
        [](QNK_DataBase& db) {
            QNK_BaseObject& table = *db.FindBaseObject("p");
            table.GoToRecID(60);
            table.FindField("v")->SetString(std::string(180, 'w'));
            table.FindField("x")->SetString(std::string(250, 'y'));
            table.FindField("b")->SetString(std::string(3000, 'z'));
            table.FindField("n")->SetString("7");
            table.UpdateRecord();
        },
        WriteFailure::kOnce);
    EXPECT_TRUE(result.losses.empty()) << Describe(result);
}

TEST_F(RecordWriteWalk, UpdateThatFailsLeavesEachRecordWholeOldOrWholeNew) {
    ExpectEveryRecordWhole("UPDATE p SET v = 'changed', x = 'longer text', n = 7 WHERE id > 50");
}

TEST_F(RecordWriteWalk, UpdateOfTwoChainedColumnsThatFailsLeavesEachRecordWhole) {
    ExpectEveryRecordWhole("UPDATE p SET x = 'longer text', b = 'new bytes', n = 7 WHERE id > 50");
}

// A failure in one value's release leaves the others released all the same, no chain half freed, and no
// VarChar page that a merge has emptied still listed.
TEST_F(RecordWriteWalk, DeletionThatFailsLeavesNoRecordPartlyDeleted) {
    ExpectEveryRecordWhole("DELETE FROM p WHERE id < 120");
}

}  // namespace
}  // namespace quenlo
