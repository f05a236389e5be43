// Emptying a table, with writes failing from every position of it and of the Close after it: the table must
// open as it was or empty, in this session and the next, and take new records and columns in either case.

#include <string>
#include <tuple>

#include <gmock/gmock.h>

#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/table/base_object.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

class DeleteAllWalk : public WriteWalkTest,
                      public testing::WithParamInterface<std::tuple<const char*, WriteFailure>> {
protected:
    void Fill(const std::string& columns) {
        Build([&](QNK_DataBase& database) {
            database.SqlExecute("CREATE TABLE p (" + columns + ")");
            for (int i = 1; i <= 20; ++i) {
                const std::string n = std::to_string(i);
                database.SqlExecute("INSERT INTO p (id, v) VALUES (" + n + ", 'value " + n + "')");
            }
        });
    }

    /// Empties `p` with writes failing as the parameter says; each inspection describes the database and a
    /// later change there, and the database once more in a session of its own.
    WalkResult WalkDeleteAll() {
        isReopenedAgain = true;
        return Walk([](QNK_DataBase& database) { database.FindBaseObject("p")->DeleteAllRecords(); },
                    std::get<1>(GetParam()));
    }
};

TEST_P(DeleteAllWalk, AnEmptyingThatStoppedLeavesATableThatTakesRecords) {
    Fill(std::get<0>(GetParam()));
    const WalkResult result = WalkDeleteAll();
    EXPECT_TRUE(result.losses.empty()) << Describe(result);
    EXPECT_THAT(result.wrongValues, testing::IsEmpty()) << result.firstWrongValue;
}

INSTANTIATE_TEST_SUITE_P(Columns, DeleteAllWalk,
                         testing::Combine(testing::Values("id Long INDEXED, v VarChar(50)",
                                                          "id Long INDEXED, v VarChar(50), x Text(100)"),
                                          testing::Values(WriteFailure::kOnce, WriteFailure::kUntilClose)));

}  // namespace
}  // namespace quenlo
