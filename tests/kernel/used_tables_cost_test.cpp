// What the tables that a session has used cost the statements of the others: a column keeps no cache block
// to itself between statements, so that a small cache keeps its room and its block size however many
// tables have been used; and a statement finds its table by name without going through the others, which
// the indexes of names must keep up with.

#include <string>

#include <gtest/gtest.h>

#include "kernel/cursor/cursor.h"
#include "kernel/fields/field.h"
#include "kernel/kernel_test.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
#include "objects/table/base_object.h"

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

TEST_F(UsedTablesCost, TablesAreFoundByNameInAnyCaseThroughRenamesDropsAndReopens) {
    for (int t = 1; t <= 30; ++t)
        db->SqlExecute("CREATE TABLE t" + std::to_string(t) + " (k Long)");
    const auto expectFound = [&](const std::string& name, const std::string& stored) {
        const QNK_BaseObject* const table = db->FindBaseObject(name);
        ASSERT_NE(table, nullptr) << name;
        EXPECT_EQ(table->GetName(), stored);
        EXPECT_EQ(db->GetStored().FindUserTable(name), table->GetStored()) << name;
        EXPECT_EQ(db->FindBaseObjectFor(table->GetStored()), table) << name;
        db->SqlExecute("INSERT INTO " + name + " VALUES (1)");
    };
    const auto expectGone = [&](const std::string& name) {
        EXPECT_EQ(db->FindBaseObject(name), nullptr) << name;
        EXPECT_EQ(db->GetStored().FindBaseObject(name), nullptr) << name;
    };
    expectFound("T7", "t7");
    db->FindBaseObject("t7")->SetName("Seven");
    expectGone("t7");
    expectFound("SEVEN", "Seven");
    db->FindBaseObject("seven")->SetName("SEVEN");
    expectFound("seven", "SEVEN");
    db->SqlExecute("DROP TABLE t8");
    expectGone("T8");
    db->SqlExecute("CREATE TABLE T8 (k Long)");
    expectFound("t8", "T8");
    // The catalogue's tables are found by name too, but never as user tables.
    ASSERT_NE(db->GetStored().FindBaseObject("SYSITEM"), nullptr);
    EXPECT_EQ(db->GetStored().FindUserTable("sysItem"), nullptr);

    // Of two declarations of one name, the first is found, and the other once the first is gone.
    QNK_BaseObject& first = db->NewBaseObject("d");
    QNK_BaseObject& second = db->NewBaseObject("D");
    EXPECT_EQ(db->FindBaseObject("d"), &first);
    db->DeleteBaseObject(&first);
    EXPECT_EQ(db->FindBaseObject("d"), &second);
    db->DeleteBaseObject(&second);

    db->Close();
    db->Open(dir.Path("test"));
    expectFound("seven", "SEVEN");
    expectFound("T8", "T8");
    expectFound("t30", "t30");
    expectGone("t7");
}

}  // namespace
}  // namespace quenlo
