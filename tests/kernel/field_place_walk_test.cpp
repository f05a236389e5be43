// A column's place in its table names its files. Columns added after a drop, with writes failing at every
// position of the change and its Close: no value may read wrongly with error 0, and the database must open.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/volume/data_file.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
#include "platform/file.h"
#include "support/errors.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

constexpr int kRecords = 20;

class FieldPlaceWalk : public WriteWalkTest {
protected:
    /// `p (id Long, v VarChar(50), x Text(100), b BLOB, n Long)` with `kRecords` records, and with `v`
    /// dropped after them when `dropFirst` says so: the catalogue then has a free item among those of p's
    /// columns.
    void BuildTable(bool dropFirst) {
        Build([&](QNK_DataBase& database) {
            database.SqlExecute("CREATE TABLE p (id Long, v VarChar(50), x Text(100), b BLOB, n Long)");
            for (int i = 1; i <= kRecords; ++i) {
                const std::string n = std::to_string(i);
                database.SqlExecute("INSERT INTO p (id, v, x, b, n) VALUES (" + n + ", 'secret v" + n +
                                    "', 'text" + n + "', 'blob" + n + "', " + std::to_string(10 * i) + ")");
            }
            if (dropFirst)
                database.SqlExecute("ALTER TABLE p DROP v");
        });
    }
};

// The new column comes last, after a drop as without one, and keeps its place when the database is opened
// again.
TEST_F(FieldPlaceWalk, AColumnAddedAfterADropComesLast) {
    BuildTable(true);
    const auto names = [](QNK_DataBase& database) {
        const QNK_BaseObject& table = *database.FindBaseObject("p");
        std::string text;
        for (uint16_t position = 1; position <= table.GetFieldCount(); ++position)
            text += std::string(table.GetField(position)->GetName()) + " ";
        return text;
    };
    QNK_DataBase& database = QNK_NewDataBase();
    database.Open(templateDir.Path("test"));
    ASSERT_EQ(database.SqlExecute("ALTER TABLE p ADD z Long"), 0);
    EXPECT_EQ(names(database), "id x b n z ");
    database.Close();
    database.Open(templateDir.Path("test"));
    EXPECT_EQ(names(database), "id x b n z ");
    database.Close();
    QNK_DeleteDataBase(database);
}

// A column added where an earlier one was dropped takes the place after the last column, as on a table
// without such a history; a failure in between leaves it whole or absent and the others reading their own
// values.
TEST_F(FieldPlaceWalk, AColumnAddedAfterADropLeavesEveryOtherColumnItsValues) {
    for (const bool dropFirst : {true, false}) {
        BuildTable(dropFirst);
        const std::string history = dropFirst ? "after DROP v" : "fresh";
        for (const WriteFailure failure : kWalkedFailures) {
            const WalkResult result =
                Walk([](QNK_DataBase& database) { database.SqlExecute("ALTER TABLE p ADD z Long INDEXED"); },
                     failure, Holding::kWhole, history);
            EXPECT_TRUE(result.wrongValues.empty()) << history << ": " << Describe(result);
            EXPECT_TRUE(result.unopenable.empty()) << history << ": " << Describe(result);
            // A crash in the catalogue's own flush leaves items past its map, which only DIAGNOSE names.
            const std::vector<uint64_t> allowed =
                failure == WriteFailure::kUntilClose ? result.diagnosedOnly : std::vector<uint64_t>{};
            EXPECT_EQ(result.losses, allowed) << history << ": " << Describe(result);
        }
    }
}

/// A table, what it went through before, and the column that is dropped from it.
struct DropCase {
    const char* name;
    const char* create;
    const char* row;  ///< The values of record i, where "#" stands for i.
    std::vector<const char*> history;
    const char* drop;
    const char* column;  ///< The one that `drop` drops.
};

const DropCase kDrops[] = {
    // The drop moves a Text column's slot and BLOB files.
    {"DROP a before a Text column",
     "CREATE TABLE p (id Long, a Long, v VarChar(20) INDEXED, x Text(100), n Long)",
     "#, 1#, 'v#', 'text #', 2#",
     {},
     "ALTER TABLE p DROP a",
     "a"},
    // The files of a column added after another table lie past that table's in the volume's list of files,
    // apart from those of the columns before it.
    {"DROP x after ADD z",
     "CREATE TABLE p (id Long INDEXED, v VarChar(50) INDEXED, x Text, b BLOB, vb VarBinary(40), n Long)",
     "#, 'v#', 'text #', 'blob #', 'vb#', #",
     {"CREATE TABLE q (k Long)", "ALTER TABLE p ADD z VarChar(20)", "UPDATE p SET z = 'zz val'"},
     "ALTER TABLE p DROP x",
     "x"},
};

std::string ValuesOf(std::string_view row, int record) {
    std::string values;
    for (const char c : row)
        values += c == '#' ? std::to_string(record) : std::string(1, c);
    return values;
}

class FieldDropWalk : public WriteWalkTest {
protected:
    void BuildTable(const DropCase& drop) {
        Build([&](QNK_DataBase& database) {
            ASSERT_EQ(database.SqlExecute(drop.create), 0);
            for (int i = 1; i <= kRecords; ++i)
                database.SqlExecute("INSERT INTO p VALUES (" + ValuesOf(drop.row, i) + ")");
        });
        // A session of its own, so that the drop's table has been opened and closed with the column.
        QNK_DataBase& database = QNK_NewDataBase();
        database.Open(templateDir.Path("test"));
        for (const char* const statement : drop.history)
            EXPECT_GE(database.SqlExecute(statement), 0) << statement;
        database.Close();
        QNK_DeleteDataBase(database);
    }

