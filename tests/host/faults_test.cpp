// A full disk and a killed process, at every write of a database's life.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include "host/fixture.h"
#include "host/write_faults.h"

namespace quenlo::standin {
namespace {

constexpr int kDiskFull = 112;
constexpr int kFileInUse = 32;
constexpr int kRecords = 60;

/// Each test takes the writes whose number leaves its parameter as the remainder, so they can run side by
/// side.
constexpr int kShares = 8;

// The tests run a list of steps once without a fault to count its writes, then once more for each
// chosen write with a fault at that position. This works only if the steps write in the same order
// each time, so keep them free of anything random or dependent on time.
class FaultsTest : public HostFixture, public testing::WithParamInterface<int> {
protected:
    // The work is deferred, so one list can be run many times. The name is there for the messages
    // of failures.
    struct Step {
        std::string name;
        std::function<void()> run;
    };

    FaultsTest() {
        // On the smallest cache writes also come in the middle of an operation.
        host.Call("QuenloShutDown");
        host.Call("QuenloInit", 1);
        db = host.New("QDataBase");
    }

    Step Sql(const std::string& statement) {
        // The name is cut because an INSERT carries 5000 characters. The statement is copied,
        // since the step outlives this call, while db is reached through this when the step runs,
        // as a later step may have replaced it.
        return {statement.substr(0, 60), [this, statement] { db.Call("SqlExecute", statement); }};
    }

    std::vector<Step> CreateAndFill() {
        std::vector<Step> steps = {
            {"Create", [this] { db.Call("Create", File(), 4, 1024); }},
            Sql("CREATE TABLE t (id Long UNIQUE, name VarChar(60), note Text(256), up ObjectPtr REFERENCES "
                "t)"),
        };
        for (int id = 1; id <= kRecords; ++id) {
            const std::string n = std::to_string(id);
            // The last value is the reference to an earlier record: record 7 refers to 3 and
            // record 1 to 0. The target has always been inserted before.
            steps.push_back(Sql("INSERT INTO t VALUES (" + n + ", 'name " + n + "', '" +
                                std::string(5000, 'x') + "', " + std::to_string(id / 2) + ")"));
        }
        steps.push_back({"Flush", [this] { db.Call("Flush"); }});
        return steps;
    }

    std::vector<Step> Life() {
        std::vector<Step> steps = CreateAndFill();
        // The order matters: the dump is taken while note still exists and before the encryption,
        // and LoadDump needs the fresh object from "New". The DELETE takes ids 1 to 8 and leaves
        // 52 of the 60 records.
        steps.insert(steps.end(),
                     {
                         {"Indexed", [this] { Table("t").Field("name").Set("Indexed", true); }},
                         Sql("REINDEX DATABASE"),
                         Sql("UPDATE t SET name = 'a much longer name than before' WHERE id > 20"),
                         Sql("DELETE FROM t WHERE id < 9"),
                         Sql("ALTER TABLE t ADD twice Long INDEXED METHOD(id * 2)"),
                         {"SQL dump", [this] { db.Call("Dump", File("dump"), 1); }},
                         {"XML dump", [this] { db.Call("Dump", File("dump"), 2); }},
                         {"Encrypt", [this] { db.Call("ChangeEncryption", "", "key"); }},
                         Sql("ALTER TABLE t DROP note"),
                         {"Decrypt", [this] { db.Call("ChangeEncryption", "key", ""); }},
                         Sql("DEFRAGMENT"),
                         {"Close", [this] { db.Call("Close"); }},
                         {"New", [this] { db = host.New("QDataBase"); }},
                         {"LoadDump", [this] { db.Call("LoadDump", File("dump"), File("copy"), 2); }},
                         {"Close the copy", [this] { db.Call("Close"); }},
                     });
        return steps;
    }

    uint64_t CountWrites(const std::vector<Step>& steps) {
        // The tests number writes from 1, so a fault at 0 only counts. The files that the steps
        // leave stay on the disk for the caller to read or clear.
        const WriteFault none(0, Fault::kOnce);
        for (const Step& step : steps) {
            step.run();
            EXPECT_EQ(Error(), 0) << step.name;
        }
        return none.GetCallCount();
    }

