// Records whose Text and BLOB values span many blocks, changed with one write failing at every position of
// the change and of the Close after it: each record keeps all of its old values or takes all of its new ones,
// and no block is left that no record holds, by the reopen and by a later change alike.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/io/cache.h"
#include "fields/blob/blob_field.h"
#include "kernel/cursor/cursor.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/kernel_test.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
#include "support/errors.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

/// Whether DIAGNOSE finds no problem; its report otherwise.
std::string DiagnoseText(QNK_DataBase& database) {
    std::string report;
    return database.GetStored().Diagnose(report, true) ? std::string() : report;
}

class ChainedValueWalk : public WriteWalkTest {
protected:
    // `id` is indexed, so that the search of an UPDATE has no index of its own to make on the way.
    static constexpr const char* kTable = "CREATE TABLE p (id Long INDEXED, x Text(256), b BLOB)";

    /// `p` with 40 records, whose values take one block or several.
    void BuildLongValues() {
        Build([](QNK_DataBase& database) {
            database.SqlExecute(kTable);
            for (int i = 1; i <= 40; ++i) {
                const std::string n = std::to_string(i);
                database.SqlExecute("INSERT INTO p VALUES (" + n + ", '" + LongValue("x" + n, i * 37) +
                                    "', '" + LongValue("b" + n, i * 31) + "')");
            }
        });
    }
};

TEST_F(ChainedValueWalk, UpdateOfTwoLongChainedColumnsLeavesEachRecordWhole) {
    BuildLongValues();
    const WalkResult result = Walk(
        [](QNK_DataBase& db) {
            db.SqlExecute("UPDATE p SET x = '" + std::string(2500, 'L') + "', b = '" +
                          std::string(1800, 'M') + "' WHERE id > 20");
        },
        WriteFailure::kOnce, Holding::kByRecord);
    EXPECT_TRUE(result.losses.empty()) << Describe(result);
}

// Without an index on `id` the search of the UPDATE makes one, and the field stays Indexed for good. A
// failure after the search leaves the flag with the records that the UPDATE did not reach, each as before.
TEST_F(ChainedValueWalk, UpdateWhoseSearchIndexesItsFieldKeepsTheFlag) {
    Build([](QNK_DataBase& database) {
        database.SqlExecute("CREATE TABLE p (id Long, x Text(256), b BLOB)");
        for (int i = 1; i <= 40; ++i) {
            const std::string n = std::to_string(i);
            database.SqlExecute("INSERT INTO p VALUES (" + n + ", '" + LongValue("x" + n, i * 37) + "', '" +
                                LongValue("b" + n, i * 31) + "')");
        }
    });
    const auto update = [](QNK_DataBase& db) {
        db.SqlExecute("UPDATE p SET x = '" + std::string(2500, 'L') + "', b = '" + std::string(1800, 'M') +
                      "' WHERE id > 20");
    };
    const TempDir work;
    std::filesystem::copy(templateDir.Path(), work.Path("copy"));
    for (const bool change : {true, false}) {
        QNK_DataBase& db = QNK_NewDataBase();
        db.Open(work.Path("copy/test"));
        if (change)
            update(db);
        EXPECT_TRUE(db.FindBaseObject("p")->FindField("id")->HasFlag(FieldFlag::kIndexed))
            << (change ? "after the UPDATE" : "after the reopen");
        db.Close();
        QNK_DeleteDataBase(db);
    }

    const WalkResult result = Walk(update, WriteFailure::kOnce, Holding::kByRecord);
    EXPECT_TRUE(result.losses.empty()) << Describe(result);
}

// A failure that a retry meets too may cost the change, but a value reads as it was, as it was set, or with
// an error, by the reopen and by a later change alike.
TEST_F(ChainedValueWalk, ThreeFailedWritesInARowReadNoLongValueWrongly) {
    BuildLongValues();
    const WalkResult byTable = Walk(
        [](QNK_DataBase& db) {
            QNK_BaseObject& table = *db.FindBaseObject("p");
            table.GoToRecID(30);
            table.FindField("x")->SetString(LongValue("newx", 2500));
            table.FindField("b")->SetString(LongValue("newb", 1800));
            table.UpdateRecord();
        },
        WriteFailure::kThreeInARow, Holding::kWhole, "UpdateRecord");
    EXPECT_TRUE(byTable.wrongValues.empty()) << Describe(byTable);
    const WalkResult bySql = Walk(
        [](QNK_DataBase& db) {
            db.SqlExecute("UPDATE p SET x = '" + std::string(2500, 'L') + "', b = '" +
                          std::string(1800, 'M') + "' WHERE id > 20");
        },
        WriteFailure::kThreeInARow, Holding::kByRecord, "UPDATE");
    EXPECT_TRUE(bySql.wrongValues.empty()) << Describe(bySql);
}

