// Writes a database and reads one, so that scripts/check-portability can compare the builds. It calls nothing
// of libjpeg, expat and Oniguruma, which the Windows builds of that check lack.
//
//     scenario LIBRARY write|read FOLDER

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "tools/host/host.h"

using namespace quenlo::standin;

namespace {

constexpr int kCacheSize = 200'000;
constexpr int kAllInOneFile = 1;
constexpr int kSegmentSize = 4096;

// The numbers that Windows gives these failures; CheckRefusals expects them on every system.
constexpr int kNoSuchFile = 2;
constexpr int kNoSuchFolder = 3;
constexpr int kFileInUse = 32;

// A refusal is checked by passing its number, so an action that succeeds unexpectedly ends the run
// as well.
void Check(const Object& db, const std::string& action, int expected = 0) {
    if (const int error = db.Get<int>("ErrNumber"); error != expected)
        throw std::runtime_error(action + ": error " + std::to_string(error));
}

void Write(const Object& db, const Object& file) {
    const auto execute = [&](const std::string& statement) {
        db.Call("SqlExecute", statement);
        Check(db, statement);
    };
    db.Call("Create", file, kAllInOneFile, kSegmentSize);
    Check(db, "Create");
    execute(
        "CREATE TABLE a (id Long UNIQUE, big LLong, real Double INDEXED, name VarChar(60) INDEXED, "
        "note Text(256) COMPRESSED, half Double METHOD(real / 2))");
    execute("CREATE TABLE b (parent ObjectPtr REFERENCES a ON DELETE CASCADE, tiny Medium, word String(12))");
    execute(
        "CREATE TABLE c (yes Boolean, b Byte, s Short, us UShort, um UMedium, ul ULong, ull ULLong INDEXED, "
        "f Float INDEXED, d Date INDEXED, t Time, dt DateTime, fb FixedBinary(8), vb VarBinary, raw "
        "BLOB(128), "
        "words VarChar WORDS INDEXED, sum Double METHOD(f / 3 + ul * s), part String METHOD(left(words, "
        "5)))");
    for (uint32_t i = 1; i <= 2000; ++i) {
        // 2003 is prime, so the 2000 values all differ, as the UNIQUE id needs, and none is 0.
        // They come out of order: 1910 for i = 1, 1817 for i = 2.
        const std::string n = std::to_string(i * 7919 % 2003);
        // Byte E9 followed by a digit is not valid UTF-8, so the names put more than plain ASCII
        // into the index.
        execute("INSERT INTO a VALUES (" + n + ", -" + n + "123456789012, " + n + ".1e-3, 'n\xE9" + n +
                "', '" + std::string(i % 300, 'x') + "')");
        // The parent is a record number of `a`: 1 for i = 1, 1001 for i = 2000. It never exceeds
        // i, so the record it points to has already been added.
        execute("INSERT INTO b VALUES (" + std::to_string(i / 2 + 1) + ", -" + n + ", w" + n + ")");
        const std::string date = std::to_string(i % 12 + 1) + "/" + std::to_string(i % 28 + 1) + "/1" + n;
        if (i % 8 == 0)
            execute("INSERT INTO c VALUES (" + std::to_string(i % 3) + ", " + n + ", -" + n + ", " + n +
                    "0, " + n + "000, 42949" + n + ", 1844674407370955" + n + ", " + n + ".7e9, '" + date +
                    "', '23:59:" + std::to_string(i % 60) + "', '" + date + " 1:02:03', f" + n + ", v" + n +
                    ", '" + std::string(i, 'r') + "', 'one w" + n + " two')");
    }
    // The rows of `b` that point at the deleted ones go with them through ON DELETE CASCADE.
    execute("DELETE FROM a WHERE id < 300");
    // Takes the rows from id 1700 on, as 1700.1e-3 is just above 1.7, and gives them all the same
    // name.
    execute("UPDATE a SET name = 'a much longer name than before', big = NULL WHERE real > 1.7");
    db.Call("ChangeEncryption", "", "secret");
    Check(db, "ChangeEncryption");
}

void Print(const Object& db, const std::string& query) {
    const Object cursor = db.Call<Object>("SqlSelect", query);
    Check(db, query);
    // Two builds that both find nothing would print the same, so an empty result has to count as a
    // failure.
    if (cursor.Get<int>("RecordCount") == 0)
        throw std::runtime_error(query + ": no rows");
    // The cursor starts on its first row, so NextRecord is called only after a row is printed.
    // Columns count from 1.
    for (bool more = true; more; more = cursor.Call<bool>("NextRecord")) {
        for (int column = 1; column <= cursor.Get<int>("FieldCount"); ++column)
            std::printf("%s|", cursor.Field(column).Call<std::string>("GetString").c_str());
    }
}

void Read(const Object& db, const Object& file) {
    // The key goes in before Open and is the one that Write ended with.
    db.Call("SetEncryption", "secret");
    db.Call("Open", file);
    Check(db, "Open");
    // The renamed rows share one name, so `tiny`, which differs in each row of `b`, has to settle
    // their order for the output to be comparable.
    Print(db, "SELECT ** FROM a, b WHERE id > 9 ORDER BY name DESC, tiny");
    Print(db, "SELECT ** FROM c WHERE words = 'two' AND f > 100000000000 ORDER BY d, ull");
}

/// Every system refuses with the same numbers. The database "scenario" in `folder` is open.
void CheckRefusals(const Host& host, const std::string& folder) {
    const Object other = host.New("QDataBase");
    other.Call("Open", FolderItem(folder + "/scenario"));
    Check(other, "Open a database in use", kFileInUse);
    other.Call("Create", FolderItem(folder + "/scenario"), kAllInOneFile, kSegmentSize);
    Check(other, "Replace a database in use", kFileInUse);
    other.Call("Open", FolderItem(folder + "/missing"));
    Check(other, "Open a missing database", kNoSuchFile);
    other.Call("Create", FolderItem(folder + "/missing/scenario"), kAllInOneFile, kSegmentSize);
    Check(other, "Create in a missing folder", kNoSuchFolder);
}

}  // namespace

// An exception from any step ends here as a message and exit code 1; the Close and QuenloShutDown
// calls below are then skipped.
int main(int argc, char** argv) try {
    if (argc != 4)
        throw std::runtime_error("usage: scenario LIBRARY write|read FOLDER");
    const Host host({.library = argv[1]});
    host.Call("QuenloInit", kCacheSize);
    const Object db = host.New("QDataBase");
    (argv[2] == std::string("write") ? Write : Read)(db, FolderItem(std::string(argv[3]) + "/scenario"));
    // Comes before Close because two of the refusals need the database to be in use.
    CheckRefusals(host, argv[3]);
    db.Call("Close");
    Check(db, "Close");
    host.Call("QuenloShutDown");
} catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
}
