/*
 * Drives cursors through the host's interface, where classes, properties and methods are reached
 * by name. Each test starts from a table of three records, selects rows from it, moves or edits
 * them in the cursor, and then queries the table afresh to see what arrived there. Moving and
 * dropping rows stays within the cursor, while the edit methods change records and leave an error
 * number behind when they fail.
 */
#include "host/fixture.h"

namespace quenlo::standin {
namespace {

class Cursor : public HostFixture {
protected:
    void SetUp() override {
        const Object table = host.New("QBaseObject", "t");
        // A field does not name its table: it goes to the one declared last, so the order of these
        // calls matters.
        host.New("QLong", "n", kUnique);
        host.New("QString", "s", 10);
        Create();
        Add(table, {"1", "one"});
        Add(table, {"2", "two"});
        Add(table, {"3", "three"});
    }
};

TEST_F(Cursor, MovesAndForgetsRowsWithoutTouchingTheTable) {
    const Object cursor = host.New("QCursor", db, "SELECT s, RecID FROM t ORDER BY s");
    const Object s = cursor.Field("S");
    EXPECT_EQ(cursor.Get<std::string>("SQLstring"), "SELECT s, RecID FROM t ORDER BY s");
    EXPECT_EQ(cursor.Get<Object>("DataBase"), db);
    EXPECT_EQ(s.Get<Object>("BaseObject"), Table("t"));
    EXPECT_EQ(cursor.Field(2).GetClass().name, "QULong");
    EXPECT_FALSE(cursor.Field(3));

    EXPECT_FALSE(cursor.Call<bool>("PrevRecord"));
    EXPECT_TRUE(cursor.Call<bool>("LastRecord"));
    // Sorted by s the rows are one, three, two, so a step back from the last row is record 3.
    EXPECT_TRUE(cursor.Call<bool>("PrevRecord"));
    EXPECT_EQ(s.Get<int>("RecID"), 3);
    // Dropping three makes the row after it current. Cutting the count to 1 then leaves one, and
    // moving to position 2, which no longer exists, gives 0.
    cursor.Call("DropRecord");
    EXPECT_EQ(s.Get<std::string>("Value"), "two");
    cursor.Set("RecordCount", 1);
    EXPECT_EQ(s.Get<std::string>("Value"), "one");
    cursor.Set("CurrentPosition", 2);
    EXPECT_EQ(cursor.Get<int>("CurrentPosition"), 0);
    EXPECT_EQ(Table("t").Get<int>("RecordCount"), 3);
}

TEST_F(Cursor, RecIDIsNullOnARowWithoutRecord) {
    const Object cursor = Select("SELECT RecID, s FROM t");
    const Object id = cursor.Field(1);
    EXPECT_FALSE(id.Get<bool>("IsNull"));
    cursor.Call("SetBlank");
    EXPECT_TRUE(id.Get<bool>("IsNull"));

    const Object t = Table("t");
    t.Call("FirstRecord");
    EXPECT_TRUE(t.Call<bool>("DeleteRecord"));
    // The row stays in the cursor after its record is deleted, but its RecID turns null.
    EXPECT_TRUE(cursor.Call<bool>("FirstRecord"));
    EXPECT_TRUE(id.Get<bool>("IsNull"));
    EXPECT_TRUE(cursor.Call<bool>("NextRecord"));
    EXPECT_FALSE(id.Get<bool>("IsNull"));
    EXPECT_EQ(id.Call<std::string>("GetString"), "2");
}

TEST_F(Cursor, EveryTypedAccessorGivesTheColumnWhateverItsType) {
    const Object cursor = Select("SELECT n, s FROM t");
    int accessors = 0;
    for (const MethodEntry& method : cursor.GetClass().methods) {
        const std::string& name = method.declaration.name;
        if (!name.ends_with("Field"))
            continue;
        const bool isByName = method.declaration.parameters[0].kind == Kind::kString;
        // 65538 is 65536 + 2, of which the low 16 bits count, so both forms must return the second
        // column.
        EXPECT_EQ(isByName ? cursor.Call<Object>(name, "s") : cursor.Call<Object>(name, 65538),
                  cursor.Field(2))
            << method.declaration.text;
        ++accessors;
    }
    // The count keeps the loop from passing just because no method name matched.
    EXPECT_EQ(accessors, 48);
}

TEST_F(Cursor, EditsReachTheTable) {
    const Object cursor = Select("SELECT n, s FROM t WHERE n > 1");
    const Object n = cursor.Field("n");
    const Object s = cursor.Field("s");
    n.Set("Value", 9);
    s.Set("Value", "all");
    // UpdateAll writes s to both selected rows, but the 9 does not reach the unique n, as the
    // query below shows.
    EXPECT_TRUE(cursor.Call<bool>("UpdateAll"));
    cursor.Set("CurrentPosition", 2);
    s.Set("Value", "drei");
    EXPECT_TRUE(cursor.Call<bool>("Update"));
    cursor.Call("SetBlank");
    // Record 1 lies outside the selection, yet its value still blocks a second 1 in the unique
    // column.
    n.Set("Value", 1);
    EXPECT_FALSE(cursor.Call<bool>("Add"));
    EXPECT_EQ(Error(), 344);
    n.Set("Value", 4);
    EXPECT_TRUE(cursor.Call<bool>("Add"));
    EXPECT_EQ(Query("SELECT * FROM t"), (Rows{"1|one", "2|all", "3|drei", "4|"}));

    EXPECT_TRUE(cursor.Call<bool>("Delete"));
    EXPECT_EQ(Table("t").Get<int>("RecordCount"), 3);
    // The cursor's own rows go, while 1|one stays because the WHERE clause excluded it.
    EXPECT_TRUE(cursor.Call<bool>("DeleteAll"));
    EXPECT_EQ(Query("SELECT * FROM t"), Rows{"1|one"});
}

TEST_F(Cursor, OneThatFailedOrIsReadOnlyRefusesEditsQuietly) {
    db.Call("SqlExecute", "CREATE TABLE u (p ObjectPtr(t))");
    Add(Table("u"), {"2"});
    const Object failed = Select("no statement");
    EXPECT_EQ(Error(), 600);
    const Object join = Select("SELECT p, s FROM u, t");
    EXPECT_TRUE(join.Get<bool>("ReadOnly"));
    for (const Object& cursor : {failed, join}) {
        for (const char* edit : {"Add", "Update", "UpdateAll", "Delete", "DeleteAll"}) {
            EXPECT_FALSE(cursor.Call<bool>(edit)) << edit;
            EXPECT_EQ(Error(), 0);
        }
    }
    EXPECT_EQ(Query("SELECT p, s FROM u, t"), Rows{"2|two"});
}

TEST_F(Cursor, AnEditOfARowWhoseRecordIsGoneFails) {
    const Object cursor = Select("SELECT n, s FROM t");
    Table("t").Call("FirstRecord");
    EXPECT_TRUE(Table("t").Call<bool>("DeleteRecord"));
    // The row can still be edited in the cursor, but Update fails and must not bring the record
    // back.
    cursor.Field("s").Set("Value", "new");
    EXPECT_FALSE(cursor.Call<bool>("Update"));
    EXPECT_EQ(Error(), 362);
    EXPECT_EQ(Query("SELECT * FROM t"), (Rows{"2|two", "3|three"}));
}

TEST_F(Cursor, OneOfAClosedDatabaseOutlivesIt) {
    Object closed = host.New("QDataBase");
    const Object cursor = closed.Call<Object>("SqlSelect", "SELECT n FROM t");
    EXPECT_EQ(Error(), 602);
    closed = {};
    EXPECT_FALSE(cursor.Get<Object>("DataBase"));
}

TEST_F(Cursor, ExportsAndImportsWithDefaultOrGivenDelimiters) {
    const Object cursor = Select("SELECT n, s FROM t WHERE n < 3");
    // Exports the two selected rows, deletes them and reads them back. It returns the text of the
    // file, so that the callers can check the delimiters too.
    const auto roundTrip = [&](const auto&... delimiters) {
        EXPECT_EQ(ErrorOfCall(cursor, "ExportText", File("rows"), delimiters...), 0);
        cursor.Call("DeleteAll");
        EXPECT_EQ(ErrorOfCall(cursor, "ImportText", File("rows"), delimiters...), 0);
        EXPECT_EQ(Query("SELECT * FROM t"), (Rows{"1|one", "2|two", "3|three"}));
        return ReadWholeFile(dir.Path("rows"));
    };
    EXPECT_EQ(roundTrip(), "1\tone\r2\ttwo\r");
    // The first character of a delimiter is used and the rest ignored. A row delimiter that is
    // left out stays a carriage return.
    EXPECT_EQ(roundTrip(";-"), "1;one\r2;two\r");
    EXPECT_EQ(roundTrip("|", "\n"), "1|one\n2|two\n");
    EXPECT_EQ(ErrorOfCall(cursor, "ImportText", File("missing")), 2);
    EXPECT_EQ(ErrorOfCall(cursor, "ImportText", FolderItem("")), 0);
}

}  // namespace
}  // namespace quenlo::standin
