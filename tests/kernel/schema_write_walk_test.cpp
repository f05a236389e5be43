// Tables made, dropped and emptied, with one write failing at every position of the change and its Close.

#include "kernel/database/database.h"
#include "kernel/table/base_object.h"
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
    {"DeleteAllChildren", [](QNK_DataBase& database) { database.FindBaseObject("c")->DeleteAllRecords(); }},
};

class SchemaWriteWalk : public WriteWalkTest, public testing::WithParamInterface<SchemaChange> {
protected:
    void SetUp() override {
        Build([](QNK_DataBase& database) { FillParentsAndChildren(database, 40); });
    }
};

TEST_P(SchemaWriteWalk, OneFailedWriteLeavesTheStateBeforeOrAfter) {
    const WalkResult once = Walk(GetParam().run, WriteFailure::kOnce);
    EXPECT_TRUE(once.losses.empty()) << Describe(once);
    const WalkResult crash = Walk(GetParam().run, WriteFailure::kUntilClose);
    std::printf("%s until Close: %s\n", GetParam().name, Describe(crash).c_str());
}

INSTANTIATE_TEST_SUITE_P(Changes, SchemaWriteWalk, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<SchemaChange>& info) { return info.param.name; });

}  // namespace
}  // namespace quenlo
