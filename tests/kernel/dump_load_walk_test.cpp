// A dump loaded into a working database, with one write failing at every position of the load and of the
// Close after it: the tables that the database held before read as before, and what the load made reads as
// the dump holds it or is missing, never with a value that it did not hold.

#include <cstdio>
#include <string>

#include <gmock/gmock.h>

#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "objects/database/database.h"
#include "support/errors.h"
#include "support/temp_dir.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

constexpr int32_t kXML = 2;

class DumpLoadWalk : public WriteWalkTest {
protected:
    void SetUp() override {
        MakeDump();
        Build([](QNK_DataBase& database) {
            database.SqlExecute(
                "CREATE TABLE p (id Long INDEXED, v VarChar(50) INDEXED, x Text(100), b BLOB, n Long)");
            database.SqlExecute("CREATE TABLE q (a Long, t VarChar(20))");
            for (int i = 1; i <= 10; ++i) {
                const std::string n = std::to_string(i);
                database.SqlExecute("INSERT INTO p VALUES (" + n + ", 'secret v" + n + "', 'text" + n +
                                    "', 'blob" + n + "', " + std::to_string(10 * i) + ")");
                if (i <= 5)
                    database.SqlExecute("INSERT INTO q VALUES (" + n + ", 't" + n + "')");
            }
        });
    }

    /// `d1`, whose Text and BLOB values take several blocks, and `d2` with an index, 8 records each.
    void MakeDump() {
        QNK_DataBase& source = QNK_NewDataBase();
        source.Create(dumpDir.Path("source"), 1024, 4);
        source.SqlExecute("CREATE TABLE d1 (id Long, a Long, c Long, e Long, n Long, x Text(256), b BLOB)");
        source.SqlExecute("CREATE TABLE d2 (k Long INDEXED, t Text(100))");
        for (int i = 1; i <= 8; ++i) {
            const std::string n = std::to_string(i);
            source.SqlExecute("INSERT INTO d1 VALUES (" + n + ", " + n + "1, " + n + "2, " + n + "3, " + n +
                              "4, '" + LongValue("x" + n, 1800 + i * 80) + "', '" +
                              LongValue("b" + n, 2500 - i * 80) + "')");
            source.SqlExecute("INSERT INTO d2 VALUES (" + std::to_string(100 + i) + ", 'text " + n + "')");
        }
        source.Dump(DumpPath(), kXML);
        source.Close();
        QNK_DeleteDataBase(source);
    }

    std::string DumpPath() const { return dumpDir.Path("d.xml"); }

    std::function<void(QNK_DataBase&)> Load() const {
        return [path = DumpPath()](QNK_DataBase& database) { database.LoadDump(path, "f.qdb", kXML); };
    }

    TempDir dumpDir;
};

// A crash may leave the tables that the load made in part, but the database opens, the tables it held before
// read as before, and no value reads wrongly.
TEST_F(DumpLoadWalk, AKilledLoadLeavesADatabaseThatOpensAndReadsNoWrongValue) {
    const WalkResult crash = Walk(Load(), WriteFailure::kUntilClose);
    std::printf("LoadDump until Close: %s\n", Describe(crash).c_str());
    EXPECT_THAT(crash.unopenable, testing::IsEmpty()) << Describe(crash);
    EXPECT_THAT(crash.wrongValues, testing::IsEmpty()) << crash.firstWrongValue;
}

// A load that fails takes back the tables that it made, also when the disk refuses a retry.
TEST_F(DumpLoadWalk, AFailedLoadLeavesTheDatabaseAsBefore) {
    for (const WriteFailure failure : {WriteFailure::kOnce, WriteFailure::kThreeInARow}) {
        const WalkResult result = Walk(Load(), failure);
        EXPECT_THAT(result.losses, testing::IsEmpty()) << Describe(result);
    }
}

}  // namespace
}  // namespace quenlo
