// Columns added and dropped with writes failing at every position, held against the states before and after
// by the walk's eyes: every field's flags, what the reopened database reads, and what a later change does
// there, where a column added after a drop must start empty.

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/crypto/encryption.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "support/errors.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

constexpr int kRecords = 20;
/// The record whose chained values take several blocks.
constexpr int kLongRecord = 5;

class ColumnChangeWalk : public WriteWalkTest {
protected:
    /// `p (id Long, v VarChar(50) [INDEXED], x Text(100), [b BLOB,] n Long)` with `kRecords` records, in a
    /// database under `key` when one is given.
    void BuildTable(bool indexed, bool withBlob, std::string_view key = {}) {
        Build([&](QNK_DataBase& database) {
            if (!key.empty())
                database.ChangeEncryption(MakeKey(""), MakeKey(key));
            database.SqlExecute(std::string("CREATE TABLE p (id Long, v VarChar(50)") +
                                (indexed ? " INDEXED" : "") + ", x Text(100)" + (withBlob ? ", b BLOB" : "") +
                                ", n Long)");
            for (int i = 1; i <= kRecords; ++i) {
                const std::string n = std::to_string(i);
                const bool isLong = i == kLongRecord;
                const std::string x = isLong ? LongValue("secret x" + n, 2500) : "secret x" + n;
                const std::string b = isLong ? LongValue("secret b" + n, 1800) : "secret b" + n;
                database.SqlExecute("INSERT INTO p (id, v, x, " + std::string(withBlob ? "b, " : "") +
                                    "n) VALUES (" + n + ", 'secret v" + n + "', '" + x + "', " +
                                    (withBlob ? "'" + b + "', " : "") + std::to_string(10 * i) + ")");
            }
        });
        if (key.empty()) {
            openToChange = nullptr;
            openWithKeys = nullptr;
            return;
        }
        openToChange = [key = std::string(key)](QNK_DataBase& database, const std::string& path) {
            database.SetEncryption(MakeKey(key));
            database.Open(path);
        };
        openWithKeys = openToChange;
    }

    WalkResult WalkStatement(const std::string& statement, WriteFailure failure, std::string_view label) {
        return Walk([&](QNK_DataBase& database) { database.SqlExecute(statement); }, failure, Holding::kWhole,
                    label);
    }
};

struct DropCase {
    const char* name;
    bool indexed;
    bool withBlob;
};

constexpr DropCase kDrops[] = {
    {"DROP v", false, false},
    {"DROP v INDEXED", true, false},
    {"DROP v with BLOB", false, true},
};

// A drop that fails leaves its files under a number that no field has; the next field made there must not
// take them for its own, whether a retry of the deletion met the failure too or not. A failure that every
// try of the Close meets too leaves what a crash there leaves, which DIAGNOSE may report as the crash's.
TEST_F(ColumnChangeWalk, AFailedWriteInADropLeavesNoFilesToALaterField) {
    for (const DropCase& drop : kDrops) {
        BuildTable(drop.indexed, drop.withBlob);
        const WalkResult once = WalkStatement("ALTER TABLE p DROP v", WriteFailure::kOnce, drop.name);
        EXPECT_TRUE(once.losses.empty()) << drop.name << ": " << Describe(once);
        const WalkResult inARow =
            WalkStatement("ALTER TABLE p DROP v", WriteFailure::kThreeInARow, drop.name);
        EXPECT_EQ(inARow.diagnosedOnly, inARow.losses) << drop.name << ": " << Describe(inARow);
    }
}

// A crash may tear the drop, but the next open puts the files in step with the catalogue again. What the
// catalogue's own files keep of the deleted properties is not this change's to order: where a crash leaves
// them torn, DIAGNOSE reports it, and every value still reads right.
TEST_F(ColumnChangeWalk, ACrashInADropLeavesNoValueReadingWrongly) {
    for (const DropCase& drop : kDrops) {
        BuildTable(drop.indexed, drop.withBlob);
        const WalkResult crash = WalkStatement("ALTER TABLE p DROP v", WriteFailure::kUntilClose, drop.name);
        EXPECT_TRUE(crash.wrongValues.empty()) << drop.name << ": " << Describe(crash);
        EXPECT_TRUE(crash.unopenable.empty()) << drop.name << ": " << Describe(crash);
        for (size_t i = 0; i < crash.losses.size(); ++i) {
            EXPECT_NE(crash.left[i].find("DIAGNOSE"), std::string::npos)
                << drop.name << " at write " << crash.losses[i] << ": " << crash.left[i];
        }
    }
}

// A column whose flag cannot be set is dropped again, so that the statement can be run once more.
TEST_F(ColumnChangeWalk, AColumnAddedByAFailedWriteHasAllItsFlagsOrIsAbsent) {
    for (const std::string_view key : {"", "k"}) {
        BuildTable(false, false, key);
        for (const std::string statement :
             {"ALTER TABLE p ADD z Long INDEXED", "ALTER TABLE p ADD z Long METHOD(n + 1) INDEXED"}) {
            const std::string label = statement.substr(12) + (key.empty() ? "" : ", encrypted");
            for (const WriteFailure failure : {WriteFailure::kOnce, WriteFailure::kThreeInARow}) {
                const WalkResult result = WalkStatement(statement, failure, label);
                EXPECT_TRUE(result.losses.empty()) << label << ": " << Describe(result);
            }
            const WalkResult crash = WalkStatement(statement, WriteFailure::kUntilClose, label);
            EXPECT_TRUE(crash.wrongValues.empty()) << label << ": " << Describe(crash);
        }
    }
}

