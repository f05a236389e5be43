// Writes a database and reads one, so that scripts/check-portability can compare the builds.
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

void Check(const Object& db, const std::string& action) {
    if (const int error = db.Get<int>("ErrNumber"); error != 0)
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
    for (uint32_t i = 1; i <= 2000; ++i) {
        const std::string n = std::to_string(i * 7919 % 2003);
        execute("INSERT INTO a VALUES (" + n + ", -" + n + "123456789012, " + n + ".1e-3, 'n\xE9" + n +
                "', '" + std::string(i % 300, 'x') + "')");
        execute("INSERT INTO b VALUES (" + std::to_string(i / 2 + 1) + ", -" + n + ", w" + n + ")");
    }
    execute("DELETE FROM a WHERE id < 300");
    execute("UPDATE a SET name = 'a much longer name than before', big = NULL WHERE real > 1.7");
    db.Call("ChangeEncryption", "", "secret");
    Check(db, "ChangeEncryption");
}

void Read(const Object& db, const Object& file) {
    db.Call("SetEncryption", "secret");
    db.Call("Open", file);
    Check(db, "Open");
    const Object cursor =
        db.Call<Object>("SqlSelect", "SELECT ** FROM a, b WHERE id > 9 ORDER BY name DESC, tiny");
    Check(db, "SqlSelect");
    if (cursor.Get<int>("RecordCount") == 0)
        throw std::runtime_error("no rows");
    for (bool more = true; more; more = cursor.Call<bool>("NextRecord")) {
        for (int column = 1; column <= cursor.Get<int>("FieldCount"); ++column)
            std::printf("%s|", cursor.Field(column).Call<std::string>("GetString").c_str());
    }
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 4)
        throw std::runtime_error("usage: scenario LIBRARY write|read FOLDER");
    const Host host({.library = argv[1]});
    host.Call("QuenloInit", kCacheSize);
    const Object db = host.New("QDataBase");
    (argv[2] == std::string("write") ? Write : Read)(db, FolderItem(std::string(argv[3]) + "/scenario"));
    db.Call("Close");
    Check(db, "Close");
    host.Call("QuenloShutDown");
} catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
}
