// What waiting for a stored removal costs: a record's number, its chains and the files' tails wait only until
// the next write-back of the record map, so a long loop of deletes and adds keeps the files as large as the
// records that it keeps, and storing the removals costs what they changed, however many adds wait unstored.

#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kernel/cursor/cursor.h"
#include "kernel/kernel_test.h"

namespace quenlo {
namespace {

class RecordReuseCost : public KernelTest {
protected:
    uint64_t FolderSize() const {
        uint64_t size = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
            size += entry.is_regular_file() ? entry.file_size() : 0;
        return size;
    }
};

TEST_F(RecordReuseCost, DeletesAndAddsWithFlushesBetweenKeepTheFilesBounded) {
    db->SqlExecute("CREATE TABLE t (id Long INDEXED, v VarChar(50), x Text(100), b BLOB)");
    const auto add = [&](int id) {
        const std::string n = std::to_string(id);
        db->SqlExecute("INSERT INTO t VALUES (" + n + ", 'v" + n + "', '" + std::string(2500, 'x') + "', '" +
                       std::string(1800, 'b') + "')");
    };
    for (int id = 1; id <= 10; ++id)
        add(id);
    db->Flush();
    for (int id = 11; id <= 3000; ++id) {
        db->SqlExecute("DELETE FROM t WHERE id = " + std::to_string(id - 10));
        add(id);
        if (id % 10 == 0)
            db->Flush();
    }
    EXPECT_LT(FolderSize(), 1U << 20);
    db->Close();
    EXPECT_LT(FolderSize(), 1U << 20);
    db->Open(dir.Path("test"));
    EXPECT_EQ(db->SqlSelect("SELECT id FROM t")->GetRecordCount(), 10U);
}

// Each add takes the number that the delete before it gave up, so that the removals are stored before it, and
// without a flush the adds that wait for their values pile up all along.
TEST_F(RecordReuseCost, DeletesAndAddsWithoutAFlushCostTheSameFromTheFirstToTheLast) {
    constexpr int kRecords = 20'000;
    constexpr int kPairs = 6'000;
    constexpr int kMeasured = 1'000;
    db->SqlExecute("CREATE TABLE t (id Long, v VarChar(20))");
    const auto add = [&](int id) {
        db->SqlExecute("INSERT INTO t VALUES (" + std::to_string(id) + ", 'v" + std::to_string(id) + "')");
    };
    for (int id = 1; id <= kRecords; ++id)
        add(id);
    db->Flush();
    std::clock_t first = 0;
    std::clock_t last = 0;
    for (int pair = 1; pair <= kPairs; ++pair) {
        const std::clock_t start = std::clock();
        db->SqlExecute("DELETE FROM t WHERE id = " + std::to_string(pair));
        add(kRecords + pair);
        const std::clock_t spent = std::clock() - start;
        if (pair <= kMeasured)
            first += spent;
        else if (pair > kPairs - kMeasured)
            last += spent;
    }
    EXPECT_LT(last, 3 * first);
    db->Close();
    db->Open(dir.Path("test"));
    EXPECT_EQ(db->SqlSelect("SELECT id FROM t WHERE id > " + std::to_string(kPairs))->GetRecordCount(),
              static_cast<uint32_t>(kRecords));
}

}  // namespace
}  // namespace quenlo
