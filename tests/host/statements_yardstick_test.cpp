/*
 * Sends the same random statements to the engine and to an in-memory SQLite database and expects
 * equal results. After each statement the number of changed records must agree, and after every
 * 300 the whole table, once a maintenance statement has run and the files have been reopened.
 */
#include <random>

#include <sqlite3.h>

#include "host/statements.h"

namespace quenlo::standin {
namespace {

using namespace std::string_literals;

/// An SQLite database in memory.
class Yardstick {
public:
    Yardstick() { sqlite3_open(":memory:", &mConnection); }
    ~Yardstick() { sqlite3_close(mConnection); }

    /// The number of records changed, or -1 for a refused statement. `rows` takes those of a query.
    int Run(const std::string& statement, std::vector<std::string>* rows = nullptr) {
        // Without a capture the lambda converts to the plain function pointer that sqlite3_exec
        // takes, and `rows` reaches it as `target`. A statement that returns rows therefore needs
        // a non-null `rows`. Nulls become empty text and "|" joins the columns, the same form that
        // Query gives.
        const auto addRow = [](void* target, int count, char** values, char** /*names*/) {
            std::string& row = static_cast<std::vector<std::string>*>(target)->emplace_back();
            for (int column = 0; column < count; ++column)
                row += (column != 0 ? "|"s : ""s) + (values[column] ? values[column] : "");
            return 0;
        };
        const int status = sqlite3_exec(mConnection, statement.c_str(), addRow, rows, nullptr);
        return status == SQLITE_OK ? sqlite3_changes(mConnection) : -1;
    }

private:
    sqlite3* mConnection = nullptr;
};

TEST_F(Statements, RandomChangesLeaveTheSameRecordsAsInSQLite) {
    Yardstick yardstick;
    yardstick.Run("CREATE TABLE r (id INTEGER UNIQUE, n INTEGER, name TEXT, note TEXT)");
    Run("CREATE TABLE r (id Long UNIQUE, n Short INDEXED, name VarChar(300), note Text)");

    // The fixed seed lets a failing run be repeated with the same build.
    std::mt19937 random(7);
    const auto number = [&](uint32_t limit) { return std::to_string(random() % limit); };
    const auto orNull = [&](const std::string& value) { return random() % 5 == 0 ? "NULL" : value; };
    // A digit and up to limit - 1 letters: text(250) has at most 250 characters and fits
    // VarChar(300), so nothing is cut that SQLite would keep.
    const auto text = [&](uint32_t limit) {
        const std::string head = number(9);
        return orNull('\'' + head + std::string(random() % limit, 'x') + '\'');
    };
    const auto condition = [&]() -> std::string {
        switch (random() % 4) {
            case 0: return "id = " + number(400);
            case 1: return "n = " + number(20) + " AND id < " + number(400);
            case 2: return "n IS NULL AND name > '" + number(9) + "'";
            // Gives bounds from 390 to 398, so this part matches few of the ids, which end at 399.
            default: return "n = " + number(20) + " OR id > 39" + number(9);
        }
    };

    for (int step = 1; step <= 1200 && !HasFailure(); ++step) {
        std::string statement;
        if (const auto choice = random() % 20; choice < 14)
            statement = "INSERT INTO r VALUES (" + number(400) + ", " + orNull(number(20)) + ", " +
                        text(250) + ", " + text(3000) + ")";
        else if (choice < 16)
            statement =
                "UPDATE r SET n = " + orNull(number(20)) + ", name = " + text(250) + " WHERE " + condition();
        else if (choice < 17)
            statement = "UPDATE r SET note = " + text(3000) + " WHERE " + condition();
        else if (choice < 18)
            statement = "UPDATE r SET id = " + number(400) + " WHERE id = " + number(400);
        else
            statement = "DELETE FROM r WHERE " + condition();
        const int count = db.Call<int>("SqlExecute", statement);
        // A duplicate id is expected now and then among 400 possible ones. The engine's 344 is
        // mapped to the -1 that stands for SQLite's refusal.
        ASSERT_EQ(Error() == 344 ? -1 : count, yardstick.Run(statement)) << statement;

        if (step % 300 == 0) {
            // Steps 300, 600, 900 and 1200 pick entries 0 to 3. A higher step limit needs more
            // entries, or the index runs past the array.
            Run(std::array{"COMPACT", "DEFRAGMENT", "REINDEX DATABASE", "REINDEX TABLE r"}[step / 300 - 1]);
            Reopen();
            Rows expected;
            yardstick.Run("SELECT * FROM r ORDER BY id", &expected);
            ASSERT_EQ(Query("SELECT * FROM r ORDER BY id"), expected);
        }
    }
    EXPECT_THAT(Report("DATABASE"), testing::StartsWith("All right!"));
}

}  // namespace
}  // namespace quenlo::standin
