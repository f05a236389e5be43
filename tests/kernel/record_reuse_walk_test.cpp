// Deletions that free record numbers, chains and the tails of value files, killed at every write and with
// failed writes once and three in a row: a new record takes nothing of a deleted one before the map without
// that record is on the disk, and no file is cut back ahead of it. Each walk runs on a fresh table and after
// a history: a column dropped before, and a delete and an add earlier in the same flush.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/base/scope_guard.h"
#include "core/crypto/encryption.h"
#include "kernel/cursor/cursor.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "platform/file.h"
#include "support/temp_dir.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

using Operation = std::function<void(QNK_DataBase&)>;

/// Writes `count` lines for an import into `p (id, v, x)` at `path`, every fourth with a value of several
/// blocks in `x`, and gives the path.
std::string WriteImportRows(const std::string& path, int count) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(1000 + i);
        out << n << '\t' << "imported v" << n << '\t'
            << (i % 4 == 0 ? LongValue("imported x" + n, 2500) : "imported x" + n) << '\r';
    }
    return path;
}

enum class History { kFresh, kDroppedColumn, kEarlierDeleteAndAdd };

constexpr History kHistories[] = {History::kFresh, History::kDroppedColumn, History::kEarlierDeleteAndAdd};

const char* HistoryName(History history) {
    switch (history) {
        case History::kFresh: return "fresh";
        case History::kDroppedColumn: return "dropped column";
        case History::kEarlierDeleteAndAdd: return "earlier delete and add";
    }
    return "";
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

class RecordReuseWalk : public WriteWalkTest {
protected:
    /// `p (id Long INDEXED, v VarChar(50), x Text(100), n Long)` with 20 records, every fifth with a Text of
    /// several blocks; with a dropped column before `v` in its history when asked.
    void BuildTextTable(History history) {
        Build([history](QNK_DataBase& db) {
            const bool drop = history == History::kDroppedColumn;
            db.SqlExecute(std::string("CREATE TABLE p (id Long INDEXED, ") + (drop ? "gone Long, " : "") +
                          "v VarChar(50), x Text(100), n Long)");
            for (int i = 1; i <= 20; ++i) {
                const std::string n = std::to_string(i);
                const std::string x = i % 5 == 0 ? LongValue("secret x" + n, 3000) : "secret x" + n;
                db.SqlExecute("INSERT INTO p (id, v, x, n) VALUES (" + n + ", 'secret v" + n + "', " +
                              Quoted(x) + ", " + std::to_string(10 * i) + ")");
            }
            if (drop)
                db.SqlExecute("ALTER TABLE p DROP gone");
        });
    }

    /// `p (id Long INDEXED, v VarChar(50) INDEXED, x Text(100), b BLOB, n Long)` with 20 records and `q` with
    /// 10, for a deletion that cuts `p` short.
    void BuildTwoTables(History history) {
        Build([history](QNK_DataBase& db) {
            const bool drop = history == History::kDroppedColumn;
            db.SqlExecute(std::string("CREATE TABLE p (id Long INDEXED, ") + (drop ? "gone Long, " : "") +
                          "v VarChar(50) INDEXED, x Text(100), b BLOB, n Long)");
            db.SqlExecute("CREATE TABLE q (k Long INDEXED, t Text(100))");
            for (int i = 1; i <= 20; ++i) {
                const std::string n = std::to_string(i);
                const bool chained = i % 5 == 0;
                db.SqlExecute("INSERT INTO p (id, v, x, b, n) VALUES (" + n + ", 'v" + n + "', " +
                              Quoted(chained ? LongValue("x" + n, 2500) : "x" + n) + ", " +
                              Quoted(chained ? LongValue("b" + n, 1800) : "b" + n) + ", " +
                              std::to_string(10 * i) + ")");
            }
            for (int i = 1; i <= 10; ++i) {
                const std::string n = std::to_string(i);
                db.SqlExecute("INSERT INTO q VALUES (" + n + ", 'q" + n + "')");
            }
            if (drop)
                db.SqlExecute("ALTER TABLE p DROP gone");
        });
    }

    /// A delete and an add that the operation under test finds in the same flush; no case deletes the
    /// record that it adds, so that a state between them and the case is one of those after.
    static void EarlierDeleteAndAdd(QNK_DataBase& db) {
        db.SqlExecute("DELETE FROM p WHERE id = 3");
        db.SqlExecute("INSERT INTO p (id, v, x, n) VALUES (0, 'new v0', " +
                      Quoted(LongValue("new x0", 2000)) + ", 7000)");
    }

    /// Walks `operation` after `history` with each kind of failure. No position may leave the database
    /// unopenable or a value of neither state read with error 0.
    void ExpectSound(History history, const std::string& label, const Operation& operation) {
        const Operation run = [&](QNK_DataBase& db) {
            if (history == History::kEarlierDeleteAndAdd)
                EarlierDeleteAndAdd(db);
            operation(db);
        };
        for (const WriteFailure failure : kWalkedFailures) {
            const std::string name = label + ", " + HistoryName(history);
            const WalkResult result = Walk(run, failure, Holding::kByRecord, name);
            EXPECT_TRUE(result.wrongValues.empty())
                << name << ": " << result.wrongValues.size() << " of " << result.writes << " read wrongly; "
                << result.firstWrongValue << "; " << Describe(result);
            EXPECT_TRUE(result.unopenable.empty()) << name << ": " << result.unopenable.size() << " of "
                                                   << result.writes << " unopenable; " << Describe(result);
        }
    }

    TempDir scratch;
};

class RecordReuseByHistory : public RecordReuseWalk, public testing::WithParamInterface<History> {};

// The map without the deleted records reaches the disk before a new record takes their numbers or their
// chains, and the map that names the new record after its values: else a crash leaves the stored map
// naming an old record with the new one's values, or the other way round.
TEST_P(RecordReuseByHistory, ADeleteAndAnAddInOneFlushTakeNothingOfTheDeletedRecords) {
    BuildTextTable(GetParam());
    ExpectSound(GetParam(), "delete and add", [](QNK_DataBase& db) {
        db.SqlExecute("DELETE FROM p WHERE id = 5 OR id = 6");
        db.SqlExecute("INSERT INTO p (id, v, x, n) VALUES (500, 'new v500', " +
                      Quoted(LongValue("new x500", 2800)) + ", 5000)");
        db.SqlExecute("INSERT INTO p (id, v, x, n) VALUES (600, 'new v600', 'new x600', 6000)");
        db.Flush();
    });
}

TEST_P(RecordReuseByHistory, OtherWaysOfAddingAfterADeleteTakeNothingOfTheDeletedRecords) {
    BuildTextTable(GetParam());
    const std::string source = WriteImportRows(scratch.Path("rows.txt"), 12);
    ExpectSound(GetParam(), "ImportText", [&](QNK_DataBase& db) {
        db.SqlExecute("DELETE FROM p WHERE id = 8 OR id = 10");
        db.SqlSelect("SELECT id, v, x FROM p")->ImportText(source, '\t', '\r', "");
    });
    ExpectSound(GetParam(), "INSERT ... SELECT", [](QNK_DataBase& db) {
        db.SqlExecute("DELETE FROM p WHERE id = 8 OR id = 10");
        db.SqlExecute("INSERT INTO p (id, v, x, n) SELECT id, v, x, n FROM p WHERE id > 14");
    });
    ExpectSound(GetParam(), "DeleteRecord and AddRecord", [](QNK_DataBase& db) {
        QNK_BaseObject& table = *db.FindBaseObject("p");
        for (const RecID record : {10, 4, 6}) {
            ASSERT_TRUE(table.GoToRecID(record));
            ASSERT_TRUE(table.DeleteRecord());
        }
        for (const int id : {800, 900}) {
            const std::string n = std::to_string(id);
            table.FindField("id")->SetString(n);
            table.FindField("v")->SetString("added v" + n);
            table.FindField("x")->SetString(LongValue("added x" + n, 2600));
            table.FindField("n")->SetString(n);
            ASSERT_NE(table.AddRecord(), 0U);
        }
    });
}

// The value files and the map are cut back only once the map without the last records is stored, and never
// ahead of it: else the stored map names records past the end of its own bits or of the values.
TEST_P(RecordReuseByHistory, DeletingTheLastRecordsCutsNoFileAheadOfTheMap) {
    BuildTwoTables(GetParam());
    ExpectSound(GetParam(), "DELETE", [](QNK_DataBase& db) { db.SqlExecute("DELETE FROM p WHERE id > 6"); });
    ExpectSound(GetParam(), "DELETE and Flush", [](QNK_DataBase& db) {
        db.SqlExecute("DELETE FROM p WHERE id > 6");
        db.Flush();
    });
    ExpectSound(GetParam(), "cursor DeleteAll",
                [](QNK_DataBase& db) { db.SqlSelect("SELECT id FROM p WHERE id > 6")->DeleteAllRecords(); });
}

INSTANTIATE_TEST_SUITE_P(Histories, RecordReuseByHistory, testing::ValuesIn(kHistories),
                         [](const testing::TestParamInfo<History>& info) {
                             switch (info.param) {
                                 case History::kFresh: return std::string("Fresh");
                                 case History::kDroppedColumn: return std::string("DroppedColumn");
                                 case History::kEarlierDeleteAndAdd:
                                     return std::string("EarlierDeleteAndAdd");
                             }
                             return std::string();
                         });

// Adds and deletes in one flush: the maps that store them take the indexes with them, so that no index on
// the disk is a removal and an addition away from the map, whose counts balance, so that the open would keep
// it: a search would then miss the added record and find the deleted one, and a UNIQUE key be held twice.
TEST_F(RecordReuseWalk, AnIndexOnTheDiskIsNeverARemovalAndAnAdditionAwayFromTheMap) {
    Build([](QNK_DataBase& db) {
        db.SqlExecute("CREATE TABLE p (id Long UNIQUE, v VarChar(50) INDEXED)");
        for (int i = 1; i <= 20; ++i)
            db.SqlExecute("INSERT INTO p VALUES (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
    });
    const std::pair<const char*, Operation> cases[] = {
        {"add and delete",
         [](QNK_DataBase& db) {
             db.SqlExecute("INSERT INTO p VALUES (800, 'v800')");
             db.SqlExecute("DELETE FROM p WHERE id = 3");
         }},
        {"add, delete and add",
         [](QNK_DataBase& db) {
             db.SqlExecute("INSERT INTO p VALUES (800, 'v800')");
             db.SqlExecute("DELETE FROM p WHERE id = 3");
             db.SqlExecute("INSERT INTO p VALUES (801, 'v801')");
         }},
    };
    for (const auto& [label, operation] : cases) {
        for (const WriteFailure failure : kWalkedFailures) {
            const WalkResult result = Walk(operation, failure, Holding::kByRecord, label);
            EXPECT_TRUE(result.indexMisses.empty())
                << label << ", " << FailureName(failure) << ": " << result.indexMisses.size() << " of "
                << result.writes << " leave an index out of step; " << Describe(result);
            EXPECT_TRUE(result.wrongValues.empty()) << result.firstWrongValue;
            EXPECT_TRUE(result.unopenable.empty()) << Describe(result);
        }
    }
}

// A delete that meets a failed write after an add that is not yet stored: the map then holds both, and a
// kill in the flush after it leaves no record with a value that it never held.
TEST_F(RecordReuseWalk, ADeleteAfterAnUnstoredAddThatMeetsAFailedWriteLeavesEachRecordWhole) {
    Build([](QNK_DataBase& db) {
        db.SqlExecute("CREATE TABLE p (id Long, v VarChar(50), n Long)");
        for (int i = 1; i <= 20; ++i) {
            const std::string n = std::to_string(i);
            db.SqlExecute("INSERT INTO p VALUES (" + n + ", 'secret v" + n + "', " + n + ")");
        }
    });
    openToChange = [](QNK_DataBase& db, const std::string& path) {
        db.Open(path);
        QNK_BaseObject& table = *db.FindBaseObject("p");
        table.FindField("id")->SetString("800");
        table.FindField("v")->SetString("added v800");
        table.FindField("n")->SetString("800");
        Require(table.AddRecord() != 0, ErrorCode::kAssertionFail);
        Require(table.GoToRecID(3), ErrorCode::kAssertionFail);
        platform::FailNthWrite(1);
        const ScopeGuard noMoreFailures([] { platform::FailNthWrite(0); });
        table.DeleteRecord();
    };
    const WalkResult result =
        Walk([](QNK_DataBase& db) { db.Flush(); }, WriteFailure::kUntilClose, Holding::kByRecord, "Flush");
    EXPECT_TRUE(result.wrongValues.empty()) << result.wrongValues.size() << " of " << result.writes
                                            << " read wrongly; " << result.firstWrongValue;
    EXPECT_TRUE(result.unopenable.empty()) << Describe(result);
}

// Imported records take the numbers that a delete freed and new ones past the end: a kill or failed writes
// while the map is stored leave a header that its bits agree with, so that later adds still find a number.
TEST_F(RecordReuseWalk, AnImportAfterADeleteLeavesAMapThatLaterAddsStillTake) {
    BuildTwoTables(History::kDroppedColumn);
    const std::string source = WriteImportRows(scratch.Path("rows.txt"), 30);
    for (const WriteFailure failure : kWalkedFailures) {
        const WalkResult result = Walk(
            [&](QNK_DataBase& db) {
                db.SqlExecute("DELETE FROM p WHERE id = 3 OR id = 8");
                db.SqlSelect("SELECT id, v, x FROM p")->ImportText(source, '\t', '\r', "");
            },
            failure, Holding::kByRecord, "ImportText");
        EXPECT_TRUE(result.refusedAdds.empty())
            << FailureName(failure) << ": " << result.refusedAdds.size() << " of " << result.writes
            << " refuse a later add; " << Describe(result);
        EXPECT_TRUE(result.wrongValues.empty()) << result.firstWrongValue;
        EXPECT_TRUE(result.unopenable.empty()) << Describe(result);
    }
}

// The children that a cascade deletes are the last of `c`, whose files are cut back past them.
TEST_F(RecordReuseWalk, ACascadeThatDeletesTheLastChildrenCutsNoFileAheadOfTheMap) {
    Build([](QNK_DataBase& db) { FillParentsAndChildren(db, 40); });
    for (const WriteFailure failure : kWalkedFailures) {
        const WalkResult result = Walk(
            [](QNK_DataBase& db) {
                db.SqlExecute("DELETE FROM p WHERE id < 15");
                db.Flush();
            },
            failure, Holding::kByRecord, "cascade");
        EXPECT_TRUE(result.wrongValues.empty()) << result.firstWrongValue;
        EXPECT_TRUE(result.unopenable.empty()) << Describe(result);
    }
}

// A deletion that zeroes the pointers to its records or deletes the records that point to them: on the disk
// the target's map frees the numbers only after those pointers and records are gone, by every way that
// deletes and every way that the map reaches the disk, also where a write that fails on the way is followed
// by a crash. Else a crash leaves a pointer to a free number, which the next record takes.
TEST_F(RecordReuseWalk, APointerNeverNamesANumberThatTheDiskHasFreed) {
    Build([](QNK_DataBase& db) {
        db.SqlExecute("CREATE TABLE p (id Long INDEXED, v VarChar(50), n Long)");
        db.SqlExecute("CREATE TABLE c (up ObjectPtr REFERENCES p ON DELETE CASCADE, w Long)");
        db.SqlExecute("CREATE TABLE d (up ObjectPtr REFERENCES p ON DELETE SET NULL, k Long)");
        for (int i = 1; i <= 8; ++i) {
            const std::string n = std::to_string(i);
            db.SqlExecute("INSERT INTO p VALUES (" + n + ", 'v" + n + "', " + n + ")");
            db.SqlExecute("INSERT INTO c VALUES (" + n + ", " + n + ")");
            if (i % 2 == 1)
                db.SqlExecute("INSERT INTO d VALUES (" + n + ", " + n + ")");
        }
    });
    const auto deleteThreeAndSix = [](QNK_DataBase& db) {
        db.SqlExecute("DELETE FROM p WHERE id = 3 OR id = 6");
    };
    const std::pair<const char*, Operation> cases[] = {
        {"DELETE and INSERT",
         [&](QNK_DataBase& db) {
             deleteThreeAndSix(db);
             db.SqlExecute("INSERT INTO p VALUES (800, 'v800', 80)");
         }},
        {"DELETE and a column dropped",
         [&](QNK_DataBase& db) {
             deleteThreeAndSix(db);
             db.SqlExecute("ALTER TABLE p DROP n");
         }},
        {"DeleteRecord and AddRecord",
         [](QNK_DataBase& db) {
             QNK_BaseObject& table = *db.FindBaseObject("p");
             Require(table.GoToRecID(5) && table.DeleteRecord(), ErrorCode::kAssertionFail);
             table.FindField("id")->SetString("900");
             Require(table.AddRecord() != 0, ErrorCode::kAssertionFail);
         }},
        {"cursor DeleteAll",
         [](QNK_DataBase& db) { db.SqlSelect("SELECT id FROM p WHERE id > 4")->DeleteAllRecords(); }},
        {"DELETE of every record", [](QNK_DataBase& db) { db.SqlExecute("DELETE FROM p WHERE id > 0"); }},
        {"DeleteAllRecords", [](QNK_DataBase& db) { db.FindBaseObject("p")->DeleteAllRecords(); }},
    };
    for (const auto& [label, operation] : cases) {
        for (const WriteFailure failure :
             {WriteFailure::kUntilClose, WriteFailure::kThreeInARow, WriteFailure::kOnceThenKilled}) {
            const WalkResult result = Walk(operation, failure, Holding::kByRecord, label);
            EXPECT_TRUE(result.wrongValues.empty())
                << label << ", " << FailureName(failure) << ": " << result.wrongValues.size() << " of "
                << result.writes << " read wrongly; " << result.firstWrongValue;
            EXPECT_TRUE(result.unopenable.empty()) << label << ": " << Describe(result);
        }
    }
}

// The pointers that a DELETE zeroes reach the disk with the target's map, which a later statement of the
// session may store at once: a column dropped or converted there. Their index must say that it may be out of
// step before any of them is stored, or a crash leaves a pointer that reads 0 and that its index misses.
TEST_F(RecordReuseWalk, APointerZeroedAheadOfItsTargetsMapIsFoundByItsIndex) {
    Build([](QNK_DataBase& db) { BuildPointedTable(db, "INDEXED"); });
    const std::pair<const char*, Operation> laterChanges[] = {
        {"column dropped", [](QNK_DataBase& db) { db.SqlExecute("ALTER TABLE p DROP n"); }},
        {"type changed",
         [](QNK_DataBase& db) {
             QNK_BaseObject& table = *db.FindBaseObject("p");
             table.ChangeType(*table.FindField("n"), FieldType::kDouble, 0);
         }},
    };
    for (const auto& [label, change] : laterChanges) {
        const WalkResult result = Walk(
            [&](QNK_DataBase& db) {
                db.SqlExecute("DELETE FROM p WHERE id = 3 OR id = 6");
                change(db);
            },
            WriteFailure::kUntilClose, Holding::kByRecord, label);
        EXPECT_TRUE(result.misjudged.empty()) << label << ": " << result.firstMisjudged;
        EXPECT_TRUE(result.wrongValues.empty()) << label << ": " << result.firstWrongValue;
        EXPECT_TRUE(result.unopenable.empty()) << label << ": " << Describe(result);
    }
}

// A store of the map less its removals writes nothing where the disk holds those bytes from the last one, and
// only there. The second store here makes the bytes of the first again, but the flush between them left the
// whole map on the disk, which names the records that the second one removes: the record added after it
// must not take their numbers before the disk lets them go.
TEST_F(RecordReuseWalk, AStoreOfTheSameMapAsBeforeAFlushStillFreesNoNumberAheadOfTheDisk) {
    BuildTextTable(History::kFresh);
    const auto insert = [](QNK_DataBase& db, int id, size_t length) {
        const std::string n = std::to_string(id);
        db.SqlExecute("INSERT INTO p (id, v, x, n) VALUES (" + n + ", 'new v" + n + "', " +
                      Quoted(LongValue("new x" + n, length)) + ", " + n + "0)");
    };
    for (const WriteFailure failure : kWalkedFailures) {
        const WalkResult result = WalkSession(
            [&](QNK_DataBase& db) {
                insert(db, 700, 2000);
                db.SqlExecute("DELETE FROM p WHERE id = 5");
                insert(db, 500, 2800);
                db.Flush();
            },
            [&](QNK_DataBase& db) {
                insert(db, 800, 20);
                db.SqlExecute("DELETE FROM p WHERE id = 700 OR id = 500");
                insert(db, 600, 2600);
            },
            failure, FailureName(failure));
        EXPECT_TRUE(result.wrongValues.empty())
            << FailureName(failure) << ": " << result.wrongValues.size() << " of " << result.writes
            << " read wrongly; " << result.firstWrongValue << "; " << Describe(result);
        EXPECT_TRUE(result.unopenable.empty()) << FailureName(failure) << ": " << result.unopenable.size()
                                               << " unopenable; " << Describe(result);
    }
}

// Adds that wait for their values while the removals are stored, in a map of several units, plain and under a
// key: what the disk holds after each write is the stored map less the removals, or the whole map, and the
// units between the changed ones and the header go with them.
TEST_F(RecordReuseWalk, RemovalsStoredWhileAddsWaitLeaveEveryUnitOfTheMapAsStoredLessThem) {
    constexpr int kRecords = 8'300;
    for (const std::string_view key : {"", "map key"}) {
        for (const auto& entry : std::filesystem::directory_iterator(templateDir.Path()))
            std::filesystem::remove_all(entry);
        Build([&](QNK_DataBase& db) {
            if (!key.empty())
                db.ChangeEncryption(MakeKey(""), MakeKey(key));
            db.SqlExecute("CREATE TABLE p (id Long, v VarChar(20))");
            for (int i = 1; i <= kRecords; ++i)
                db.SqlExecute("INSERT INTO p VALUES (" + std::to_string(i) + ", 'v" + std::to_string(i) +
                              "')");
        });
        openToChange = nullptr;
        openWithKeys = nullptr;
        if (!key.empty()) {
            openToChange = [key](QNK_DataBase& db, const std::string& path) {
                db.SetEncryption(MakeKey(key));
                db.Open(path);
            };
            openWithKeys = openToChange;
        }
        // The first add lands in the map's first unit and the second delete in its last.
        const WalkResult result = Walk(
            [](QNK_DataBase& db) {
                db.SqlExecute("DELETE FROM p WHERE id = 50");
                db.SqlExecute("INSERT INTO p VALUES (9001, 'v9001')");
                db.SqlExecute("DELETE FROM p WHERE id = 8250");
                db.SqlExecute("INSERT INTO p VALUES (9002, 'v9002')");
                db.SqlExecute("DELETE FROM p WHERE id = 7");
                db.SqlExecute("INSERT INTO p VALUES (9003, 'v9003')");
            },
            WriteFailure::kUntilClose, Holding::kByRecord, key.empty() ? "Plain" : "Enciphered");
        EXPECT_TRUE(result.wrongValues.empty())
            << key << ": " << result.wrongValues.size() << " of " << result.writes << " read wrongly; "
            << result.firstWrongValue;
        EXPECT_TRUE(result.unopenable.empty()) << key << ": " << Describe(result);
        EXPECT_TRUE(result.refusedAdds.empty()) << key << ": " << Describe(result);
    }
}

}  // namespace
}  // namespace quenlo
