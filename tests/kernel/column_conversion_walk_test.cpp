// A column's maximum length or type changed with writes failing at every position: the column reads as it
// was before the change or as the change left it, never a value of the other form's files with error 0, and
// the database opens, on a fresh table and after a history.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/string_fields.h"
#include "kernel/table/base_object.h"
#include "objects/table/base_object.h"
#include "platform/file.h"
#include "support/errors.h"
#include "support/volume_checker.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

constexpr int kRecords = 20;

/// The history that a change meets.
enum class History : uint8_t {
    kFresh,
    kDeletedInSession,  ///< A record deleted in the same session, not yet flushed.
    kDroppedBefore,     ///< A column that came before this one dropped in an earlier session.
};

struct ConversionCase {
    const char* name;
    const char* column;  ///< The changed column's declaration, named `c`.
    bool isLong;         ///< Whether its values take several blocks.
    /// A new maximum length, or 0 for a change of type to `type` of `size`.
    int32_t maxLength;
    FieldType type;
    uint32_t size;
    bool hasNulls;  ///< Whether every third record holds NULL in the column.
};

constexpr ConversionCase kCases[] = {
    {"String UNIQUE longer", "String(20) UNIQUE", false, 30, FieldType::kUnknown, 0, false},
    {"String UNIQUE cut", "String(20) UNIQUE", false, 12, FieldType::kUnknown, 0, false},
    {"VarChar cut", "VarChar(30)", false, 12, FieldType::kUnknown, 0, false},
    {"Long to VarChar", "Long", false, 0, FieldType::kVarChar, 20, false},
    {"Long to Double", "Long", false, 0, FieldType::kDouble, 0, false},
    {"Text to VarChar", "Text(100)", true, 0, FieldType::kVarChar, 4000, false},
    {"VarChar INDEXED to Text", "VarChar(50) INDEXED", false, 0, FieldType::kText, 100, false},
    {"VarChar with NULLs to Text", "VarChar(20)", false, 0, FieldType::kText, 100, true},
};

class ColumnConversionWalk : public WriteWalkTest {
protected:
    /// `p (id Long, [gone Long,] c <column>, n Long)` with `kRecords` records; `gone` is dropped again.
    void BuildTable(const ConversionCase& change, History history) {
        Build([&](QNK_DataBase& database) {
            const bool drops = history == History::kDroppedBefore;
            database.SqlExecute(std::string("CREATE TABLE p (id Long, ") + (drops ? "gone Long, " : "") +
                                "c " + change.column + ", n Long)");
            for (int i = 1; i <= kRecords; ++i) {
                const std::string n = std::to_string(i);
                std::string value = std::string(change.column).starts_with("Long") ? std::to_string(10 * i)
                                                                                   : "'value" + n + "-zzz'";
                if (change.isLong && i % 5 == 0)
                    value = "'" + LongValue("value" + n, 2500) + "'";
                if (change.hasNulls && i % 3 == 0)
                    value = "NULL";
                database.SqlExecute("INSERT INTO p (id, " + std::string(drops ? "gone, " : "") +
                                    "c, n) VALUES (" + n + ", " + (drops ? n + ", " : "") + value + ", " +
                                    std::to_string(7 * i) + ")");
            }
            if (drops) {
                database.SqlExecute("ALTER TABLE p DROP gone");
                database.Close();
                database.Open(templateDir.Path("test"));
            }
        });
    }

public:
    static void Change(QNK_DataBase& database, const ConversionCase& change, History history) {
        if (history == History::kDeletedInSession)
            database.SqlExecute("DELETE FROM p WHERE id = 3 OR id = 20");
        QNK_BaseObject& table = *database.FindBaseObject("p");
        QNK_Field& column = *table.FindField("c");
        if (change.maxLength != 0)
            static_cast<LimitedField&>(column).SetMaxLength(change.maxLength);
        else
            table.ChangeType(column, change.type, change.size);
    }
};

// Every position of every case, for each kind of failure; a wrong value or a database that no longer opens is
// the fault, and a position that loses a record deleted in the session, or reports what it left, is not.
TEST_F(ColumnConversionWalk, NoFailureLeavesAValueOfTheOtherFormOrAClosedDatabase) {
    for (const History history : {History::kFresh, History::kDeletedInSession, History::kDroppedBefore}) {
        for (const ConversionCase& change : kCases) {
            const std::string label =
                std::string(change.name) + (history == History::kDeletedInSession ? ", after a delete"
                                            : history == History::kDroppedBefore  ? ", after a drop"
                                                                                  : "");
            BuildTable(change, history);
            for (const WriteFailure failure :
                 {WriteFailure::kUntilClose, WriteFailure::kOnce, WriteFailure::kThreeInARow}) {
                const WalkResult result =
                    Walk([&](QNK_DataBase& database) { Change(database, change, history); }, failure,
                         history == History::kDeletedInSession ? Holding::kByRecord : Holding::kWhole, label);
                EXPECT_TRUE(result.wrongValues.empty()) << label << ": " << Describe(result);
                EXPECT_TRUE(result.unopenable.empty()) << label << ": " << Describe(result);
                // Without a record that the crash may bring back, what is neither before nor after is only
                // a leftover that DIAGNOSE names: a later insert, say, that fails is not one.
                if (history != History::kDeletedInSession) {
                    EXPECT_EQ(result.losses, result.diagnosedOnly) << label << ": " << Describe(result);
                }
            }
        }
    }
}