    /// What a whole life leaves, found through each index.
    Rows Outcome() {
        Rows rows;
        for (const char* name : {"test", "copy"}) {
            db = host.New("QDataBase");
            EXPECT_TRUE(db.Call<bool>("Open", File(name)));
            // Every record that remains, ids 9 to 60, meets all four conditions, so one that any
            // of them fails to find is missing from the rows.
            const Rows found = Query("SELECT ** FROM t WHERE id > 0 AND name > '' AND twice > 0 AND up >= 0");
            rows.insert(rows.end(), found.begin(), found.end());
        }
        return rows;
    }

    /// Runs `work` in a process of its own, which must be killed.
    static void RunUntilKilled(const std::function<void()>& work) {
        const pid_t child = fork();
        if (child == 0) {
            work();
            // Reached only if the kill never came, which the check of the status below then
            // reports. _exit keeps the child from running the exit handlers and destructors of the
            // test program it was forked from.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // ASSERT leaves just this function, so the caller goes on to its next statement even after
        // a failure here.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }

    /// Opens what a fault has left, and reads all of it. Any error number will do, but that of a lock.
    void Salvage() {
        for (const char* name : {"test", "copy"}) {
            db = host.New("QDataBase");
            if (db.Call<bool>("Open", File(name))) {
                db.Call("Dump", File("salvaged"), 2);
                // Dump reads the tables and this statement writes to them. Their errors are not
                // looked at: what counts is that the damaged files can be worked on without a
                // crash.
                db.Call("SqlExecute", "UPDATE t SET name = 'touched' WHERE id > 5");
                db.Call("Close");
            } else {
                EXPECT_NE(Error(), 0);
                EXPECT_NE(Error(), kFileInUse);
            }
        }
        // The fresh object and the emptied folder are the state from which the list of steps can
        // start again.
        db = host.New("QDataBase");
        for (const auto& file : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::remove(file);
    }
};

// An index that cannot be written is dropped and built again when needed. Only if that saves the call may it
// be silent.
TEST_P(FaultsTest, AFailedWriteIsReportedByTheCallThatMeetsIt) {
    const std::vector<Step> steps = Life();
    const uint64_t writes = CountWrites(steps);
    RecordProperty("writes", static_cast<int>(writes));
    const Rows outcome = Outcome();
    // 52 records in each of the two databases make 104 rows. Without this check, two equally empty
    // outcomes would compare as equal below.
    ASSERT_EQ(outcome.size(), 2 * (kRecords - 8U));
    // Declared outside the loop so that it still holds the closed object when Salvage replaces db
    // and opens the files in the next round.
    Object closed;
    // Share 3 takes writes 4, 12, 20 and so on; the eight shares together meet each write exactly
    // once.
    for (uint64_t n = 1 + GetParam(); n <= writes; n += kShares) {
        for (const Fault kind : {Fault::kOnce, Fault::kPersistent}) {
            Salvage();
            SCOPED_TRACE("write " + std::to_string(n) + (kind == Fault::kOnce ? ", once" : ", for good"));
            const WriteFault fault(n, kind);
            // Stops at the first step that gives an error. Whether the fault had struck is read
            // before the step runs, so the error is accepted only from the step in which the write
            // failed, and a later step may not report it late.
            const auto failed = std::find_if(steps.begin(), steps.end(), [&](const Step& step) {
                const bool hadStruck = fault.HasStruck();
                step.run();
                EXPECT_TRUE(Error() == 0 || (!hadStruck && Error() == kDiskFull))
                    << step.name << ": " << Error();
                return Error() != 0;
            });
            // No step gave an error, so the failed write must have cost nothing: that is allowed
            // for a single failure only, and the data must equal that of the run without faults.
            if (failed == steps.end()) {
                EXPECT_EQ(kind, Fault::kOnce);
                EXPECT_EQ(Outcome(), outcome);
            }
            // A fault that was never reached would make the round prove nothing.
            EXPECT_TRUE(fault.HasStruck());
            // Closing frees the files even when it fails: the object lives on while they are opened again.
            closed = db;
            closed.Call("Close");
        }
    }
    Salvage();
}

TEST_P(FaultsTest, WhatAKilledProcessLeavesOpensOrIsRefused) {
    const std::vector<Step> steps = Life();
    const uint64_t writes = CountWrites(steps);
    for (uint64_t n = 1 + GetParam(); n <= writes; n += kShares) {
        SCOPED_TRACE("write " + std::to_string(n));
        // Each round first examines and clears what the round before has left; the first one gets
        // the complete files of the counting run. That is why one more call has to follow the
        // loop.
        Salvage();
        RunUntilKilled([&] {
            const WriteFault fault(n, Fault::kKill);
            for (const Step& step : steps)
                step.run();
        });
    }
    Salvage();
}

// The range has to start at 0 and end at kShares, or some writes would go untested.
INSTANTIATE_TEST_SUITE_P(Share, FaultsTest, testing::Range(0, kShares));

using KillTest = FaultsTest;

// KillTest is another name for the same fixture, which gives these tests a suite of their own, run
// once and without a parameter. They must not call GetParam.
TEST_F(KillTest, EveryFlushedRecordSurvives) {
    RunUntilKilled([&] {
        for (const Step& step : CreateAndFill())
            step.run();
        // The kill follows the Flush that ends the list, with no Close between them. What the
        // system has accepted outlives the process, so this shows that Flush hands the data over,
        // not that it reaches the disk.
        raise(SIGKILL);
    });
    ASSERT_TRUE(db.Call<bool>("Open", File())) << Error();
    Rows expected;
    for (int id = 1; id <= kRecords; ++id)
        expected.push_back("name " + std::to_string(id) + "|" + std::string(5000, 'x') + "|" +
                           std::to_string(id / 2));
    // Compared inside EXPECT_TRUE, so that a failure does not print 60 rows of 5000 characters.
    EXPECT_TRUE(Query("SELECT name, note, up FROM t WHERE id > 0 ORDER BY id") == expected);
}

// Killed before any write of a dropped column or of the Close after it, the next open reads every other
// column as before, or gives an error; and the columns added then start empty.
TEST_F(KillTest, AKilledDropLeavesNoOtherColumnReadingWrongly) {
    for (const bool withBlob : {false, true}) {
        SCOPED_TRACE(withBlob ? "with a BLOB" : "without a BLOB");
        db = host.New("QDataBase");
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        ASSERT_TRUE(db.Call<bool>("Create", File(), 4, 1024));
        db.Call("SqlExecute", std::string("CREATE TABLE p (id Long, v VarChar(50) INDEXED, x Text(100), ") +
                                  (withBlob ? "b BLOB, " : "") + "n Long)");
        Rows expected;
        for (int id = 1; id <= 20; ++id) {
            const std::string n = std::to_string(id);
            const std::string b = withBlob ? "'secret b" + n + "', " : "";
            db.Call("SqlExecute", "INSERT INTO p VALUES (" + n + ", 'secret v" + n + "', 'secret x" + n +
                                      "', " + b + std::to_string(10 * id) + ")");
            // Holds the columns that the drop must not touch, without v and b: record 2 gives
            // "2|secret x2|20".
            expected.push_back(n + "|secret x" + n + "|" + std::to_string(10 * id));
        }
        db.Call("Close");
        const TempDir saved;
        std::filesystem::copy(dir.Path(), saved.Path("files"));
        // Puts back the files as they were after the Close, so each round starts from the same
        // bytes and its writes have the same numbers.
        const auto restore = [&] {
            db = host.New("QDataBase");
            std::filesystem::remove_all(dir.Path());
            std::filesystem::copy(saved.Path("files"), dir.Path());
        };
        // Open belongs to the counted work, so a write that it makes has a number too. Counting
        // and killing must both go through this function, or the positions would not agree.
        const auto drop = [&] {
            ASSERT_TRUE(db.Call<bool>("Open", File()));
            db.Call("SqlExecute", "ALTER TABLE p DROP v");
            db.Call("Close");
        };
        // Whether `query` reads `rows`, or refuses with an error.
        const auto readsOrRefuses = [&](std::string_view query, const Rows& rows) {
            // An error from the SELECT counts as a refusal and is accepted. Otherwise the rows
            // must match in number, order and text, with fields numbered from 1 and joined by "|".
            const Object cursor = Select(query);
            if (Error() != 0)
                return true;
            Rows found;
            for (bool more = cursor.Call<bool>("FirstRecord"); more; more = cursor.Call<bool>("NextRecord")) {
                std::string& row = found.emplace_back();
                for (int column = 1; column <= cursor.Get<int>("FieldCount"); ++column)
                    row += (column > 1 ? "|" : "") + cursor.Field(column).Call<std::string>("GetString");
            }
            return found == rows;
        };

        restore();
        uint64_t writes = 0;
        {
            const WriteFault none(0, Fault::kOnce);
            drop();
            writes = none.GetCallCount();
        }
        // With no writes the loop below would pass without testing anything.
        ASSERT_GT(writes, 0U);
        std::vector<uint64_t> silent;
        for (uint64_t n = 1; n <= writes; ++n) {
            SCOPED_TRACE("write " + std::to_string(n));
            restore();
            RunUntilKilled([&] {
                const WriteFault fault(n, Fault::kKill);
                drop();
            });
            ASSERT_TRUE(db.Call<bool>("Open", File())) << Error();
            bool wrong = !readsOrRefuses("SELECT id, x, n FROM p ORDER BY id", expected);
            db.Call("SqlExecute", "ALTER TABLE p ADD a0 VarChar(50)");
            db.Call("SqlExecute", "ALTER TABLE p ADD a1 VarChar(50)");
            // The query stands before "|| wrong" so that it runs even if the first one has failed.
            // Each row should read like "1||", an id and two empty columns; anything else is
            // content that was never put there.
            wrong = !readsOrRefuses("SELECT id, a0, a1 FROM p ORDER BY id", [] {
                Rows empty;
                for (int id = 1; id <= 20; ++id)
                    empty.push_back(std::to_string(id) + "||");
                return empty;
            }()) || wrong;
            // Collected rather than asserted, so one run names every position that reads wrongly.
            if (wrong)
                silent.push_back(n);
            db.Call("Close");
        }
        std::string positions;
        for (const uint64_t n : silent)
            positions += " " + std::to_string(n);
        EXPECT_TRUE(silent.empty()) << silent.size() << " of " << writes << " positions:" << positions;
    }
}

// What a kill leaves of an emptying is the table as it was or empty, and it takes records in either case.
TEST_F(KillTest, AnEmptyingKilledAtAnyWriteLeavesATableThatTakesRecords) {
    const auto fill = [this] {
        db = host.New("QDataBase");
        for (const auto& file : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::remove(file);
        db.Call("Create", File(), 4, 1024);
        db.Call("SqlExecute", "CREATE TABLE p (id Long INDEXED, v VarChar(50), x Text(100))");
        for (int id = 1; id <= 20; ++id) {
            const std::string n = std::to_string(id);
            db.Call("SqlExecute", "INSERT INTO p VALUES (" + n + ", 'value " + n + "', 'text " + n + "')");
        }
        db.Call("Close");
        db = host.New("QDataBase");
    };
    // Close is part of the emptying, so writes that wait until then are counted and killed as
    // well.
    const auto empty = [this] {
        Table("p").Call("DeleteAllRecords");
        db.Call("Close");
    };
    fill();
    // Opened before the count starts, just as the child below opens before it sets its fault.
    // Write 1 is thus the first one after the Open in both.
    db.Call("Open", File());
    const uint64_t writes = CountWrites({{"DeleteAllRecords", empty}});
    std::vector<uint64_t> refused;
    for (uint64_t n = 1; n <= writes; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        fill();
        RunUntilKilled([&] {
            db.Call("Open", File());
            const WriteFault fault(n, Fault::kKill);
            empty();
        });
        ASSERT_TRUE(db.Call<bool>("Open", File())) << Error();
        const size_t left = Query("SELECT id FROM p WHERE id > 0").size();
        EXPECT_TRUE(left == 0 || left == 20) << left;
        // The error is kept at once, because Reopen and the query after it make calls of their
        // own.
        const int inserted =
            ErrorOfCall(db, "SqlExecute", std::string("INSERT INTO p VALUES (99, 'later', 'x')"));
        Reopen();
        // An insert that reports success must also be readable after the Reopen; otherwise the
        // position counts as refused too.
        if (inserted != 0 || Query("SELECT v, x FROM p WHERE id = 99") != Rows{"later|x"})
            refused.push_back(n);
    }
    EXPECT_THAT(refused, testing::IsEmpty()) << "of " << writes << " positions";
}

}  // namespace
}  // namespace quenlo::standin
