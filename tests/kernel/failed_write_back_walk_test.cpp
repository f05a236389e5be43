// Writes that fail several times in a row, so that the tries of an operation, of a Flush and of both passes
// of Close meet the same refusal: the write-back that still fails stops there, and what the disk keeps is
// what a crash at that point keeps. No position may leave a database that does not open, or a value that
// reads wrongly with error 0, in the reopen or in the change made after it.

#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kernel/cursor/cursor.h"
#include "kernel/database/database.h"
#include "kernel/fields/string_fields.h"
#include "kernel/table/base_object.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

constexpr int kRecords = 20;

class FailedWriteBackWalk : public WriteWalkTest {
protected:
    /// Walks `operation` with a crash and with `failures` writes failing in a row: neither leaves a database
    /// that does not open, nor a value read wrongly with error 0. Gives the walk of the crash.
    WalkResult ExpectNoValueReadWrongly(const std::function<void(QNK_DataBase&)>& operation,
                                        std::initializer_list<WriteFailure> failures, Holding holding,
                                        std::string_view label) {
        const WalkResult crash = Walk(operation, WriteFailure::kUntilClose, holding, label);
        EXPECT_TRUE(crash.unopenable.empty() && crash.wrongValues.empty())
            << label << ": " << Describe(crash);
        for (const WriteFailure failure : failures) {
            const WalkResult failing = Walk(operation, failure, holding, label);
            EXPECT_TRUE(failing.unopenable.empty() && failing.wrongValues.empty())
                << label << ", " << FailureName(failure) << ": " << Describe(failing);
        }
        return crash;
    }

    TempDir scratch;
};

struct ColumnChange {
    const char* label;
    const char* table;
    std::function<void(QNK_BaseObject&)> change;
};

// A column's files are relabelled and its description rewritten; a page of the description that no try
// could store must not be dropped while the files that it describes go on to the disk.
TEST_F(FailedWriteBackWalk, AColumnChangeWhoseWritesFailInEveryTryLeavesTheColumnWhole) {
    const auto maxLength = [](int length) {
        return [length](QNK_BaseObject& table) {
            static_cast<QNK_String&>(*table.FindField("s")).SetMaxLength(length);
        };
    };
    const ColumnChange changes[] = {
        {"Long to VarChar", "CREATE TABLE p (id Long, s Long)",
         [](QNK_BaseObject& table) { table.ChangeType(*table.FindField("s"), FieldType::kVarChar, 20); }},
        {"MaxLength 60", "CREATE TABLE p (id Long, s String(30))", maxLength(60)},
        {"MaxLength 8", "CREATE TABLE p (id Long, s String(30))", maxLength(8)},
    };
    for (const ColumnChange& change : changes) {
        Build([&](QNK_DataBase& database) {
            database.SqlExecute(change.table);
            for (int i = 1; i <= kRecords; ++i) {
                const std::string n = std::to_string(i);
                const bool isLong = std::string_view(change.table).find("Long)") != std::string_view::npos;
                database.SqlExecute("INSERT INTO p VALUES (" + n + ", " +
                                    (isLong ? std::to_string(10 * i) : "'str value " + n + "'") + ")");
            }
        });
        ExpectNoValueReadWrongly(
            [&](QNK_DataBase& database) { change.change(*database.FindBaseObject("p")); },
            {WriteFailure::kThreeInARow, WriteFailure::kFourInARow}, Holding::kWhole, change.label);
    }
}

// A Close whose write-back the disk refuses twice in a row tries the file that failed once more before it
// gives up, and so keeps the session's work; a refusal of that try too leaves what a crash leaves.
TEST_F(FailedWriteBackWalk, ACloseWhoseWriteBackIsRefusedTwiceKeepsTheSessionsWork) {
    Build([](QNK_DataBase& database) {
        database.SqlExecute("CREATE TABLE p (id Long INDEXED, s String(20), v VarChar(50), x Text(100))");
        for (int i = 1; i <= kRecords; ++i) {
            const std::string n = std::to_string(i);
            database.SqlExecute("INSERT INTO p VALUES (" + n + ", 's" + n + "', 'v" + n + "', 'x" + n + "')");
        }
    });
    const auto session = [](QNK_DataBase& database) {
        for (int i = 21; i <= 25; ++i) {
            const std::string n = std::to_string(i);
            database.SqlExecute("INSERT INTO p VALUES (" + n + ", 's" + n + "', 'v" + n + "', '" +
                                LongValue("x" + n, 90) + "')");
        }
        database.SqlExecute("UPDATE p SET v = 'changed' WHERE id < 6");
    };
    const WalkResult twice = Walk(session, WriteFailure::kThreeInARow, Holding::kByRecord, "session");
    EXPECT_TRUE(twice.losses.empty()) << Describe(twice);
    EXPECT_EQ(twice.kept.size(), twice.writes);
    const WalkResult thrice = Walk(session, WriteFailure::kFourInARow, Holding::kByRecord, "session");
    EXPECT_TRUE(thrice.unopenable.empty() && thrice.wrongValues.empty()) << Describe(thrice);
}

