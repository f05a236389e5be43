// The databases open in one process share its caches, and one database's failing disk is its own: another
// database's statements neither report its failures nor wait for its files.

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/base/scope_guard.h"
#include "core/io/cache.h"
#include "kernel/cursor/cursor.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "platform/file.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace quenlo {
namespace {

class SharedCacheFailure : public testing::Test {
protected:
    SharedCacheFailure() {
        KRT_InitCaches(102'400);
        QNK_StartUp();
    }

    ~SharedCacheFailure() override {
        platform::FailNthWrite(0);
        platform::StrikeOnlyUnder({});
        QNK_ShutDown();
        KRT_FreeCaches();
    }

    /// A database at `path` of `rows` records in `p (id Long INDEXED, v VarChar(50), x Text(2000))`, flushed.
    static QNK_DataBase& Make(const std::string& path, int rows) {
        QNK_DataBase& database = QNK_NewDataBase();
        database.Create(path, 4096, 1);
        database.SqlExecute("CREATE TABLE p (id Long INDEXED, v VarChar(50), x Text(2000))");
        for (int id = 1; id <= rows; ++id)
            Insert(database, id);
        database.Flush();
        return database;
    }

    static void Insert(QNK_DataBase& database, int id) {
        const std::string n = std::to_string(id);
        database.SqlExecute("INSERT INTO p VALUES (" + n + ", 'v" + n + "', '" + std::string(1500, 'x') + n +
                            "')");
    }

    static uint32_t Count(QNK_DataBase& database) {
        return database.SqlSelect("SELECT id FROM p")->GetRecordCount();
    }

    /// Makes the folder of a database, so that the failures can be held to it.
    std::string Folder(const std::string& name) {
        const std::string folder = dir.Path(name);
        std::filesystem::create_directories(folder);
        return folder + "/";
    }

    TempDir dir;
};

// One database's changes wait in the cache, with a removal among them, while its disk fails; the other's
// DELETEs, INSERTs and Flushes need the room and write back their own removals all the while.
TEST_F(SharedCacheFailure, AnotherDatabasesFailingDiskFailsNoStatementHere) {
    const struct {
        const char* label;
        std::function<void()> fail;
    } failures[] = {
        {"for good", [] { platform::FailNthWrite(1, true); }},
        {"three in a row", [] { platform::FailWritesInARow(1, 3); }},
    };
    for (const auto& failure : failures) {
        const std::string failing = Folder(std::string("failing ") + failure.label);
        const std::string healthy = Folder(std::string("healthy ") + failure.label);
        platform::StrikeOnlyUnder(failing);
        QNK_DataBase& a = Make(failing + "db", 20);
        QNK_DataBase& b = Make(healthy + "db", 20);
        a.SqlExecute("DELETE FROM p WHERE id = 3");
        for (int id = 100; id < 110; ++id)
            Insert(a, id);
        a.SqlExecute("DELETE FROM p WHERE id = 5");

        failure.fail();
        int failed = 0;
        for (int id = 1000; id < 1060; ++id) {
            // The record that the AddRecord before added.
            failed += ErrorOf([&] { b.SqlExecute("DELETE FROM p WHERE id = " + std::to_string(id + 99)); }) !=
                      ErrorCode::kNoError;
            failed += ErrorOf([&] { Insert(b, id); }) != ErrorCode::kNoError;
            QNK_BaseObject& table = *b.FindBaseObject("p");
            table.SetBlank();
            table.FindField("id")->SetString(std::to_string(id + 100));
            failed += ErrorOf([&] { table.AddRecord(); }) != ErrorCode::kNoError;
            if (id % 10 == 0)
                failed += ErrorOf([&] { b.Flush(); }) != ErrorCode::kNoError;
        }
        EXPECT_EQ(failed, 0) << failure.label;
        EXPECT_EQ(ErrorOf([&] { b.Close(); }), ErrorCode::kNoError) << failure.label;
        b.Open(healthy + "db");
        EXPECT_EQ(Count(b), 20U + 2 * 60 - 59) << failure.label;

        platform::FailNthWrite(0);
        platform::StrikeOnlyUnder({});
        IgnoreFailure([&] { a.Close(); });
        QNK_DeleteDataBase(a);
        QNK_DeleteDataBase(b);
    }
}

}  // namespace
}  // namespace quenlo
