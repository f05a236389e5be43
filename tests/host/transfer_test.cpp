// Dumps and delimited text, as the host sees them.

#include "host/fixture.h"

namespace quenlo::standin {
namespace {

constexpr int kSQL = 1, kXML = 2;

class TransferTest : public HostFixture {
protected:
    TransferTest() {
        Create();
        for (const char* statement : {
                 "CREATE TABLE Authors (Name VarChar(60) UNIQUE)",
                 "CREATE TABLE Books (Title VarChar(100), Author ObjectPtr REFERENCES Authors)",
                 "INSERT INTO Authors VALUES ('Woolf')",
                 "INSERT INTO Authors VALUES ('Austen')",
                 "INSERT INTO Books VALUES ('Emma', 2)",
                 "INSERT INTO Books VALUES ('Say \"no\", then', 1)",
             })
            EXPECT_EQ(ErrorOfCall(db, "SqlExecute", statement), 0) << statement;
    }

    int Import(const Object& cursor, std::string_view content) const {
        WriteWholeFile(dir.Path("text"), content);
        return ErrorOfCall(cursor, "ImportText", File("text"));
    }
};

TEST_F(TransferTest, ADumpLoadsIntoANewDatabase) {
    ASSERT_EQ(ErrorOfCall(db, "Dump", File("backup.xml"), kXML), 0);
    db = host.New("QDataBase");
    EXPECT_EQ(ErrorOfCall(db, "LoadDump", File("missing"), File("restored"), kXML), 2);
    EXPECT_EQ(ErrorOfCall(db, "LoadDump", File("backup.xml"), File("restored"), kSQL), 0);
    EXPECT_EQ(ErrorOfCall(db, "Dump", File("other"), 258), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("restored.qdb")) ||
                 std::filesystem::exists(dir.Path("other")));

    ASSERT_EQ(ErrorOfCall(db, "LoadDump", File("backup.xml"), File("restored"), kXML), 0);
    EXPECT_EQ(db.Get<std::string>("Name"), dir.Path("restored.qdb"));
    Add(Table("Books"), {"Persuasion", "2"});
    EXPECT_EQ(Query("SELECT Title FROM Books, Authors WHERE Name = 'Austen'"), (Rows{"Emma", "Persuasion"}));
    EXPECT_EQ(ErrorOfCall(db, "Close"), 0);
}

TEST_F(TransferTest, ExportsTheRowsOfACursor) {
    const Object join = Select("SELECT Name, Title FROM Books, Authors ORDER BY Name");
    ASSERT_EQ(ErrorOfCall(join, "ExportText", File("text"), ",", "\n"), 0);
    EXPECT_EQ(ReadWholeFile(dir.Path("text")), "\"Austen\",\"Emma\"\n\"Woolf\",\"Say \"\"no\"\", then\"\n");

    const Object books = Select("SELECT Title, RecID FROM Books ORDER BY Title DESC");
    db.Call("SqlExecute", "DELETE FROM Books WHERE RecID = 2");
    ASSERT_EQ(ErrorOfCall(books, "ExportText", File("text")), 0);
    EXPECT_EQ(ReadWholeFile(dir.Path("text")), "\t\rEmma\t1\r");

    db.Call("ChangeEncryption", "", "secret");
    Reopen();
    EXPECT_EQ(ErrorOfCall(Select("SELECT Title FROM Books"), "ExportText", File("text")), 326);
}

TEST_F(TransferTest, AnImportLeavesTheCursorOnItsRecord) {
    const Object authors = Select("SELECT Name FROM Authors ORDER BY Name");
    EXPECT_EQ(Import(authors, "no line end"), 604);
    ASSERT_EQ(Import(authors, "Eliot\rWoolf\r"), 0);
    EXPECT_EQ(authors.Get<int>("RecordCount"), 3);
    EXPECT_EQ(authors.Field(1).Call<std::string>("GetString"), "Austen");
    authors.Field(1).Call("SetString", "Jane Austen");
    authors.Call("Update");
    EXPECT_EQ(Query("SELECT Name FROM Authors"), (Rows{"Woolf", "Jane Austen", "Eliot"}));
}

TEST_F(TransferTest, AJoinImportsIntoTheTableOfItsFirstColumn) {
    const Object join = Select("SELECT Title, Name, Author FROM Authors, Books");
    ASSERT_EQ(Import(join, "Orlando\tskipped\t1\r"), 0);
    EXPECT_EQ(join.Get<int>("RecordCount"), 2);
    EXPECT_EQ(Query("SELECT Title, Author FROM Books WHERE RecID = 3"), Rows{"Orlando|1"});
    EXPECT_EQ(Query("SELECT Name FROM Authors"), (Rows{"Woolf", "Austen"}));
}

}  // namespace
}  // namespace quenlo::standin
