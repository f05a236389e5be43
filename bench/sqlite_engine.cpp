/*
 * Runs the same workloads on SQLite and forms the same checksums as the Quenlo engine. The
 * constructor configures the library, opens the database and creates tables and indexes. Writers
 * share AddEach, which steps one prepared insert for every record inside a single transaction.
 * Readers step a prepared select and sum what ReadRow, BytesOf or the column values give. Failures
 * checked by Check become exceptions with SQLite's own message.
 */
#include <stdexcept>

#include <sqlite3.h>

#include "bench/engine.h"

namespace quenlo::bench {
namespace {

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

/// A date is one integer, as in the other engine.
constexpr int32_t kDayMask = 31;

class SQLiteEngine final : public Engine {
public:
    explicit SQLiteEngine(const Settings& settings) {
        // Quenlo serves one thread and counts no allocations, so SQLite is spared both too.
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        // sqlite3_config works only while the library is not initialised, and sqlite3_open
        // initialises it, so both settings must come first.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        Check(sqlite3_open((settings.folder + "/bench.sqlite").c_str(), &mDb) == SQLITE_OK);
        // A negative cache_size counts kibibytes and a positive one pages, so 4096 is written as
        // -4096 for 4 MiB. With the journal off there is no rollback: a batch that fails midway
        // cannot be undone.
        Execute(
            "PRAGMA journal_mode = OFF; PRAGMA locking_mode = EXCLUSIVE; PRAGMA temp_store = MEMORY;"
            "PRAGMA secure_delete = OFF; PRAGMA cache_size = -" +
            std::to_string(settings.cacheKilobytes));
        const std::string columns = " (id INT, grp INT, amount REAL, born INT, name TEXT);";
        // The indexes on "keyed" exist before any row does, so adding rows pays for their upkeep.
        // `RecID INTEGER PRIMARY KEY` is another name for the rowid, so the join finds a parent
        // directly in its table without a separate index.
        Execute(
            "CREATE TABLE plain" + columns + "CREATE TABLE keyed" + columns +
            "CREATE UNIQUE INDEX keyed_id ON keyed (id); CREATE INDEX keyed_grp ON keyed (grp);"
            "CREATE TABLE parents (RecID INTEGER PRIMARY KEY, code INT); CREATE TABLE blobs (data BLOB);"
            "CREATE TABLE children (id INT, parent INT); CREATE INDEX children_parent ON children (parent)");
    }

    // The connection is closed before the library shuts down. The shutdown also lets the next
    // engine of the process call sqlite3_config again, as each round makes a new one.
    ~SQLiteEngine() override {
        sqlite3_close(mDb);
        sqlite3_shutdown();
    }

    // RecID is left out of the insert, so SQLite numbers the parents from 1, which is what the
    // rows' `parent` refers to.
    void AddParents(uint32_t count) override {
        AddEach("INSERT INTO parents (code) VALUES (?)", count,
                [](sqlite3_stmt* insert, size_t i) { sqlite3_bind_int(insert, 1, static_cast<int>(i)); });
    }

    void Add(std::string_view table, std::span<const Row> rows) override {
        AddEach("INSERT INTO " + std::string(table) + " VALUES (?, ?, ?, ?, ?)", rows.size(),
                [&](sqlite3_stmt* insert, size_t i) {
                    const Row& row = rows[i];
                    sqlite3_bind_int(insert, 1, row.id);
                    sqlite3_bind_int(insert, 2, row.grp);
                    sqlite3_bind_double(insert, 3, row.amount);
                    // The day takes the low 5 bits and the month the 4 above them. 14 March 1950
                    // is 1950 * 512 + 3 * 32 + 14 = 998510, and 998510 & 31 gives back 14. Later
                    // dates give larger numbers.
                    sqlite3_bind_int(insert, 4, row.year << 9 | row.month << 5 | row.day);
                    // SQLITE_STATIC makes SQLite read the caller's bytes without copying them, so
                    // they must stay unchanged until the step is done. The rows outlive the whole
                    // batch.
                    sqlite3_bind_text(insert, 5, row.name.data(), static_cast<int>(row.name.size()),
                                      SQLITE_STATIC);
                });
    }

    void BuildIndex(std::string_view table, std::string_view column) override {
        const std::string name(column);
        // Index names are unique within a database, so a column name can be indexed through here
        // only once.
        Execute("CREATE INDEX by_" + name + " ON " + std::string(table) + " (" + name + ")");
    }

    void AddChildren(std::span<const Row> rows) override {
        AddEach("INSERT INTO children VALUES (?, ?)", rows.size(), [&](sqlite3_stmt* insert, size_t i) {
            sqlite3_bind_int(insert, 1, rows[i].id);
            sqlite3_bind_int(insert, 2, rows[i].parent);
        });
    }

