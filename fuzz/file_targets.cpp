// The targets that feed the readers of other programs' files.

#include "fuzz/input.h"
#include "fuzz/inspection.h"
#include "fuzz/sample.h"
#include "fuzz/targets.h"

namespace quenlo::fuzz {
namespace {

using standin::FolderItem;

constexpr const char* kFile = "file";

constexpr std::string_view kImportQueries[] = {
    "SELECT ** FROM item",
    "SELECT RecID, * FROM owner WHERE id > 1",
    "SELECT * FROM word ORDER BY w",
    "SELECT st, tx, name FROM item, owner",
};

/// The input is a choice of cursor, the two delimiters, and the file.
void RunImport(const Sandbox& sandbox, std::string_view bytes) {
    Input input(bytes);
    RunOnSample(sandbox, [&](const Object& database) {
        const auto cursor = database.Call<Object>("SqlSelect", input.Pick(kImportQueries));
        const std::string_view fieldDelimiter = input.Take(1);
        const std::string_view recordDelimiter = input.Take(1);
        WriteWholeFile(kFile, input.TakeRest());
        cursor.Call("ImportText", FolderItem(kFile), fieldDelimiter, recordDelimiter);
        cursor.Call("ExportText", FolderItem(kFile), fieldDelimiter, recordDelimiter);
        ExpectSound(sandbox, database);
    });
}

Seeds ImportSeeds(const Sandbox& sandbox) {
    Seeds seeds;
    RunOnSample(sandbox, [&](const Object& database) {
        char choice = 0;
        for (const std::string_view query : kImportQueries) {
            for (const std::string delimiters : {"\t\r", ",\n"}) {
                database.Call<Object>("SqlSelect", query)
                    .Call("ExportText", FolderItem(kFile), delimiters.substr(0, 1), delimiters.substr(1));
                seeds.push_back(choice + delimiters + ReadWholeFile(kFile));
            }
            ++choice;
        }
    });
    return seeds;
}

constexpr int kSqlDump = 1;
constexpr int kXmlDump = 2;

/// The input is an XML dump. What it loads must be sound, and is dumped again.
void RunDump(const Sandbox& sandbox, std::string_view text) {
    sandbox.Run([&](const Object& database) {
        WriteWholeFile(kFile, text);
        database.Call("LoadDump", FolderItem(kFile), FolderItem(Sandbox::kLocation), kXmlDump);
        if (ErrorOf(database) != 0)
            return;
        for (const int kind : {kSqlDump, kXmlDump})
            database.Call("Dump", FolderItem(kFile), kind);
        ExpectSound(sandbox, database);
    });
}

// Small dumps, without the long prolog, let a mutation fall on something that matters.
Seeds DumpSeeds(const Sandbox& sandbox) {
    Seeds seeds;
    RunOnSample(sandbox, [&](const Object& database) {
        for (const char* statement : {"DELETE FROM word WHERE RecID > 2", "DELETE FROM item WHERE RecID > 1",
                                      "DROP TABLE word", "DROP TABLE item"}) {
            database.Call("SqlExecute", statement);
            database.Call("Dump", FolderItem(kFile), kXmlDump);
            const std::string dump = ReadWholeFile(kFile);
            seeds.push_back(seeds.empty() ? dump : dump.substr(dump.find("<Database")));
        }
    });
    return seeds;
}

/// Calls `trial` with a table that has one field, a picture.
template <class Trial>
void RunOnPicture(const Sandbox& sandbox, Trial&& trial) {
    sandbox.Run([&](const Object& database) {
        const Object table = sandbox.GetHost().New("QBaseObject", "album");
        const Object field = sandbox.GetHost().New("QPicture", "picture", 256);
        Expect(database.Call<bool>("Create", FolderItem(Sandbox::kLocation), 1, 1024), "creating fails");
        trial(field);
    });
}

/// The input is taken as a JPEG, as a stored picture value, and as a host picture's bitmap.
void RunJpeg(const Sandbox& sandbox, std::string_view bytes) {
    RunOnPicture(sandbox, [&](const Object& field) {
        for (const char* store : {"PutJPG", "WriteRawData"}) {
            field.Call(store, bytes);
            field.Call("GetJPG");
            field.Call("GetPicture");
        }
        field.Call("SetPicture", standin::Picture(bytes));
    });
}

Seeds JpegSeeds(const Sandbox& sandbox) {
    Seeds seeds = {SampleBitmap()};
    RunOnPicture(sandbox, [&](const Object& field) {
        field.Call("SetPicture", standin::Picture(SampleBitmap()));
        seeds.push_back(field.Call<std::string>("GetJPG"));
        seeds.push_back(field.Call<std::string>("ReadRawData"));
    });
    return seeds;
}

}  // namespace

const Target kImportTarget = {"import", RunImport, ImportSeeds};
const Target kDumpTarget = {"dump", RunDump, DumpSeeds};
const Target kJpegTarget = {"jpeg", RunJpeg, JpegSeeds};

}  // namespace quenlo::fuzz
