// Tables made, dropped and emptied, with one write failing at every position of the change and its Close.

#include "kernel/database/database.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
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

TEST_P(SchemaWriteWalk, OneFailedWriteLeavesTheStateBeforeOrAfter) {
    const WalkResult once = Walk(GetParam().run, WriteFailure::kOnce);
    EXPECT_TRUE(once.losses.empty()) << Describe(once);
    const WalkResult crash = Walk(GetParam().run, WriteFailure::kUntilClose);
    std::printf("%s until Close: %s\n", GetParam().name, Describe(crash).c_str());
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

}  // namespace
}  // namespace quenlo