// A drop whose catalogue write fails once, so that the next write-back (or a crash before it) decides
// whether the table is gone: its files stay until the catalogue that no longer names them is on disk.
TEST_F(FailedWriteBackWalk, ADropWhoseCatalogueWriteFailsLeavesTheTableOrNone) {
    Build([](QNK_DataBase& database) {
        database.SqlExecute("CREATE TABLE p (id Long INDEXED, v VarChar(50))");
        database.SqlExecute("CREATE TABLE d (k Long INDEXED, v VarChar(50) INDEXED, x Text(100))");
        for (int i = 1; i <= kRecords; ++i) {
            const std::string n = std::to_string(i);
            database.SqlExecute("INSERT INTO p VALUES (" + n + ", 'p" + n + "')");
            database.SqlExecute("INSERT INTO d VALUES (" + n + ", 'd" + n + "', 'x" + n + "')");
        }
    });
    isJudged = true;
    const WalkResult result = Walk([](QNK_DataBase& database) { database.SqlExecute("DROP TABLE d"); },
                                   WriteFailure::kOnceThenKilled, Holding::kWhole, "DROP TABLE");
    EXPECT_TRUE(result.unopenable.empty() && result.wrongValues.empty() && result.misjudged.empty())
        << Describe(result);
}

// Records that a Close writes back, some with values of several blocks and some with NULL values, added on
// a fresh table and after deletes in the same session.
TEST_F(FailedWriteBackWalk, RecordsAddedBeforeACloseWhoseWritesFailReadAsTheyWereOrAsAdded) {
    Build([](QNK_DataBase& database) {
        database.SqlExecute("CREATE TABLE t (id Long, x Text(256), b BLOB)");
        database.SqlExecute("CREATE TABLE p (id Long, s String(20), vb VarBinary(20), x Text(100))");
        for (int i = 1; i <= kRecords; ++i) {
            const std::string n = std::to_string(i);
            database.SqlExecute("INSERT INTO p VALUES (" + n + ", 's" + n + "', 'vb" + n + "', '" +
                                (i % 5 == 0 ? LongValue("x" + n, 3000) : "x" + n) + "')");
        }
    });
    const std::string source = scratch.Path("rows.txt");
    {
        std::ofstream out(source, std::ios::binary);
        for (int i = 1; i <= 30; ++i)
            out << 1000 + i << '\t' << (i % 4 == 0 ? LongValue("imported" + std::to_string(i), 2500) : "i")
                << '\r';
    }
    const std::pair<const char*, std::function<void(QNK_DataBase&)>> operations[] = {
        {"INSERTs of long values",
         [](QNK_DataBase& database) {
             for (int k = 1; k <= 12; ++k)
                 database.SqlExecute("INSERT INTO t VALUES (" + std::to_string(k) + ", '" +
                                     LongValue("x" + std::to_string(k), 3000) + "', '" +
                                     LongValue("b" + std::to_string(k), 2000) + "')");
         }},
        {"INSERT ... SELECT",
         [](QNK_DataBase& database) { database.SqlExecute("INSERT INTO p (id, x) SELECT id, x FROM p"); }},
        {"DeleteRecord and AddRecord",
         [](QNK_DataBase& database) {
             QNK_BaseObject& table = *database.FindBaseObject("p");
             for (const RecID record : {3, 8, 12}) {
                 table.GoToRecID(record);
                 table.DeleteRecord();
             }
             for (int k = 1; k <= 2; ++k) {
                 table.SetBlank();
                 table.FindField("id")->SetString(std::to_string(500 + k));
                 table.FindField("x")->SetString(LongValue("new x" + std::to_string(k), 2800));
                 table.AddRecord();
             }
         }},
        {"import after a DELETE",
         [&](QNK_DataBase& database) {
             database.SqlExecute("DELETE FROM p WHERE id = 3 OR id = 8");
             database.SqlSelect("SELECT id, x FROM p")->ImportText(source, '\t', '\r', "");
         }},
    };
    for (const auto& [label, operation] : operations)
        ExpectNoValueReadWrongly(operation, {WriteFailure::kThreeInARow}, Holding::kByRecord, label);
}

}  // namespace
}  // namespace quenlo
