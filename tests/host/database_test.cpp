// Declaring, creating, opening and closing; tables; keys; the lives of the objects.

#include <algorithm>
#include <array>
#include <filesystem>

#include "host/fixture.h"

namespace quenlo::standin {
namespace {

class DataBase : public HostFixture {
protected:
    /// Books point at authors, who are declared later.
    void CreateLibrary() {
        const Object books = host.New("QBaseObject", "books");
        host.New("QVarChar", "title", 40);
        // The target is empty because authors is declared further down; it is set before Create,
        // once both tables exist.
        const Object author = host.New("QObjectPtr", "author", Object(), kCascade);
        const Object authors = host.New("QBaseObject", "authors");
        host.New("QString", "name", 20, "", kUnique);
        author.Set("Target", authors);
        Create();
        // Authors come first, so that the numbers 1 and 2 given for the books point at existing
        // records.
        Add(authors, {"Austen"});
        Add(authors, {"Bronte"});
        Add(books, {"Emma", "1"});
        Add(books, {"Villette", "2"});
    }
};

TEST_F(DataBase, DeclarationsAreCreatedAndFoundAgain) {
    CreateLibrary();
    EXPECT_EQ(db.Get<std::string>("Name"), dir.Path("test.qdb"));
    db.Set("SchemaVersion", 7);
    db.Set("DateSep", "-");
    // Separators keep one character, and the date format below keeps its low byte: 258 is 256 + 2
    // and comes back as 2.
    db.Set("TimeSep", ".,");
    db.Set("DateFormat", 258);
    // This changes at once but is not stored: the reopened database gives 20 again. Creator is not
    // kept either.
    db.Set("CenturyBound", 50);
    db.Set("Creator", "mine");
    EXPECT_EQ(db.Get<int>("CenturyBound"), 50);
    Reopen();

    EXPECT_EQ(db.Get<int>("BaseObjectsCount"), 2);
    EXPECT_EQ(db.Get<int>("SchemaVersion"), 7);
    EXPECT_EQ(db.Get<std::string>("DateSep"), "-");
    EXPECT_EQ(db.Get<std::string>("TimeSep"), ".");
    EXPECT_EQ(db.Get<int>("DateFormat"), 2);
    EXPECT_EQ(db.Get<int>("CenturyBound"), 20);
    EXPECT_EQ(db.Get<std::string>("Creator"), "    ");
    EXPECT_EQ(Query("SELECT title, name FROM books, authors"), (Rows{"Emma|Austen", "Villette|Bronte"}));
    EXPECT_EQ(Table("BOOKS"), db.Call<Object>("BaseObject", 1));
    EXPECT_EQ(Table("books").Field("author").Get<Object>("Target"), Table("authors"));
    // 65537 is 65536 + 1, of which the low 16 bits select field 1.
    EXPECT_TRUE(Table("authors").Field(65537).Get<bool>("Unique"));

    // Deleting Austen cascades through the author pointer to Emma, while Villette keeps its RecID
    // of 2.
    ASSERT_TRUE(Table("authors").Call<bool>("GoToRecID", 1));
    EXPECT_TRUE(Table("authors").Call<bool>("DeleteRecord"));
    EXPECT_EQ(Query("SELECT RecID, title FROM books"), Rows{"2|Villette"});
}

TEST_F(DataBase, OpenBindsDeclarationsByName) {
    CreateLibrary();
    db.Call("Close");
    // Makes a fresh database object that declares one table with the given fields, opens the
    // stored files with it and returns the error. QLong takes no length; the other types get 99,
    // not the 40 or 20 that is stored.
    const auto openWith = [&](const char* table, const std::vector<std::pair<String, String>>& fields) {
        db = host.New("QDataBase");
        host.New("QBaseObject", table);
        for (const auto& [type, name] : fields) {
            if (type.View() == "QLong")
                host.New("QLong", name);
            else
                host.New(type.View(), name, 99);
        }
        return ErrorOfCall(db, "Open", File());
    };
    const auto closeAfter = [&](int error) {
        db.Call("Close");
        return error;
    };
    EXPECT_EQ(closeAfter(openWith("nobody", {})), 524);
    // Each stored field needs a declaration with its name and a compatible type. Here author is
    // missing, then declared under another name, and at last a stored string is declared as QBLOB.
    EXPECT_EQ(closeAfter(openWith("books", {{"QString", "title"}})), 525);
    EXPECT_EQ(closeAfter(openWith("books", {{"QString", "title"}, {"QLong", "other"}})), 525);
    EXPECT_EQ(closeAfter(openWith("authors", {{"QBLOB", "name"}})), 525);

    // Case, order and additional fields do not matter, and QLong and QString are accepted for a
    // stored pointer and VarChar. Fields keep their declared order, so author is field 1 here
    // though it is stored second. The stored length of 40 replaces the declared 99.
    ASSERT_EQ(openWith("BOOKS", {{"QLong", "Author"}, {"QString", "Title"}, {"QLong", "extra"}}), 0);
    const Object books = Table("books");
    ASSERT_TRUE(books.Call<bool>("LastRecord"));
    EXPECT_EQ(books.Field(1).Get<int>("Value"), 2);
    EXPECT_EQ(books.Field(2).Get<std::string>("Value"), "Villette");
    EXPECT_EQ(books.Field(2).Get<int>("MaxLength"), 40);
    // Nothing is stored under extra, so a value set there is not kept and reads as 0.
    books.Field(3).Set("Value", 5);
    EXPECT_EQ(books.Field(3).Get<int>("Value"), 0);
}

TEST_F(DataBase, TwoDeclarationsNeverShareAStoredTable) {
    Create();
    db.Call("CreateBaseObject", "t");
    db.Call("Close");
    // The table created above stays with db as a declaration after Close, so t and T would now
    // both bind to the stored t.
    host.New("QBaseObject", "T");
    EXPECT_EQ(ErrorOfCall(db, "Open", File()), 501);
}

TEST_F(DataBase, OpensAreCountedAndAnOpenDatabaseKeepsItsFiles) {
    CreateLibrary();
    EXPECT_EQ(ErrorOfCall(db, "Create", File("other"), 4, 4096), 503);
    EXPECT_EQ(ErrorOfCall(db, "Open", File("other")), 503);
    // Create counted as the first open, so these two make three, and it takes three Close calls to
    // end it. The other spelling of the path leads to the same files and counts as well.
    EXPECT_TRUE(db.Call<bool>("Open", File()));
    EXPECT_TRUE(db.Call<bool>("Open", FolderItem(dir.Path(".//test"))));
    db.Call("Close");
    db.Call("Close");
    EXPECT_EQ(Table("books").Get<int>("RecordCount"), 2);
    db.Call("Close");
    EXPECT_EQ(Table("books").Get<int>("RecordCount"), 0);
    EXPECT_EQ(ErrorOfCall(db, "Close"), 0);
    EXPECT_EQ(ErrorOfCall(db, "CreateBaseObject", "t"), 327);
}

// The host may change its folder while a database is open, which must not change the files it names.
TEST_F(DataBase, ANestedOpenNamesTheFilesAsTheyWereFoundFirst) {
    CreateLibrary();
    db.Call("Close");
    // The destructor restores the folder even when an ASSERT leaves the test early; otherwise
    // later tests would start in the wrong place.
    struct BackHome {
        std::filesystem::path home = std::filesystem::current_path();
        ~BackHome() { std::filesystem::current_path(home); }
    } const backHome;

    std::filesystem::current_path(dir.Path());
    ASSERT_TRUE(db.Call<bool>("Open", FolderItem("test")));
    std::filesystem::create_directory("elsewhere");
    std::filesystem::current_path("elsewhere");
    // The relative name now means elsewhere/test, which is another file, while the full path still
    // names the open one.
    EXPECT_EQ(ErrorOfCall(db, "Open", FolderItem("test")), 503);
    EXPECT_TRUE(db.Call<bool>("Open", File()));
    db.Call("Close");
    EXPECT_EQ(Table("books").Get<int>("RecordCount"), 2);
    db.Call("Close");
    EXPECT_EQ(Table("books").Get<int>("RecordCount"), 0);
}

TEST_F(DataBase, WrappedTablesStayAsCompleteDeclarations) {
    Create();
    const std::string longName(40, 'n');
    const Object table = db.Call<Object>("CreateBaseObject", "t");
    table.Call("CreateLongField", longName, "");
    table.Call("CreateLongField", "twice", longName + " * 2");
    table.Call("CreateTextField", "note", 256, "German", "");
    Reopen();
    db.Call("Close");
    // The definitions now come from the files, and the Create below builds a database from what
    // the objects still know after Close. The formula, its 40-character operand and the language
    // must therefore survive whole: 21 gives 42.
    ASSERT_TRUE(db.Call<bool>("Open", File()));
    db.Call("Close");

    Create();
    Add(Table("t"), {"21"});
    EXPECT_EQ(Query("SELECT twice FROM t"), Rows{"42"});
    EXPECT_EQ(Table("t").Field("note").Get<std::string>("Language"), "German");
}

TEST_F(DataBase, AFailedCreateLeavesNothingOpen) {
    host.New("QBaseObject", "t");
    const Object second = host.New("QBaseObject", "T");
    EXPECT_EQ(ErrorOfCall(db, "Create", File(), 4, 4096), 501);
    // With the clash removed the same object can be created. Had the failed attempt left it open,
    // Create would give 503.
    second.Set("Name", "u");
    Create();
    EXPECT_EQ(db.Get<int>("BaseObjectsCount"), 2);
}

TEST_F(DataBase, NamesStayUnique) {
    CreateLibrary();
    const Object books = Table("books");
    EXPECT_EQ(ErrorOfCall(db, "CreateBaseObject", "BOOKS"), 501);
    // Names are compared without regard to case, and sysItem is refused although the library does
    // not declare it. A table may still change the case of its own name.
    EXPECT_EQ(ErrorOfSet(books, "Name", "sysItem"), 501);
    EXPECT_EQ(ErrorOfSet(books, "Name", "Books"), 0);
    // A clash gives 346 when a field is renamed but 349 when one is created. RecID itself cannot
    // be renamed.
    EXPECT_EQ(ErrorOfSet(books.Field("title"), "Name", "recid"), 346);
    EXPECT_EQ(ErrorOfSet(books.Field("RecID"), "Name", "id"), 303);
    EXPECT_EQ(ErrorOfCall(books, "CreateLongField", "Title", ""), 349);
    // A nil name is replaced by one made from the position, here the third.
    EXPECT_EQ(books.Call<Object>("CreateField", String(), 6).Get<std::string>("Name"), "Field 3");
}

TEST_F(DataBase, ALongNameIsCutToWhatTheCatalogueKeepsBeforeItIsCompared) {
    CreateLibrary();
    // A name keeps 504 characters. Two names that differ just in the one after that are therefore
    // the same, and comparing them before the cut would let duplicates in.
    const std::string kept(504, 'n');
    const Object table = db.Call<Object>("CreateBaseObject", kept + "1");
    EXPECT_EQ(table.Get<std::string>("Name"), kept);
    EXPECT_EQ(ErrorOfCall(db, "CreateBaseObject", kept + "2"), 501);
    EXPECT_EQ(ErrorOfSet(Table("books"), "Name", kept + "3"), 501);
    const Object field = table.Call<Object>("CreateLongField", kept + "a", "");
    EXPECT_EQ(field.Get<std::string>("Name"), kept);
    EXPECT_EQ(ErrorOfCall(table, "CreateLongField", kept + "b", ""), 349);
    const Object other = table.Call<Object>("CreateLongField", "other", "");
    EXPECT_EQ(ErrorOfSet(other, "Name", kept + "c"), 346);

    Reopen();
    EXPECT_EQ(db.Get<int>("BaseObjectsCount"), 3);
    EXPECT_EQ(Table(kept).Get<int>("FieldCount"), 2);
    EXPECT_EQ(Table(kept).Field(1).Get<std::string>("Name"), kept);
    EXPECT_EQ(Table(kept).Field(2).Get<std::string>("Name"), "other");
}

TEST_F(DataBase, ReshapingATableClosesTheCursorsThatReadIt) {
    CreateLibrary();
    const Object books = Table("books");
    const Object bystander = Select("SELECT name FROM authors");
    // Makes one change while a cursor joins both tables and tells whether the cursor is dead
    // afterwards: it no longer moves, has no database, and its column has type 0. The column comes
    // from authors, so merely joining books is enough to be closed.
    const auto closesCursor = [&](auto change) {
        const Object cursor = Select("SELECT name FROM authors, books");
        const Object column = cursor.Field(1);
        EXPECT_EQ(cursor.Get<int>("RecordCount"), 2);
        change();
        EXPECT_EQ(Error(), 0);
        return !cursor.Call<bool>("NextRecord") && !cursor.Get<Object>("DataBase") &&
               column.Get<int>("Type") == 0;
    };
    // The steps build on each other, from a shorter field to a dropped table, so their order
    // matters. The type change with length 2 cuts Emma and Villette to Em and Vi.
    EXPECT_TRUE(closesCursor([&] { books.Field("title").Set("MaxLength", 3); }));
    EXPECT_TRUE(closesCursor([&] { books.Call("ChangeType", books.Field("title"), 10, 2); }));
    EXPECT_EQ(Query("SELECT title FROM books"), (Rows{"Em", "Vi"}));
    EXPECT_TRUE(closesCursor([&] { books.Call("DeleteField", books.Field("title")); }));
    EXPECT_TRUE(closesCursor([&] { db.Call("DeleteBaseObject", books); }));
    // This cursor reads authors alone, so none of the four changes to books closes it.
    EXPECT_TRUE(bystander.Call<bool>("NextRecord"));
}

TEST_F(DataBase, DroppingATargetLeavesThePointersAimless) {
    CreateLibrary();
    // The cursor reads books, not the dropped table, so it stays open and loses just the target.
    // Dropping a table does not cascade as deleting a record does: both books remain.
    const Object cursor = Select("SELECT author FROM books");
    db.Call("DeleteBaseObject", Table("authors"));
    EXPECT_EQ(Error(), 0);
    EXPECT_FALSE(cursor.Field(1).Get<Object>("Target"));
    EXPECT_TRUE(cursor.Call<bool>("NextRecord"));
    Reopen();
    EXPECT_EQ(Query("SELECT title FROM books").size(), 2U);
    EXPECT_FALSE(Table("books").Field("author").Get<Object>("Target"));
}

TEST_F(DataBase, ARefusedDropLeavesThePointersAlone) {
    CreateLibrary();
    Table("authors").Call("ChangeEncryption", "", "key");
    // After reopening, the key of authors is not set, so the drop fails, and it must not have
    // cleared the pointers by then.
    Reopen();
    EXPECT_EQ(ErrorOfCall(db, "SqlExecute", "DROP TABLE authors"), 326);
    EXPECT_EQ(Query("SELECT author FROM books"), (Rows{"1", "2"}));

    // A unique pointer cannot be 0 in two records.
    Table("authors").Call("SetEncryption", "key");
    db.Call("SqlExecute", "CREATE TABLE lives (subject ObjectPtr(authors) UNIQUE)");
    Add(Table("lives"), {"1"});
    Add(Table("lives"), {"2"});
    // The drop would set both subjects to 0, which their unique column refuses. The author
    // pointers in books could be cleared but must keep their values, so a drop takes effect as a
    // whole or not at all.
    EXPECT_EQ(ErrorOfCall(db, "SqlExecute", "DROP TABLE authors"), 344);
    EXPECT_EQ(Query("SELECT author FROM books"), (Rows{"1", "2"}));
}

TEST_F(DataBase, ADeclaredPointerAimsWhereTheStoredOneDoes) {
    CreateLibrary();
    db.Call("CreateBaseObject", "decoy");
    db.Call("Close");
    db = host.New("QDataBase");
    const Object decoy = host.New("QBaseObject", "decoy");
    host.New("QBaseObject", "books");
    host.New("QVarChar", "title", 40);
    // Target and deletion rule both differ from what is stored. Open replaces them with authors
    // and kCascade, so dropping decoy clears no pointer, and the declaration keeps the stored
    // settings after Close.
    const Object author = host.New("QObjectPtr", "author", decoy, kRestrict);
    ASSERT_TRUE(db.Call<bool>("Open", File()));
    db.Call("DeleteBaseObject", decoy);
    EXPECT_EQ(Query("SELECT author FROM books"), (Rows{"1", "2"}));
    db.Call("Close");
    EXPECT_EQ(author.Get<Object>("Target"), Table("authors"));
    EXPECT_EQ(author.Get<int>("DeletionControl"), kCascade);
}

TEST_F(DataBase, RefusesFieldsAndTargetsThatAreNotItsOwn) {
    CreateLibrary();
    const Object books = Table("books");
    const Object cover = books.Call<Object>("CreateBLOBField", "cover", 512);
    const Object cursor = Select("SELECT title, author, cover FROM books");
    // The system field, a field of another table and a cursor's column are not fields that books
    // may drop or convert. The check of the type shows that the refused field still lives.
    for (const Object& field : {books.Field("RecID"), Table("authors").Field(1), cursor.Field(1)}) {
        EXPECT_EQ(ErrorOfCall(books, "DeleteField", field), 303);
        EXPECT_EQ(ErrorOfCall(books, "ChangeType", field, 6, 0), 303);
        EXPECT_NE(field.Get<int>("Type"), 0);
    }
    EXPECT_EQ(ErrorOfSet(cursor.Field(1), "MaxLength", 5), 303);
    EXPECT_EQ(ErrorOfSet(cursor.Field(1), "Language", "German"), 303);
    EXPECT_EQ(ErrorOfCall(cursor.Field(2), "SetTarget", Object(), kSetNull), 303);
    EXPECT_EQ(ErrorOfSet(cursor.Field(3), "SegmentSize", 1024), 303);
    EXPECT_EQ(cover.Get<int>("SegmentSize"), 512);
    // 65537 must be refused, as cutting it to 16 bits would leave a length of 1.
    EXPECT_EQ(ErrorOfSet(books.Field("title"), "MaxLength", 65537), 627);
    EXPECT_EQ(ErrorOfCall(books.Field("title"), "SetMethod", "1"), 347);
    EXPECT_EQ(ErrorOfCall(books, "CreateField", "p", 271, 1), 1001);

    // One target is declared but not stored in the open database, the other lives in a second one,
    // and a pointer can aim at neither. This one is declared before other exists, since a new
    // table goes to the database made last.
    const Object declared = host.New("QBaseObject", "declared");
    const Object other = host.New("QDataBase");
    ASSERT_TRUE(other.Call<bool>("Create", File("other"), 1, 4096));
    const Object foreign = other.Call<Object>("CreateBaseObject", "t");
    for (const Object& target : {declared, foreign}) {
        ClearError();
        EXPECT_EQ(ErrorOfCall(books.Field("author"), "SetTarget", target, kSetNull), 391);
        EXPECT_EQ(ErrorOfCall(books, "CreateObjectPtrField", "p", target, kSetNull), 391);
    }
    EXPECT_EQ(Query("SELECT title, author FROM books"), (Rows{"Emma|1", "Villette|2"}));
}

TEST_F(DataBase, AFieldIsGoneEvenWhenAFormulaMissesIt) {
    Create();
    const Object table = db.Call<Object>("CreateBaseObject", "t");
    const Object a = table.Call<Object>("CreateLongField", "a", "");
    table.Call("CreateLongField", "m", "a > 1");
    // The error tells that the formula of m lost its operand, but the deletion is not undone: a is
    // dead and m moves up to field 1.
    EXPECT_EQ(ErrorOfCall(table, "DeleteField", a), 604);
    EXPECT_EQ(a.Get<int>("Type"), 0);
    EXPECT_EQ(table.Field(1).Get<std::string>("Name"), "m");
}

TEST_F(DataBase, AReadOnlyDatabaseQuietlyChangesNothing) {
    CreateLibrary();
    db.Call("Close");
    // Taking write permission from the files makes the next opening a read-only one.
    for (const auto& file : std::filesystem::directory_iterator(dir.Path()))
        std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    Reopen();

    const Object books = Table("books");
    const Object title = books.Field("title");
    const Object cursor = Select("SELECT title FROM books");
    EXPECT_EQ(ErrorOfSet(books, "Name", "x"), 0);
    EXPECT_EQ(ErrorOfSet(title, "Name", "x"), 0);
    EXPECT_EQ(ErrorOfSet(title, "MaxLength", 2), 0);
    EXPECT_EQ(ErrorOfCall(books, "DeleteField", title), 0);
    EXPECT_EQ(ErrorOfCall(books, "ChangeType", title, 6, 0), 0);
    EXPECT_EQ(ErrorOfSet(title, "Unique", true), 0);
    EXPECT_EQ(ErrorOfSet(title, "Language", "German"), 0);
    EXPECT_EQ(ErrorOfCall(books.Field("author"), "SetTarget", Object(), kRestrict), 0);
    EXPECT_EQ(ErrorOfSet(db, "DateSep", "."), 0);
    EXPECT_EQ(ErrorOfCall(db, "CreateBaseObject", "t"), 0);
    EXPECT_EQ(ErrorOfCall(books, "CreateLongField", "n", ""), 349);
    db.Call("DeleteBaseObject", books);
    // The old handle of the table is dead, but the table is still there and gives the same field
    // object as before.
    EXPECT_TRUE(books.Get<String>("Name").IsNil());
    EXPECT_EQ(Table("books").Field("title"), title);
    EXPECT_EQ(title.Get<int>("MaxLength"), 40);
    EXPECT_FALSE(title.Get<bool>("Unique"));
    EXPECT_EQ(title.Get<std::string>("Language"), "ASCII");
    EXPECT_EQ(Table("books").Field("author").Get<Object>("Target"), Table("authors"));
    EXPECT_EQ(db.Get<std::string>("DateSep"), ".");
    // Refused changes do not close the cursor, unlike real ones to a table it reads.
    EXPECT_TRUE(cursor.Call<bool>("NextRecord"));
    EXPECT_EQ(ErrorOfCall(db, "Close"), 0);
}

TEST_F(DataBase, KeysProtectDataAndStructure) {
    db.Call("SetEncryption", "data");
    CreateLibrary();
    EXPECT_EQ(ErrorOfCall(db, "ChangeStructureEncryption", "", "structure"), 0);
    EXPECT_EQ(ErrorOfCall(db, "ChangeEncryption", "wrong", "new"), 326);
    EXPECT_EQ(ErrorOfCall(db, "ChangeEncryption", "data", "new"), 0);
    db.Call("Close");
    EXPECT_THAT(ReadWholeFile(dir.Path("test.dat")), testing::Not(testing::HasSubstr("Villette")));

    // A failed opening leaves db closed, so other keys can be tried on the same object. A
    // structure key that does not fit gives 328, a data key 326.
    const auto openWith = [&](const char* structureKey, const char* dataKey) {
        db.Call("SetStructureEncryption", structureKey);
        db.Call("SetEncryption", dataKey);
        return ErrorOfCall(db, "Open", File());
    };
    EXPECT_EQ(openWith("", "new"), 328);
    EXPECT_EQ(openWith("structure", "data"), 326);
    ASSERT_EQ(openWith("structure", "new"), 0);
    EXPECT_EQ(Query("SELECT title FROM books"), (Rows{"Emma", "Villette"}));
}

TEST_F(DataBase, TablesAndFieldsHaveKeysOfTheirOwn) {
    CreateLibrary();
    EXPECT_EQ(ErrorOfCall(Table("books"), "ChangeEncryption", "", "table"), 0);
    EXPECT_EQ(ErrorOfCall(Table("authors").Field(1), "ChangeEncryption", "", "field"), 0);
    Reopen();
    EXPECT_TRUE(Table("books").Get<bool>("Encrypted"));
    // Table and field keys are separate: the key of the field does not unlock books, and the join
    // below needs both.
    EXPECT_EQ(ErrorOfCall(Table("books"), "SetEncryption", "field"), 326);
    EXPECT_EQ(ErrorOfCall(Table("books"), "SetEncryption", "table"), 0);
    EXPECT_EQ(ErrorOfCall(Table("authors").Field(1), "SetEncryption", "field"), 0);
    EXPECT_EQ(Query("SELECT title, name FROM books, authors"), (Rows{"Emma|Austen", "Villette|Bronte"}));
}

TEST_F(DataBase, TwoDatabasesDoNotDisturbEachOther) {
    CreateLibrary();
    {
        const Object other = host.New("QDataBase");
        ASSERT_TRUE(other.Call<bool>("Create", File("other"), 1, 4096));
        // By now other is the database made last, yet the field must go to the one that owns
        // books. The table of the same name in other gets a record of its own, so the count here
        // stays 2.
        Table("books").Call("CreateObjectPtrField", "sequel", Table("books"), kSetNull);
        other.Call<Object>("CreateBaseObject", "books").Call("AddRecord");
    }
    EXPECT_EQ(Table("books").Field("sequel").Get<Object>("Target"), Table("books"));
    EXPECT_EQ(Query("SELECT title FROM books").size(), 2U);
}

TEST_F(DataBase, DeclarationsNeedALivingTable) {
    db.Call("DeleteBaseObject", host.New("QBaseObject", "t"));
    const Object quiet = host.New("QString", "s", 10);
    EXPECT_EQ(Error(), 0);
    const Object loud = host.New("QLong", "n");
    EXPECT_EQ(Error(), 303);

    // The handle is dropped at the end of the statement, so the database is gone when the next
    // table is declared.
    host.New("QDataBase");
    EXPECT_TRUE(host.New("QBaseObject", "t").Get<String>("Name").IsNil());
}

TEST_F(DataBase, ObjectsCanBeReleasedInAnyOrderAroundAShutDown) {
    CreateLibrary();
    db.Call("Close");
    constexpr size_t kShutDown = 4;
    // next_permutation reaches all 120 orders only when it starts from the sorted one. The value 4
    // lies just past the object indexes and stands for the shutdown, which is why each round has
    // to start the library again.
    std::array<size_t, 5> order = {0, 1, 2, 3, kShutDown};
    do {
        host.Call("QuenloInit", 200000);
        std::array<Object, 4> objects = {host.New("QDataBase")};
        ASSERT_TRUE(objects[0].Call<bool>("Open", File()));
        objects[1] = objects[0].Call<Object>("BaseObject", "books");
        objects[2] = host.New("QCursor", objects[0], "SELECT author FROM books");
        objects[3] = objects[2].Field(1);
        for (const size_t step : order) {
            if (step == kShutDown)
                host.Call("QuenloShutDown");
            else
                objects[step] = {};
            // What is still held is used after each step, also past the shutdown. The results are
            // ignored: what counts is that the calls return.
            for (const size_t walker : {1, 2}) {
                if (objects[walker])
                    objects[walker].Call("NextRecord");
            }
            if (objects[3])
                objects[3].Get<Object>("Target");
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
}  // namespace quenlo::standin
