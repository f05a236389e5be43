// What a crash in a flush or a close leaves of records that were added, updated, deleted or imported: every
// write from the n-th on fails until Close, at each n in turn. A record may be left as it was or as it is
// after, or read with an error; but no value may read wrongly with error 0, in the reopen or in the change
// made after it.

#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "kernel/cursor/cursor.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/table/base_object.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

class CrashWalk : public WriteWalkTest {
protected:
    static constexpr int kRecords = 100;

    void SetUp() override {
        Build([](QNK_DataBase& database) {
            FillParentsAndChildren(database, kRecords);
            // The last children belong to the first parents, so that deleting those cuts `c` short.
            for (int i = 1; i <= 10; ++i)
                database.SqlExecute("INSERT INTO c VALUES (" + std::to_string(i) + ", " +
                                    std::to_string(i * 2) + ", 'n" + std::to_string(i) + "-" +
                                    std::to_string(kRecords + i) + "')");
        });
    }

    /// Walks `operation` and the Close after it; no position may leave more than `most` values that read
    /// wrongly with error 0.
    void ExpectWrongValuesAtMost(const std::function<void(QNK_DataBase&)>& operation, const char* label,
                                 size_t most = 0) {
        const WalkResult result = Walk(operation, WriteFailure::kUntilClose, Holding::kByRecord, label);
        std::string positions;
        for (const uint64_t n : result.wrongValues)
            positions += " " + std::to_string(n);
        EXPECT_LE(result.wrongValues.size(), most)
            << label << ": " << result.wrongValues.size() << " of " << result.writes
            << " positions:" << positions << "; first " << result.firstWrongValue;
    }

    static void AddRecords(QNK_DataBase& database) {
        for (int i = 1; i <= 30; ++i) {
            const std::string n = std::to_string(kRecords + i);
            database.SqlExecute("INSERT INTO p VALUES (" + n + ", 'new s" + n + "', 'new v" + n +
                                "', 'new x" + n + std::string(i * 10, 'x') + "', 'new b" + n +
                                std::string(i * 90, 'b') + "', " + n + ")");
            database.SqlExecute("INSERT INTO c VALUES (" + n + ", " + n + ", 'new child " + n + "')");
        }
    }

    TempDir scratch;
};

// On the smallest cache blocks go back in the middle of the adds, but never the header of a record map
// ahead of the values that it names.
TEST_F(CrashWalk, AddedRecordsAreWholeOrAbsentAtAFlushAndAClose) {
    ExpectWrongValuesAtMost(
        [](QNK_DataBase& database) {
            AddRecords(database);
            database.Flush();
        },
        "flush");
    ExpectWrongValuesAtMost(AddRecords, "close");
    ExpectWrongValuesAtMost(
        [](QNK_DataBase& database) {
            database.FindBaseObject("p")->DeleteAllRecords();
            for (int i = 1; i <= 30; ++i) {
                const std::string n = std::to_string(i);
                database.SqlExecute("INSERT INTO p VALUES (" + n + ", 'again s" + n + "', 'again v" + n +
                                    "', 'again x" + n + std::string(i * 10, 'x') + "', 'again b" + n +
                                    std::string(i * 90, 'b') + "', " + n + ")");
            }
            database.Flush();
        },
        "emptied and refilled");
}

// The children that the cascade deletes last are the highest of `c`; its files are cut back past them only
// once the map without them is stored.
TEST_F(CrashWalk, RecordsThatACascadeDeletesAreGoneOrWhole) {
    ExpectWrongValuesAtMost(
        [](QNK_DataBase& database) {
            database.SqlExecute("DELETE FROM p WHERE id < 15");
            database.Flush();
        },
        "cascade");
}

// Each column has files of its own, so a crash among them may leave a record with some columns new and the
// others old; but each value is one of the two, though shorter values free VarChar pages, and a chain that
// a Text or BLOB value gave up stays taken until its column no longer names it on the disk.
TEST_F(CrashWalk, UpdatedValuesAreOldOrNew) {
    ExpectWrongValuesAtMost(
        [](QNK_DataBase& database) {
            database.SqlExecute(
                "UPDATE p SET v = 'changed v', x = 'changed x', b = 'changed b', n = 7 WHERE id > " +
                std::to_string(kRecords - 20));
            database.Flush();
        },
        "update");
}

TEST_F(CrashWalk, ImportedRecordsAreWholeOrAbsent) {
    const std::string source = scratch.Path("rows.txt");
    {
        std::ofstream out(source, std::ios::binary);
        for (int i = 1; i <= 40; ++i)
            out << i << '\t' << i * 5 << '\t' << "imported " << i << '\r';
    }
    ExpectWrongValuesAtMost(
        [](QNK_DataBase& database) {
            database.SqlExecute("INSERT INTO c (up, w, name) SELECT id, n, s FROM p WHERE id < 40");
        },
        "INSERT ... SELECT");
    ExpectWrongValuesAtMost(
        [&](QNK_DataBase& database) {
            database.SqlSelect("SELECT up, w, name FROM c")->ImportText(source, '\t', '\r', "");
        },
        "import");
}

/// A few records, so that an insert's index pages go back before its map does.
class IndexAheadOfTheMap : public WriteWalkTest {
protected:
    IndexAheadOfTheMap() { isJudged = true; }

    void SetUp() override {
        Build([](QNK_DataBase& database) { BuildPointedTable(database, "UNIQUE"); });
    }
};

// The keys of the added records may reach the disk while the index's count and the table's map do not: the
// next open must not take that index for one that holds the table, nor a later search answer with records
// that the map does not count.
TEST_F(IndexAheadOfTheMap, IsBuiltAgainByTheNextOpen) {
    for (const WriteFailure failure : {WriteFailure::kUntilClose, WriteFailure::kThreeInARow}) {
        const WalkResult result =
            Walk([](QNK_DataBase& database) { database.SqlExecute("INSERT INTO d (k) SELECT n FROM p"); },
                 failure, Holding::kWhole, FailureName(failure));
        EXPECT_TRUE(result.misjudged.empty()) << FailureName(failure) << ": " << result.firstMisjudged;
        EXPECT_TRUE(result.wrongValues.empty()) << FailureName(failure) << ": " << result.firstWrongValue;
    }
}

}  // namespace
}  // namespace quenlo