/// Opens a copy of the template's database in `folder`, which it empties first.
QNK_DataBase& OpenCopy(const std::string& templateFolder, const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::copy(templateFolder, folder);
    QNK_DataBase& database = QNK_NewDataBase();
    database.Open(folder + "/test");
    return database;
}

/// Changes the column in `database` and closes and deletes it, the `n`-th write from here and all after it
/// failing as a killed process's would, or none for 0; gives the writes and syncs of the change and its
/// Close.
uint64_t ChangeAndCloseKilledAt(QNK_DataBase& database, const ConversionCase& change, uint64_t n) {
    const platform::FileCounts start = platform::GetFileCounts();
    platform::FailNthWrite(n, true);
    ErrorOf([&] { ColumnConversionWalk::Change(database, change, History::kFresh); });
    ErrorOf([&] { database.Close(); });
    platform::FailNthWrite(0);
    const platform::FileCounts stop = platform::GetFileCounts();
    QNK_DeleteDataBase(database);
    return (stop.writes - start.writes) + (stop.syncs - start.syncs);
}

/// Copies the template to `folder` and changes the column there, the `n`-th write and all after it failing as
/// a killed process's would, or none for 0; gives the writes of the change and its Close.
uint64_t ChangeKilledAt(const std::string& templateFolder, const std::string& folder,
                        const ConversionCase& change, uint64_t n) {
    return ChangeAndCloseKilledAt(OpenCopy(templateFolder, folder), change, n);
}

/// Whether a volume in `folder` holds files that wait under a column's pending number, which the next open
/// settles.
bool HasWaitingFiles(const std::string& folder) {
    constexpr uint16_t kPendingBits = 0xC000;
    constexpr uint16_t kPending = 0x4000;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const CheckedVolume volume = ReadVolume(entry.path().string());
        if (std::any_of(volume.files.begin(), volume.files.end(),
                        [](const CheckedFile& file) { return (file.subNumber & kPendingBits) == kPending; }))
            return true;
    }
    return false;
}

// The open that settles a change cut short may itself be killed, or meet failures, at any of its writes: the
// opens after it still read the column as before or as after the change, with its length, and settle it.
// Every position that leaves files waiting is walked again, which takes minutes on a build for debugging.
TEST_F(ColumnConversionWalk, ASettleCutShortIsSettledByTheNextOpen) {
#ifndef NDEBUG
    GTEST_SKIP() << "every settle cut short is walked on an optimised build";
#endif
    // The 32-bit builds take several times as long over it, longer than a test may run.
    if constexpr (sizeof(void*) < 8)
        GTEST_SKIP() << "every settle cut short is walked on a 64-bit build";
    // After a second crash in the settle of a change to Text, a later change can find the catalogue's index
    // of its items listing a reused item under the key of the one it replaced, which DIAGNOSE names: those
    // are held to no wrong value and no database that does not open.
    const struct {
        const ConversionCase* change;
        bool leavesOnlyNamedLeftovers;
    } changes[] = {{&kCases[3], true}, {&kCases[5], false}, {&kCases[6], false}, {&kCases[7], false}};
    for (const auto& [change, leavesOnlyNamedLeftovers] : changes) {
        BuildTable(*change, History::kFresh);
        const TempDir work;
        const uint64_t writes = ChangeKilledAt(templateDir.Path(), work.Path("db"), *change, 0);
        int settles = 0;
        for (uint64_t n = 1; n <= writes; ++n) {
            ChangeKilledAt(templateDir.Path(), work.Path("db"), *change, n);
            if (!HasWaitingFiles(work.Path("db")))
                continue;
            // Failures in a row take the same turns as a kill, and are walked at one position in three.
            ++settles;
            for (const WriteFailure failure : {WriteFailure::kUntilClose, WriteFailure::kThreeInARow}) {
                if (failure == WriteFailure::kThreeInARow && settles % 3 != 1)
                    continue;
                const std::string label =
                    std::string(change->name) + ", killed at write " + std::to_string(n);
                const WalkResult result = WalkSettlingOpen(work.Path("db"), failure, label);
                EXPECT_TRUE(result.wrongValues.empty()) << label << ": " << Describe(result);
                EXPECT_TRUE(result.unopenable.empty()) << label << ": " << Describe(result);
                if (leavesOnlyNamedLeftovers) {
                    EXPECT_EQ(result.losses, result.diagnosedOnly) << label << ": " << Describe(result);
                }
            }
        }
    }
}