// A host program that sets the same records again and again: a chain that a record gives up before its slot
// was stored is taken again at once, and one that the disk's slot may name waits for the slot.
TEST_F(ChainedValueWalk, RepeatedUpdatesOfTheSameRecordsReadNoValueWrongly) {
    BuildLongValues();
    const auto update = [](QNK_DataBase& db) {
        QNK_BaseObject& table = *db.FindBaseObject("p");
        for (int round = 0; round < 3; ++round) {
            for (const RecID record : {28U, 29U, 30U}) {
                const std::string n = std::to_string(record);
                table.GoToRecID(record);
                table.FindField("x")->SetString(LongValue("newx" + n, 2500));
                table.FindField("b")->SetString(LongValue("newb" + n, 1800));
                table.UpdateRecord();
            }
        }
    };
    for (const WriteFailure failure : {WriteFailure::kUntilClose, WriteFailure::kThreeInARow}) {
        const WalkResult result = Walk(update, failure, Holding::kByRecord);
        EXPECT_TRUE(result.wrongValues.empty()) << Describe(result);
    }
}

TEST_F(ChainedValueWalk, InsertsOfLongValuesLeaveNoBlockThatNoRecordHolds) {
    Build([](QNK_DataBase& database) { database.SqlExecute(kTable); });
    const WalkResult result = Walk(
        [](QNK_DataBase& db) {
            for (int k = 1; k <= 40; ++k) {
                db.SqlExecute("INSERT INTO p VALUES (" + std::to_string(k) + ", '" + std::string(3000, 'T') +
                              "', '" + std::string(2000, 'B') + "')");
            }
        },
        WriteFailure::kOnce, Holding::kByRecord);
    EXPECT_TRUE(result.losses.empty()) << Describe(result);
}

/// Edits that no record takes, without any failing write: what they wrote is released.
class RefusedChains : public KernelTest {
protected:
    /// The values of a Text or BLOB column, each followed by a blank.
    std::string Values(std::string_view query) const {
        std::string values;
        const auto cursor = db->SqlSelect(query);
        for (bool more = cursor->FirstRecord(); more; more = cursor->NextRecord())
            values += static_cast<BF_BLOB&>(*cursor->GetField(1)->GetStored()).ReadAll() + " ";
        return values;
    }
};

TEST_F(RefusedChains, AnUpdateThatAUniqueTextRefusesKeepsNoNewValue) {
    db->SqlExecute("CREATE TABLE t (id Long, u Text(256) UNIQUE, b BLOB)");
    db->SqlExecute("INSERT INTO t VALUES (1, 'one', 'first')");
    db->SqlExecute("INSERT INTO t VALUES (2, 'two', 'second')");
    QNK_BaseObject& table = *db->FindBaseObject("t");
    table.GoToRecID(2);
    table.FindField("u")->SetString("one");
    table.FindField("b")->SetString(std::string(3000, 'B'));
    EXPECT_EQ(ErrorOf([&] { table.UpdateRecord(); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(DiagnoseText(*db), "");
    EXPECT_EQ(table.FindField("u")->GetString(), "two") << "the field shows what is stored";

    table.FindField("u")->SetString("three");
    table.UpdateRecord();
    EXPECT_EQ(Values("SELECT u FROM t"), "one three ");
    EXPECT_EQ(Values("SELECT b FROM t"), "first second ");
}

TEST_F(RefusedChains, ACursorEditOfARowWhoseRecordIsGoneFailsAndKeepsNoNewValue) {
    db->SqlExecute("CREATE TABLE t (id Long, x Text(100))");
    for (int i = 1; i <= 5; ++i)
        db->SqlExecute("INSERT INTO t VALUES (" + std::to_string(i) + ", 'x" + std::to_string(i) + "')");
    const auto cursor = db->SqlSelect("SELECT id, x FROM t");
    db->SqlExecute("DELETE FROM t WHERE id = 2");
    cursor->SetCurrentPosition(2);
    cursor->FindField("x")->SetString("NEWX");
    EXPECT_EQ(ErrorOf([&] { cursor->UpdateRecord(); }), ErrorCode::kRecordNotFound);
    EXPECT_EQ(DiagnoseText(*db), "");
    cursor->SetCurrentPosition(3);
    cursor->FindField("x")->SetString("NEW3");
    EXPECT_TRUE(cursor->UpdateRecord());
    EXPECT_EQ(Values("SELECT x FROM t"), "x1 NEW3 x4 x5 ");

    db->SqlExecute("DELETE FROM t");
    cursor->FindField("x")->SetString("ALL");
    EXPECT_EQ(ErrorOf([&] { cursor->UpdateAllRecords(); }), ErrorCode::kRecordNotFound);
    EXPECT_EQ(DiagnoseText(*db), "");
}

}  // namespace
}  // namespace quenlo
