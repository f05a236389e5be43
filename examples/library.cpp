// A small library catalogue, written as a host program would write it: two linked tables, a few records, a
// join, and the same files opened again. Usage: example_library FOLDER

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "tools/host/host.h"

using quenlo::standin::FolderItem;
using quenlo::standin::Host;
using quenlo::standin::Object;

namespace {

constexpr int kAllInOneFile = 1;
constexpr int kSegmentSize = 32768;
constexpr int kCascade = 1;

// Failed calls leave a number on the database, and 0 means none, so this has to follow each step
// whose failure matters.
void Check(const Object& db) {
    if (const int error = db.Get<int>("ErrNumber"); error != 0)
        throw std::runtime_error("error " + std::to_string(error) + ": " + db.Get<std::string>("ErrString"));
}

void PrintQuery(const Object& db, const char* query) {
    const Object cursor = db.Call<Object>("SqlSelect", query);
    Check(db);
    // `textOf` turns a field into text, so the heading, the rule and the records share one layout.
    // Fields count from 1, so the loop includes FieldCount itself.
    const auto printRow = [&](auto textOf) {
        for (int column = 1; column <= cursor.Get<int>("FieldCount"); ++column)
            std::printf("| %-20s ", textOf(cursor.Field(column)).c_str());
        std::printf("|\n");
    };

    std::printf("\n%s\n", query);
    printRow([](const Object& field) { return field.Get<std::string>("Name"); });
    // Twenty dashes fill the width that printRow pads to.
    printRow([](const Object&) { return std::string(20, '-'); });
    // The heading is already printed, so a query without results still shows its column names.
    for (bool more = cursor.Call<bool>("FirstRecord"); more; more = cursor.Call<bool>("NextRecord"))
        printRow([](const Object& field) { return field.Call<std::string>("GetString"); });
}

void CreateCatalogue(const Host& host, const Object& file) {
    // A new table belongs to the newest database, and a new field to the newest table.
    const Object db = host.New("QDataBase");
    const Object authors = host.New("QBaseObject", "Authors");
    const Object name = host.New("QVarChar", "Name", 60);
    const Object books = host.New("QBaseObject", "Books");
    const Object title = host.New("QVarChar", "Title", 100);
    const Object published = host.New("QShort", "Published");
    // Takes the table it points to, so "Authors" has to be made before this field.
    const Object author = host.New("QObjectPtr", "Author", authors, kCascade);
    // Comes after the tables and fields are declared, and before the first record is added.
    db.Call("Create", file, kAllInOneFile, kSegmentSize);
    Check(db);

    const auto addAuthor = [&](const char* text) {
        name.Set("Value", text);
        authors.Call("AddRecord");
        Check(db);
    };
    // The book is linked to the record "Authors" stands on, which is the author added last. The
    // order of the calls below therefore matters: "Emma" and "Mansfield Park" go to Jane Austen,
    // "Frankenstein" to Mary Shelley.
    const auto addBook = [&](const char* text, int year) {
        title.Set("Value", text);
        published.Set("Value", year);
        author.Set("Value", authors.Call<int>("GetRecID"));
        books.Call("AddRecord");
        Check(db);
    };
    addAuthor("Jane Austen");
    addBook("Emma", 1815);
    addBook("Mansfield Park", 1814);
    addAuthor("Mary Shelley");
    addBook("Frankenstein", 1818);

    PrintQuery(db, "SELECT Title, Published, Name FROM Books, Authors ORDER BY Published");
    // Closed here so that ReopenCatalogue can open the same files through a new object.
    db.Call("Close");
    Check(db);
}

// Declares no tables or fields of its own, so the count and the names in the query come from the
// stored files.
void ReopenCatalogue(const Host& host, const Object& file) {
    const Object db = host.New("QDataBase");
    db.Call("Open", file);
    Check(db);
    std::printf("\nOpened again, with %d tables.\n", db.Get<int>("BaseObjectsCount"));
    // The comparison is strict: 1815 and 1818 pass, while "Mansfield Park" of 1814 does not.
    PrintQuery(db, "SELECT Title FROM Books WHERE Published > 1814");
}

}  // namespace

int main(int argc, char** argv) try {
    const Host host;
    // 8 << 20 is 8388608 bytes, or 8 MiB.
    host.Call("QuenloInit", 8 << 20);
    const Object file = FolderItem(std::string(argc > 1 ? argv[1] : ".") + "/library");
    CreateCatalogue(host, file);
    ReopenCatalogue(host, file);
    // Both functions have returned, so their database objects are gone before the engine shuts
    // down.
    host.Call("QuenloShutDown");
} catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
}