// A child's record has parts in each level above it. A conversion stores the table before it rewrites the
// column, so that the records deleted in the session read as they did; a record added in the session must
// then come with its parts above, or go whole.
TEST_F(ColumnConversionWalk, AChildsRecordAddedInTheSessionKeepsItsPartsAbove) {
    Build([&](QNK_DataBase& database) {
        database.SqlExecute("CREATE TABLE root (a Long, v VarChar(50))");
        ENX_DataBase& stored = database.GetStored();
        ENX_BaseObject* parent = database.FindBaseObject("root")->GetStored();
        for (const char* name : {"middle", "leaf"}) {
            ENX_BaseObject& child = ENX_BaseObject::Make(stored, name, parent, InheritanceType::kExclusive);
            child.SaveToCatalogue();
            child.InitTables();
            parent = &child;
        }
        database.Close();
        database.Open(templateDir.Path("test"));
        // The root's own records come first, so that no part has the number of its record below.
        for (const char* a : {"2", "30"})
            database.SqlExecute(std::string("INSERT INTO root (a, v) VALUES (") + a + ", 'r" + a + "')");
        database.SqlExecute("ALTER TABLE middle ADD b VarChar(20)");
        database.SqlExecute("ALTER TABLE leaf ADD c Long");
        database.SqlExecute("ALTER TABLE leaf ADD sum Long METHOD(a + c)");
        for (int i = 1; i <= 8; ++i) {
            const std::string n = std::to_string(i);
            database.SqlExecute("INSERT INTO leaf (a, v, b, c) VALUES (" + n + ", 'v" + n + "', 'b" + n +
                                "', " + std::to_string(1000 * i) + ")");
        }
    });
    // With the add, the removals are stored before it and the levels hold only additions; without it, only
    // removals, which go from the leaf up.
    for (const bool adds : {true, false}) {
        const auto change = [&](QNK_DataBase& database) {
            database.SqlExecute("DELETE FROM leaf WHERE c = 2000");
            database.SqlExecute("DELETE FROM root WHERE a = 2");
            QNK_BaseObject& leaf = *database.FindBaseObject("leaf");
            if (adds) {
                leaf.SetBlank();
                for (const auto& [name, value] :
                     {std::pair{"a", "9"}, {"v", "v9"}, {"b", "b9"}, {"c", "9000"}})
                    leaf.FindField(name)->SetString(value);
                leaf.AddRecord();
            }
            leaf.ChangeType(*leaf.FindField("c"), FieldType::kVarChar, 20);
        };
        const std::string label = adds ? "deletes and an add" : "deletes";
        for (const WriteFailure failure : kWalkedFailures) {
            const WalkResult result = Walk(change, failure, Holding::kByRecord, label);
            EXPECT_GT(result.writes, 0U);
            EXPECT_TRUE(result.wrongValues.empty()) << label << ": " << Describe(result);
            EXPECT_TRUE(result.unopenable.empty()) << label << ": " << Describe(result);
            // DIAGNOSE names a record of the leaf that reads without its parts.
            std::vector<uint64_t> orphans;
            for (size_t i = 0; i < result.left.size(); ++i) {
                if (result.left[i].find("lost the part that") != std::string::npos)
                    orphans.push_back(result.losses[i]);
            }
            EXPECT_THAT(orphans, testing::IsEmpty()) << label << ", " << FailureName(failure);
        }
    }
}

/// The record lines of what the database at `path` holds, opened as it is, or the code that opening gave.
std::string ReadRecords(const std::string& path) {
    QNK_DataBase& database = QNK_NewDataBase();
    std::string text;
    const ErrorCode code = ErrorOf([&] {
        database.Open(path);
        text = DescribeContents(database.GetStored());
        database.Close();
    });
    QNK_DeleteDataBase(database);
    if (code != ErrorCode::kNoError)
        return "open: error " + std::to_string(static_cast<int>(code));
    const size_t records = text.find('\n');
    return text.substr(records, text.find("DIAGNOSE") - records);
}

/// The names and bytes of the files in `folder`.
std::string FolderContents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(file.path(), std::ios::binary);
        files[file.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string text;
    for (const auto& [name, bytes] : files)
        text += name + ":" + std::to_string(bytes.size()) + ":" + bytes;
    return text;
}

void SetWritable(const std::string& folder, bool writable) {
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        std::filesystem::permissions(
            file, writable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    }
}

