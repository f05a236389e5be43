// A column's place in its table names its files. Columns added after a drop, with writes failing at every
// position of the change and its Close: no value may read wrongly with error 0, and the database must open.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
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

}  // namespace
}  // namespace quenlo
