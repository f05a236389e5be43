// A column's maximum length or type changed with writes failing at every position: the column reads as it
// was before the change or as the change left it, never a value of the other form's files with error 0, and
// the database opens, on a fresh table and after a history.

#include <filesystem>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/string_fields.h"
#include "kernel/table/base_object.h"
#include "objects/table/base_object.h"
#include "platform/file.h"
#include "support/errors.h"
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
};

constexpr ConversionCase kCases[] = {
    {"String UNIQUE longer", "String(20) UNIQUE", false, 30, FieldType::kUnknown, 0},
    {"String UNIQUE cut", "String(20) UNIQUE", false, 12, FieldType::kUnknown, 0},
    {"VarChar cut", "VarChar(30)", false, 12, FieldType::kUnknown, 0},
    {"Long to VarChar", "Long", false, 0, FieldType::kVarChar, 20},
    {"Long to Double", "Long", false, 0, FieldType::kDouble, 0},
    {"Text to VarChar", "Text(100)", true, 0, FieldType::kVarChar, 4000},
    {"VarChar INDEXED to Text", "VarChar(50) INDEXED", false, 0, FieldType::kText, 100},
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

void SetWritable(const std::string& folder, bool writable) {
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        std::filesystem::permissions(
            file, writable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    }
}

// A read-only open cannot settle a change that a crash cut short on disk, but reads each column by the form
// that the catalogue gives it all the same. The values fit either length and type, so they read alike.
TEST_F(ColumnConversionWalk, AReadOnlyOpenAfterACrashReadsTheValuesOfTheCataloguesForm) {
    const ConversionCase* const changes[] = {&kCases[0], &kCases[3]};
    for (const ConversionCase* const change : changes) {
        BuildTable(*change, History::kFresh);
        const std::string before = ReadRecords(templateDir.Path("test"));
        // A first run with no failure counts the writes.
        uint64_t writes = 0;
        for (uint64_t n = 0; n <= writes; ++n) {
            SCOPED_TRACE(std::string(change->name) + ", killed before write " + std::to_string(n));
            const TempDir work;
            std::filesystem::copy(templateDir.Path(), work.Path("db"));
            QNK_DataBase& database = QNK_NewDataBase();
            database.Open(work.Path("db/test"));
            const platform::FileCounts start = platform::GetFileCounts();
            platform::FailNthWrite(n, true);
            ErrorOf([&] { Change(database, *change, History::kFresh); });
            ErrorOf([&] { database.Close(); });
            platform::FailNthWrite(0);
            const platform::FileCounts stop = platform::GetFileCounts();
            QNK_DeleteDataBase(database);
            if (n == 0) {
                writes = (stop.writes - start.writes) + (stop.syncs - start.syncs);
                continue;
            }
            SetWritable(work.Path("db"), false);
            EXPECT_EQ(ReadRecords(work.Path("db/test")), before);
            SetWritable(work.Path("db"), true);
        }
    }
}

}  // namespace
}  // namespace quenlo