// A read-only open cannot settle a change that a crash cut short on disk, but reads each column by the form
// that the catalogue gives it all the same, and writes nothing: no file of the database, nor a volume that
// the database does not have yet. The values fit either length and type, so they read alike.
TEST_F(ColumnConversionWalk, AReadOnlyOpenAfterACrashReadsTheValuesOfTheCataloguesForm) {
    const ConversionCase* const changes[] = {&kCases[0], &kCases[3]};
    for (const ConversionCase* const change : changes) {
        BuildTable(*change, History::kFresh);
        const std::string before = ReadRecords(templateDir.Path("test"));
        const TempDir work;
        const uint64_t writes = ChangeKilledAt(templateDir.Path(), work.Path("db"), *change, 0);
        for (uint64_t n = 1; n <= writes; ++n) {
            SCOPED_TRACE(std::string(change->name) + ", killed before write " + std::to_string(n));
            ChangeKilledAt(templateDir.Path(), work.Path("db"), *change, n);
            const std::string files = FolderContents(work.Path("db"));
            SetWritable(work.Path("db"), false);
            EXPECT_EQ(ReadRecords(work.Path("db/test")), before);
            SetWritable(work.Path("db"), true);
            EXPECT_TRUE(FolderContents(work.Path("db")) == files) << "the read-only open wrote";
        }
    }
}

/// Drops `gone` from p in a copy of the template in `folder`, its `dropFailsAt`-th write failing once, then
/// changes the column, the `changeKilledAt`-th write and all after it failing as a killed process's would
/// (none for 0). Gives whether the drop failed and left the catalogue without the column, and the writes of
/// the change and its Close.
std::pair<bool, uint64_t> DropThenChangeKilled(const std::string& templateFolder, const std::string& folder,
                                               const ConversionCase& change, uint64_t dropFailsAt,
                                               uint64_t changeKilledAt) {
    QNK_DataBase& database = OpenCopy(templateFolder, folder);
    platform::FailWritesInARow(dropFailsAt, 3);
    int32_t dropped = 0;
    const ErrorCode code = ErrorOf([&] { dropped = database.SqlExecute("ALTER TABLE p DROP gone"); });
    platform::FailNthWrite(0);
    const bool isLeftover = (code != ErrorCode::kNoError || dropped != 0) &&
                            database.FindBaseObject("p")->FindField("gone") == nullptr;
    return {isLeftover, ChangeAndCloseKilledAt(database, change, changeKilledAt)};
}

// A drop whose files could not be deleted leaves them for the next open, which deletes them. A change of a
// column later in that session, cut short once the catalogue has the new form, leaves the new files waiting
// too: that open must leave them to the settle of the change, or the column reads its old files as the new
// form.
TEST_F(ColumnConversionWalk, TheDeletionOfADropsLeftoversSparesTheFilesOfAChangeThatWaits) {
    for (const ConversionCase* const change : {&kCases[3], &kCases[4], &kCases[1]}) {
        Build([&](QNK_DataBase& database) {
            database.SqlExecute("CREATE TABLE p (id Long, gone Long, c " + std::string(change->column) +
                                ", n Long)");
            for (int i = 1; i <= kRecords; ++i) {
                const std::string n = std::to_string(i);
                const std::string value = std::string(change->column).starts_with("Long")
                                              ? std::to_string(10 * i)
                                              : "'value" + n + "-zzz'";
                database.SqlExecute("INSERT INTO p (id, gone, c, n) VALUES (" + n + ", " + n + ", " + value +
                                    ", " + std::to_string(7 * i) + ")");
            }
        });
        const TempDir work;
        int leftovers = 0;
        // The positions that leave the drop's files behind take the same turns after it: a few show it.
        for (uint64_t k = 1; k < 200 && leftovers < 3; ++k) {
            const auto [isLeftover, writes] =
                DropThenChangeKilled(templateDir.Path(), work.Path("db"), *change, k, 0);
            if (!isLeftover)
                continue;
            ++leftovers;
            const std::string after = ReadRecords(work.Path("db/test"));
            // Killed at the change's first write, the session leaves what the drop stored.
            DropThenChangeKilled(templateDir.Path(), work.Path("db"), *change, k, 1);
            const std::string before = ReadRecords(work.Path("db/test"));
            for (uint64_t n = 2; n <= writes; ++n) {
                SCOPED_TRACE(std::string(change->name) + ", the drop failing at write " + std::to_string(k) +
                             ", the change killed before write " + std::to_string(n));
                DropThenChangeKilled(templateDir.Path(), work.Path("db"), *change, k, n);
                const std::string read = ReadRecords(work.Path("db/test"));
                EXPECT_TRUE(read == before || read == after)
                    << read << "\nbefore:" << before << "\nafter:" << after;
            }
        }
        EXPECT_GT(leftovers, 0) << change->name;
    }
}

}  // namespace
}  // namespace quenlo