    /// Runs `statement` and the Close after it on the database in `folder`, every write failing from the
    /// `killedAt`-th on (none for 0), and gives the count of the statement's own writes.
    static uint64_t RunKilled(const std::string& folder, const std::string& statement, uint64_t killedAt) {
        QNK_DataBase& database = QNK_NewDataBase();
        database.Open(folder + "/test");
        const platform::FileCounts start = platform::GetFileCounts();
        if (killedAt != 0)
            platform::FailNthWrite(killedAt, true);
        ErrorOf([&] { database.SqlExecute(statement); });
        const platform::FileCounts stop = platform::GetFileCounts();
        ErrorOf([&] { database.Close(); });
        platform::FailNthWrite(0);
        QNK_DeleteDataBase(database);
        return (stop.writes - start.writes) + (stop.syncs - start.syncs);
    }

    /// Whether the catalogue of a copy of the database in `folder` names `column` of `p`.
    static bool NamesColumn(const TempDir& folder, const char* column) {
        const TempDir copy;
        std::filesystem::remove_all(copy.Path());
        std::filesystem::copy(folder.Path(), copy.Path(), std::filesystem::copy_options::recursive);
        QNK_DataBase& database = QNK_NewDataBase();
        bool names = false;
        ErrorOf([&] {
            database.Open(copy.Path("test"));
            names = database.FindBaseObject("p")->FindField(column) != nullptr;
            database.Close();
        });
        QNK_DeleteDataBase(database);
        return names;
    }

    /// What a reopen and a later change find, and what the open after that finds.
    static std::string Inspect(const std::string& path) {
        std::string text;
        for (int session = 0; session < 2; ++session) {
            QNK_DataBase& reader = QNK_NewDataBase();
            const ErrorCode code = ErrorOf([&] {
                reader.Open(path);
                text += session == 0 ? DescribeAndChange(reader.GetStored())
                                     : DescribeContents(reader.GetStored());
                reader.Close();
            });
            QNK_DeleteDataBase(reader);
            Require(code == ErrorCode::kNoError, code);
        }
        return text;
    }
};

// Whatever write of a drop fails, every column reads its own values or the drop is undone whole; a crash
// may leave only what DIAGNOSE names.
TEST_F(FieldDropWalk, ADropCutShortLeavesEveryColumnItsOwnFiles) {
    for (const DropCase& drop : kDrops) {
        BuildTable(drop);
        for (const WriteFailure failure : kWalkedFailures) {
            const WalkResult result = Walk([&](QNK_DataBase& database) { database.SqlExecute(drop.drop); },
                                           failure, Holding::kWhole, drop.name);
            EXPECT_TRUE(result.wrongValues.empty()) << drop.name << ": " << Describe(result);
            EXPECT_TRUE(result.unopenable.empty()) << drop.name << ": " << Describe(result);
            EXPECT_EQ(result.losses, result.diagnosedOnly) << drop.name << ": " << Describe(result);
        }
    }
}

// A drop killed at any write leaves files that the next open puts in step with the catalogue. That open is
// killed in its turn before each of its writes, or meets three failing writes in a row: the open after it
// must settle to what the first settle leaves, which the walks above hold to the state before the drop or
// after it.
TEST_F(FieldDropWalk, AnOpenThatSettlesADropMayBeCutShortItself) {
    for (const DropCase& drop : kDrops) {
        BuildTable(drop);
        // Into a folder that is not there yet: not every system's copy fills one that is.
        const auto copyTemplate = [&](const TempDir& to) {
            std::filesystem::remove_all(to.Path());
            std::filesystem::copy(templateDir.Path(), to.Path(), std::filesystem::copy_options::recursive);
        };
        const TempDir counted;
        copyTemplate(counted);
        // The files wait aside only until the statement ends; a kill in the Close after it leaves none. A
        // kill after the catalogue has let go of the column leaves them for deletion, which a few positions
        // show: those after them add only the recovery of the catalogue's indexes, which other walks take.
        const uint64_t writes = RunKilled(counted.Path(), drop.drop, 0);
        int dropsStored = 0;
        for (uint64_t killedAt = 1; killedAt <= writes + 1 && dropsStored < 3; ++killedAt) {
            const TempDir crashed;
            copyTemplate(crashed);
            RunKilled(crashed.Path(), drop.drop, killedAt);
            if (!NamesColumn(crashed, drop.column))
                ++dropsStored;
            for (const WriteFailure failure : {WriteFailure::kUntilClose, WriteFailure::kThreeInARow}) {
                QNK_DataBase* database = nullptr;
                std::string opened;
                const WalkSteps steps = {
                    .begin =
                        [&](const std::string& path) {
                            database = &QNK_NewDataBase();
                            opened = path;
                        },
                    .operation = [&] { database->Open(opened); },
                    .end =
                        [&] {
                            // A crash leaves no more of a session that the settle began than the settle
                            // wrote.
                            if (failure == WriteFailure::kUntilClose)
                                platform::FailNthWrite(1, true);
                            const ErrorCode code = ErrorOf([&] { database->Close(); });
                            QNK_DeleteDataBase(*std::exchange(database, nullptr));
                            platform::FailNthWrite(0);
                            if (failure != WriteFailure::kUntilClose)
                                Require(code == ErrorCode::kNoError, code);
                        },
                    .inspect = [](const std::string& path) { return Inspect(path); },
                };
                const std::string label = std::string(drop.name) + ", killed at " + std::to_string(killedAt);
                const WalkResult result =
                    WalkWrites(crashed.Path(), "test", steps, failure, Holding::kWhole, label);
                EXPECT_TRUE(result.losses.empty())
                    << label << ", " << FailureName(failure) << ": " << Describe(result);
            }
        }
    }
}

}  // namespace
}  // namespace quenlo
