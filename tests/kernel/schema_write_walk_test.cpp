// Tables made, dropped and emptied, with one write failing at every position of the change and its Close.

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
#include "platform/file.h"
#include "support/errors.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

struct SchemaChange {
    const char* name;
    std::function<void(QNK_DataBase&)> run;

    friend void PrintTo(const SchemaChange& change, std::ostream* out) { *out << change.name; }
};

const SchemaChange kChanges[] = {
    {"CreateTable",
     [](QNK_DataBase& database) {
         Require(database.SqlExecute("CREATE TABLE q (a Long INDEXED, t VarChar(30) INDEXED, z Text(100), "
                                     "u ObjectPtr REFERENCES p)") == 0,
                 ErrorCode::kSyntax);
     }},
    {"CreateBaseObject", [](QNK_DataBase& database) { database.CreateBaseObject("q"); }},
    {"DropTable", [](QNK_DataBase& database) { database.DeleteBaseObject(database.FindBaseObject("c")); }},
    {"DropTableStatement",
     [](QNK_DataBase& database) { Require(database.SqlExecute("DROP TABLE c") == 0, ErrorCode::kSyntax); }},
    {"DeleteAllParents", [](QNK_DataBase& database) { database.FindBaseObject("p")->DeleteAllRecords(); }},
    {"DeleteAllChildren", [](QNK_DataBase& database) { database.FindBaseObject("c")->DeleteAllRecords(); }},
};

class SchemaWalk : public WriteWalkTest {
protected:
    void SetUp() override {
        Build([](QNK_DataBase& database) { FillParentsAndChildren(database, 40); });
    }
};

class SchemaWriteWalk : public SchemaWalk, public testing::WithParamInterface<SchemaChange> {};

// A crash may leave more, but no value that reads wrongly with error 0.
TEST_P(SchemaWriteWalk, OneFailedWriteLeavesTheStateBeforeOrAfter) {
    const WalkResult once = Walk(GetParam().run, WriteFailure::kOnce);
    EXPECT_TRUE(once.losses.empty()) << Describe(once);
    const WalkResult crash = Walk(GetParam().run, WriteFailure::kUntilClose);
    std::printf("%s until Close: %s\n", GetParam().name, Describe(crash).c_str());
    EXPECT_THAT(crash.wrongValues, testing::IsEmpty()) << crash.firstWrongValue;
}

INSTANTIATE_TEST_SUITE_P(Changes, SchemaWriteWalk, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<SchemaChange>& info) { return info.param.name; });

// What a crash leaves of a table being made may be half a table, but never a database that no longer opens.
TEST_F(SchemaWalk, ACrashWhileMakingATableLeavesADatabaseThatOpens) {
    for (const SchemaChange& change : {kChanges[0], kChanges[1]}) {
        const WalkResult crash = Walk(change.run, WriteFailure::kUntilClose, Holding::kWhole, change.name);
        EXPECT_TRUE(crash.unopenable.empty()) << change.name << ": " << Describe(crash);
    }
}

// What a crash leaves of a change of records or columns may be torn, but the database still opens.
TEST_F(SchemaWalk, ACrashWhileChangingRecordsLeavesADatabaseThatOpens) {
    const char* const statements[] = {
        "DELETE FROM p WHERE id < 16",
        "UPDATE p SET v = 'new value', x = 'new text', n = 7 WHERE id > 20",
        "ALTER TABLE p ADD z Long INDEXED",
        "ALTER TABLE p DROP v",
        "ALTER TABLE p DROP x",
    };
    for (const char* const statement : statements) {
        const WalkResult crash = Walk([&](QNK_DataBase& database) { database.SqlExecute(statement); },
                                      WriteFailure::kUntilClose, Holding::kWhole, statement);
        std::printf("%s until Close: %s\n", statement, Describe(crash).c_str());
        EXPECT_TRUE(crash.unopenable.empty()) << statement << ": " << Describe(crash);
    }
}