    uint64_t ReadRecords(std::string_view table, std::span<const int32_t> records) override {
        // Rows added to an empty table get the rowids 1, 2, 3 and so on, so a rowid serves as the
        // record number.
        const Statement select = Prepare("SELECT * FROM " + std::string(table) + " WHERE rowid = ?");
        uint64_t sum = 0;
        // One transaction around the loop spares each select from starting and ending its own.
        Execute("BEGIN");
        for (const int32_t record : records) {
            sqlite3_bind_int(select.get(), 1, record);
            sum += sqlite3_step(select.get()) == SQLITE_ROW ? ReadRow(select.get()) : 0;
            // A statement that has returned a row takes no new bindings until it is reset.
            sqlite3_reset(select.get());
        }
        Execute("COMMIT");
        return sum;
    }

    uint64_t ScanAllColumns(std::string_view table) override {
        const Statement select = Prepare("SELECT * FROM " + std::string(table));
        uint64_t sum = 0;
        while (sqlite3_step(select.get()) == SQLITE_ROW)
            sum += ReadRow(select.get());
        return sum;
    }

    uint64_t Select(const Query& query) override {
        const Statement select = Prepare(query.text);
        uint64_t sum = 0;
        Execute("BEGIN");
        for (const std::vector<int32_t>& run : query.runs) {
            // Parameters count from 1, hence i + 1. The text is compiled once, and each run only
            // binds new numbers.
            for (size_t i = 0; i < run.size(); ++i)
                sqlite3_bind_int(select.get(), static_cast<int>(i + 1), run[i]);
            while (sqlite3_step(select.get()) == SQLITE_ROW) {
                // Starts at 1 because the columns are multiplied in; one column of 0 makes the
                // whole row 0.
                uint64_t row = 1;
                for (int column = 0; column < query.columns; ++column)
                    row *= sqlite3_column_int(select.get(), column);
                sum = query.Accumulate(sum, row);
            }
            sqlite3_reset(select.get());
        }
        Execute("COMMIT");
        return sum;
    }

    // sqlite3_exec runs all statements in the text, separated by semicolons. The count is that of
    // the latest INSERT, UPDATE or DELETE, so it means nothing after a CREATE or BEGIN, and the
    // callers that send those ignore it.
    uint64_t Execute(const std::string& statement) override {
        Check(sqlite3_exec(mDb, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);
        return sqlite3_changes(mDb);
    }

    void WriteBlobs(uint32_t count, const std::string& data) override {
        AddEach("INSERT INTO blobs VALUES (?)", count, [&](sqlite3_stmt* insert, size_t) {
            sqlite3_bind_blob(insert, 1, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
        });
    }

    uint64_t ReadBlobs() override {
        const Statement select = Prepare("SELECT data FROM blobs");
        uint64_t sum = 0;
        while (sqlite3_step(select.get()) == SQLITE_ROW)
            sum += Checksum(BytesOf(select.get(), 0));
        return sum;
    }

private:
    // The pointer is asked for before the length, the order SQLite advises, since fetching the
    // value may convert it. The view holds only until the statement is stepped, reset or
    // finalised.
    static std::string_view BytesOf(sqlite3_stmt* row, int column) {
        const auto* start = static_cast<const char*>(sqlite3_column_blob(row, column));
        return {start, static_cast<size_t>(sqlite3_column_bytes(row, column))};
    }

    static uint64_t ReadRow(sqlite3_stmt* row) {
        return Checksum(sqlite3_column_int(row, 0), sqlite3_column_int(row, 1), sqlite3_column_double(row, 2),
                        sqlite3_column_int(row, 3) & kDayMask, BytesOf(row, 4));
    }

    // The result finalises itself when it goes out of scope. That has to happen before the
    // destructor, as sqlite3_close refuses while statements are open.
    Statement Prepare(const std::string& text) {
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(mDb, text.c_str(), -1, &statement, nullptr) == SQLITE_OK);
        return {statement, sqlite3_finalize};
    }

    // `bind` must set every parameter for record i, as a reset keeps the old values. Without the
    // surrounding transaction each insert would commit by itself.
    template <class Bind>
    void AddEach(const std::string& text, size_t count, Bind bind) {
        const Statement insert = Prepare(text);
        Execute("BEGIN");
        for (size_t i = 0; i < count; ++i) {
            bind(insert.get(), i);
            Check(sqlite3_step(insert.get()) == SQLITE_DONE);
            sqlite3_reset(insert.get());
        }
        Execute("COMMIT");
    }

    // The message is that of the connection's latest call, so this must directly follow the call
    // it judges.
    void Check(bool succeeded) const {
        if (!succeeded)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(mDb));
    }

    sqlite3* mDb = nullptr;
};

}  // namespace

std::unique_ptr<Engine> MakeSQLite(const Settings& settings) {
    return std::make_unique<SQLiteEngine>(settings);
}

}  // namespace quenlo::bench
