// What waiting for a stored removal costs: a record's number, its chains and the files' tails wait only until
// the next write-back of the record map, so a long loop of deletes and adds keeps the files as large as the
// records that it keeps.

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

// Each add stores the map less the removals before it, and a loop that gives each deleted number to the next
// record stores the same bytes each time once the records that the disk names are gone: the disk holds them
// already.
TEST_F(RecordReuseCost, DeletesAndAddsThatLeaveTheStoredMapAsItIsWriteNothing) {
    db->SqlExecute("CREATE TABLE p (id Long UNIQUE, v VarChar(50) INDEXED)");
    const auto replace = [&](int id) {
        const std::string n = std::to_string(id);
        EXPECT_EQ(db->SqlExecute("DELETE FROM p WHERE id = " + std::to_string(id - 10)), 1);
        EXPECT_EQ(db->SqlExecute("INSERT INTO p VALUES (" + n + ", 'v" + n + "')"), 1);
    };
    for (int id = 1; id <= 10; ++id)
        db->SqlExecute("INSERT INTO p VALUES (" + std::to_string(id) + ", 'v')");
    db->Flush();
    for (int id = 11; id <= 20; ++id)
        replace(id);
    const uint64_t writes = platform::GetFileCounts().writes;
    for (int id = 21; id <= 220; ++id)
        replace(id);
    EXPECT_EQ(platform::GetFileCounts().writes, writes);
    db->Close();
    db->Open(dir.Path("test"));
    EXPECT_EQ(db->SqlSelect("SELECT id FROM p")->GetRecordCount(), 10U);
    EXPECT_EQ(db->SqlSelect("SELECT id FROM p WHERE id > 210")->GetRecordCount(), 10U);
}

}  // namespace
}  // namespace quenlo