// Once the catalogue has let go of a table, a failure must not leave the host a table without storage.
TEST_F(SchemaWalk, AFailedDropLeavesTheTableWholeOrGone) {
    const auto drop = [](QNK_DataBase& database) {
        const ErrorCode code = ErrorOf([&] { database.DeleteBaseObject(database.FindBaseObject("c")); });
        EXPECT_EQ(database.FindBaseObject("c") != nullptr,
                  database.GetStored().FindUserTable("c") != nullptr);
        Require(code == ErrorCode::kNoError, code);
    };
    Walk(drop, WriteFailure::kOnce);
}

// The first Text or BLOB column of a database makes the volume that holds their values. A crash at any of its
// writes leaves a database that opens, and values as before or after.
TEST_F(WriteWalkTest, TheFirstChainedColumnOfADatabaseSurvivesACrashWhileItsVolumeIsMade) {
    const char* const statements[] = {
        "ALTER TABLE p ADD t Text(100)",
        "CREATE TABLE r (k Long, b BLOB)",
    };
    Build([](QNK_DataBase& database) {
        database.SqlExecute("CREATE TABLE p (id Long, n Long)");
        for (int i = 1; i <= 20; ++i)
            database.SqlExecute("INSERT INTO p VALUES (" + std::to_string(i) + ", " + std::to_string(7 * i) +
                                ")");
    });
    for (const char* const statement : statements) {
        for (const WriteFailure failure : kWalkedFailures) {
            const WalkResult result = Walk(
                [&](QNK_DataBase& database) {
                    Require(database.SqlExecute(statement) == 0, ErrorCode::kSyntax);
                },
                failure, Holding::kWhole, statement);
            EXPECT_TRUE(result.unopenable.empty()) << statement << ": " << Describe(result);
            EXPECT_TRUE(result.wrongValues.empty()) << statement << ": " << Describe(result);
        }
    }
}

// A killed process does not clean up: killed before the first write of the BLOB volume that the first Text or
// BLOB column makes, it leaves that file empty, which the file here stands for. The database opens read-only
// without a write, and writable, where the column is made again with its volume.
TEST_F(WriteWalkTest, AnEmptyBlobVolumeThatAKillLeftIsMadeAgain) {
    const std::string blobs = templateDir.Path("test.blb");
    for (const char* const statement : {"ALTER TABLE p ADD t Text(100)", "CREATE TABLE r (k Long, t BLOB)"}) {
        SCOPED_TRACE(statement);
        Build([](QNK_DataBase& database) {
            database.SqlExecute("CREATE TABLE p (id Long, n Long)");
            database.SqlExecute("INSERT INTO p VALUES (1, 7)");
        });
        ASSERT_FALSE(std::filesystem::exists(blobs));
        std::ofstream(blobs).close();
        const auto setWritable = [&](bool writable) {
            for (const auto& file : std::filesystem::directory_iterator(templateDir.Path()))
                std::filesystem::permissions(
                    file, writable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
        };
        const auto reopen = [&](const std::function<void(QNK_DataBase&)>& use) {
            QNK_DataBase& database = QNK_NewDataBase();
            const ErrorCode code = ErrorOf([&] {
                database.Open(templateDir.Path("test"));
                use(database);
                database.Close();
            });
            QNK_DeleteDataBase(database);
            return code;
        };
        setWritable(false);
        const platform::FileCounts start = platform::GetFileCounts();
        EXPECT_EQ(reopen([](QNK_DataBase& database) { DescribeContents(database.GetStored()); }),
                  ErrorCode::kNoError);
        EXPECT_EQ(platform::GetFileCounts().writes, start.writes);
        setWritable(true);
        EXPECT_EQ(reopen([&](QNK_DataBase& database) {
                      EXPECT_EQ(database.SqlExecute(statement), 0);
                      const std::string table = std::string(statement).find("ALTER") == 0 ? "p" : "r";
                      EXPECT_EQ(database.SqlExecute("INSERT INTO " + table + " (t) VALUES ('" +
                                                    LongValue("t", 3000) + "')"),
                                1);
                  }),
                  ErrorCode::kNoError);
        std::string text;
        EXPECT_EQ(reopen([&](QNK_DataBase& database) { text = DescribeContents(database.GetStored()); }),
                  ErrorCode::kNoError);
        EXPECT_NE(text.find(LongValue("t", 3000)), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace quenlo
