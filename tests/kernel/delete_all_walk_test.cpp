// Emptying a table, with writes failing from every position of it and of the Close after it: the table must
// open as it was or empty, in this session and the next, and take new records and columns in either case.

#include <filesystem>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/table/base_object.h"
#include "support/errors.h"
#include "support/temp_dir.h"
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

    /// After the reopen: a record by SQL, one by the table and a column, with the codes that they gave.
    static std::string ChangeLater(QNK_DataBase& reader) {
        const ErrorCode inserted =
            ErrorOf([&] { reader.SqlExecute("INSERT INTO p (id, v) VALUES (99, 'later')"); });
        const ErrorCode added = ErrorOf([&] {
            QNK_BaseObject& table = *reader.FindBaseObject("p");
            table.FindField("id")->SetString("98");
            table.FindField("v")->SetString("added");
            table.AddRecord();
        });
        const ErrorCode altered = ErrorOf([&] { reader.SqlExecute("ALTER TABLE p ADD z VarChar(20)"); });
        return "INSERT: " + std::to_string(static_cast<int>(inserted)) +
               ", AddRecord: " + std::to_string(static_cast<int>(added)) +
               ", ADD: " + std::to_string(static_cast<int>(altered)) + "\n";
    }

    /// Empties `p` with writes failing as the parameter says; each inspection describes the database, changes
    /// it, describes it again, and describes it once more in a session of its own.
    WalkResult WalkDeleteAll() {
        QNK_DataBase* database = nullptr;
        const WalkSteps steps = {
            .begin =
                [&](const std::string& path) {
                    database = &QNK_NewDataBase();
                    database->Open(path);
                },
            .operation = [&] { database->FindBaseObject("p")->DeleteAllRecords(); },
            .end =
                [&] {
                    QNK_DataBase& closing = *std::exchange(database, nullptr);
                    const ErrorCode code = ErrorOf([&] { closing.Close(); });
                    QNK_DeleteDataBase(closing);
                    Require(code == ErrorCode::kNoError, code);
                },
            .inspect =
                [&](const std::string& path) {
                    // On a copy: the state before is walked from again.
                    const TempDir copy;
                    std::filesystem::copy(std::filesystem::path(path).parent_path(), copy.Path("db"));
                    const std::string copied = copy.Path("db/test");
                    std::string text;
                    for (int session = 0; session < 2; ++session) {
                        QNK_DataBase& reader = QNK_NewDataBase();
                        const ErrorCode code = ErrorOf([&] {
                            reader.Open(copied);
                            text += DescribeContents(reader.GetStored());
                            if (session == 0)
                                text += ChangeLater(reader) + DescribeContents(reader.GetStored());
                            reader.Close();
                        });
                        QNK_DeleteDataBase(reader);
                        Require(code == ErrorCode::kNoError, code);
                    }
                    return text;
                },
        };
        return WalkWrites(templateDir.Path(), "test", steps, std::get<1>(GetParam()));
    }
};

TEST_P(DeleteAllWalk, AnEmptyingThatStoppedLeavesATableThatTakesRecords) {
    Fill(std::get<0>(GetParam()));
    const WalkResult result = WalkDeleteAll();
    EXPECT_TRUE(result.losses.empty()) << Describe(result);
}

INSTANTIATE_TEST_SUITE_P(Columns, DeleteAllWalk,
                         testing::Combine(testing::Values("id Long INDEXED, v VarChar(50)",
                                                          "id Long INDEXED, v VarChar(50), x Text(100)"),
                                          testing::Values(WriteFailure::kOnce, WriteFailure::kUntilClose)));

}  // namespace
}  // namespace quenlo
