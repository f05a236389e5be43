// What the tables that a session has used cost the statements of the others: a column keeps no cache block
// to itself between statements, so that a small cache keeps its room and its block size however many
// tables have been used.

#include <string>

#include <gtest/gtest.h>

#include "kernel/cursor/cursor.h"
#include "kernel/fields/field.h"
#include "kernel/kernel_test.h"

namespace quenlo {
namespace {

using UsedTablesCost = KernelTest;

TEST_F(UsedTablesCost, ManyUsedVarCharColumnsLeaveTheCacheItsRoom) {
    constexpr int kTables = 40;
    const auto value = [](int table) { return "value of table " + std::to_string(table); };
    for (int t = 1; t <= kTables; ++t) {
        const std::string name = "o" + std::to_string(t);
        db->SqlExecute("CREATE TABLE " + name + " (k Long, v VarChar(50))");
        db->SqlExecute("INSERT INTO " + name + " VALUES (" + std::to_string(t) + ", '" + value(t) + "')");
    }
    const KRT_Cache& cache = *GetMainCache();
    EXPECT_LE(cache.GetUsed(), cache.GetCapacity());
    EXPECT_EQ(cache.GetPreferredBlockSize(), KRT_Cache::kDefaultPreferredBlockSize);

    // A column whose page the cache took back finds it again.
    for (int t = 1; t <= kTables; ++t) {
        const std::string name = "o" + std::to_string(t);
        db->SqlExecute("UPDATE " + name + " SET v = '" + value(t) + " again'");
        const auto cursor = db->SqlSelect("SELECT v FROM " + name);
        ASSERT_TRUE(cursor->FirstRecord());
        EXPECT_EQ(cursor->GetField(1)->GetString(), value(t) + " again");
    }
    EXPECT_LE(cache.GetUsed(), cache.GetCapacity());
}

}  // namespace
}  // namespace quenlo