// A write of the catalogue that fails once its stored map names the new column, and a crash later in the
// session: the column's files are still there for the catalogue that names it, and every reader agrees.
TEST_F(ColumnChangeWalk, AColumnThatTheStoredCatalogueNamesKeepsItsFiles) {
    BuildTable(false, false);
    isJudged = true;
    const WalkResult result = WalkStatement("ALTER TABLE p ADD z ObjectPtr REFERENCES p ON DELETE SET NULL",
                                            WriteFailure::kOnceThenKilled, "ADD z ObjectPtr");
    EXPECT_TRUE(result.unopenable.empty()) << Describe(result);
    EXPECT_TRUE(result.wrongValues.empty()) << result.firstWrongValue;
    EXPECT_TRUE(result.misjudged.empty()) << result.firstMisjudged;
}

// A change of Compressed rewrites every value of the column. Whatever write fails, each value reads whole,
// as it is, under the flag that the column has after the reopen, read-only too; the chains that the change
// left unused are DIAGNOSE's to report.
TEST_F(ColumnChangeWalk, AChangeOfCompressionReadsEveryValueWhole) {
    for (const char* column : {"b", "x"}) {
        for (const bool compressing : {true, false}) {
            const std::string flag = compressing ? "" : " COMPRESSED";
            Build([&](QNK_DataBase& database) {
                database.SqlExecute("CREATE TABLE p (id Long, v VarChar(50), x Text(100)" + flag +
                                    ", b BLOB" + flag + ", n Long)");
                for (int i = 1; i <= kRecords; ++i) {
                    const std::string n = std::to_string(i);
                    const size_t length = i == kLongRecord ? 2500 : 30;
                    database.SqlExecute("INSERT INTO p VALUES (" + n + ", 'v" + n + "', '" +
                                        LongValue("secret x" + n, length) + "', '" +
                                        LongValue("secret b" + n, length) + "', " + n + ")");
                }
            });
            openToChange = nullptr;
            openWithKeys = nullptr;
            const std::string label = std::string(column) + (compressing ? " compressed" : " decompressed");
            for (const WriteFailure failure : kWalkedFailures) {
                const WalkResult result = Walk(
                    [&](QNK_DataBase& database) {
                        QNK_Field& field = *database.FindBaseObject("p")->FindField(column);
                        if (compressing)
                            field.SetFlag(FieldFlag::kCompressed);
                        else
                            field.ClearFlag(FieldFlag::kCompressed);
                    },
                    failure, Holding::kWhole, label);
                EXPECT_GT(result.writes, 0U) << label;
                EXPECT_TRUE(result.wrongValues.empty()) << label << ": " << Describe(result);
                EXPECT_TRUE(result.unopenable.empty()) << label << ": " << Describe(result);
                for (size_t i = 0; i < result.losses.size(); ++i) {
                    EXPECT_NE(result.left[i].find("DIAGNOSE"), std::string::npos)
                        << label << " at write " << result.losses[i] << ": " << result.left[i];
                }
            }
            // A read-only open settles the change in memory only, and reads the same.
            QNK_DataBase* database = nullptr;
            const WalkSteps steps = {
                .begin = [&](const std::string& path) { OpenInto(database, path); },
                .operation =
                    [&] {
                        QNK_Field& field = *database->FindBaseObject("p")->FindField(column);
                        if (compressing)
                            field.SetFlag(FieldFlag::kCompressed);
                        else
                            field.ClearFlag(FieldFlag::kCompressed);
                    },
                .end =
                    [&] {
                        QNK_DataBase& closing = *std::exchange(database, nullptr);
                        ErrorOf([&] { closing.Close(); });
                        QNK_DeleteDataBase(closing);
                    },
                .inspect =
                    [](const std::string& path) {
                        for (const auto& file :
                             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
                            std::filesystem::permissions(file, std::filesystem::perms::owner_read);
                        QNK_DataBase& reader = QNK_NewDataBase();
                        std::string text;
                        const ErrorCode code = ErrorOf([&] {
                            reader.Open(path);
                            text = DescribeContents(reader.GetStored());
                        });
                        ErrorOf([&] { reader.Close(); });
                        QNK_DeleteDataBase(reader);
                        // The walk copies its files over these again, which a read-only file refuses.
                        for (const auto& file :
                             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
                            std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::owner_write);
                        return code == ErrorCode::kNoError ? text : "error " + std::to_string(int(code));
                    },
            };
            const WalkResult readOnly =
                WalkWrites(templateDir.Path(), "test", steps, WriteFailure::kUntilClose, Holding::kWhole,
                           label + ", read-only");
            EXPECT_TRUE(readOnly.wrongValues.empty()) << label << ": " << Describe(readOnly);
            EXPECT_TRUE(readOnly.unopenable.empty()) << label << ": " << Describe(readOnly);
        }
    }
}

}  // namespace
}  // namespace quenlo
