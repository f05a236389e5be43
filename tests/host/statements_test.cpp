/*
 * Sends SQL text to SqlExecute and judges it by the error code, the number of records changed and
 * the rows a query then returns. The sample table t is built anew for each test, with the records
 * (1, 10, one) and (2, null, two), and the expected values below are worked out from these. Run
 * demands that a statement succeeds, while ErrorOf and ExpectHarmless take those that may fail,
 * the latter also reading t again after each one. Where storage itself is in question, the tests
 * reopen the files or let DIAGNOSE check them.
 */
#include "host/statements.h"

#include <filesystem>

namespace quenlo::standin {
namespace {

using namespace std::string_literals;

TEST_F(Statements, EachFaultHasItsCode) {
    // The order of the cases matters. None of the refused CREATE TABLE u statements may leave a
    // table behind, or the later statements on u would not give 602. Names ignore case, so T gives
    // 501 and a second column A gives 349. 344 is a duplicate in a unique column: id 2 is taken by
    // the second record, and "a = 5, id = 9" without WHERE would give both records the id 9.
    ExpectHarmless({
        {"", 0},
        {"SELECT * FROM t", 0},
        {"deleted FROM t", 0},
        {"ALTER TABLE t RENAME a", 0},
        {"DROP TABLE none", 0},
        {"CREATE INDEX i", 620},
        {"CREATE TABLE (a Long)", 602},
        {"CREATE TABLE u a Long", 607},
        {"CREATE TABLE u ()", 603},
        {"CREATE TABLE u (a Long", 618},
        {"CREATE TABLE u (a Long NULL NULL)", 618},
        {"CREATE TABLE u (a Integer)", 610},
        {"CREATE TABLE u (a Long REFERENCES t)", 610},
        {"CREATE TABLE u (a Long())", 627},
        {"CREATE TABLE u (a String(abc))", 627},
        {"CREATE TABLE u (a String(70000))", 627},
        {"CREATE TABLE u (a Long(4, English))", 604},
        {"CREATE TABLE u (a String(4 5))", 608},
        {"CREATE TABLE u (a Long METHOD 1)", 607},
        {"CREATE TABLE u (a Long METHOD((1)", 608},
        {"CREATE TABLE u (a Long NOT UNIQUE)", 606},
        {"CREATE TABLE T (a Long)", 501},
        {"ALTER TABLE u ADD a Long", 602},
        {"ALTER TABLE t ADD A Long", 349},
        {"ALTER TABLE t ADD p ObjectPtr REFERENCES u", 602},
        {"ALTER TABLE t DROP b", 603},
        {"ALTER TABLE t DROP RecID", 303},
        {"INSERT t VALUES (3)", 607},
        {"INSERT INTO u (a) VALUES (3)", 602},
        {"INSERT INTO t (b) VALUES (3)", 603},
        {"INSERT INTO t (t.a) VALUES (3)", 618},
        {"INSERT INTO t (a) (3)", 623},
        {"INSERT INTO t (s) VALUES ('open)", 618},
        {"INSERT INTO t (a) VALUES (3, ", 618},
        {"INSERT INTO t (a) VALUES (:1)", 628},
        {"INSERT INTO t (a) VALUES (3, 4)", 629},
        {"INSERT INTO t VALUES (3, 4)", 629},
        {"INSERT INTO t (a) SELECT a, s FROM t", 629},
        {"INSERT INTO t (id) VALUES (2)", 344},
        {"UPDATE t a = 1", 607},
        {"UPDATE t SET", 603},
        {"UPDATE t SET t.a = 1", 625},
        {"UPDATE t SET id = 2 WHERE id = 1", 344},
        {"UPDATE t SET a = 5, id = 9", 344},
        {"DELETE t", 601},
        {"CONVERT t.a = t.id INTO a", 604},
        {"CONVERT RDBLINK t.a t.id", 625},
        {"CONVERT RDBLINK t.a = t.id a", 607},
        {"CONVERT RDBLINK t.a = t.id INTO u.a", 602},
        {"CONVERT RDBLINK t.a = t.id INTO a", 610},
        {"REINDEX t", 604},
        {"REINDEX FIELD t", 626},
        {"DIAGNOSE FIELD t. a", 603},
        {"DIAGNOSE TABLE u", 602},
    });
    // An array object that is nil counts like one without values: ":1" has nothing to refer to.
    EXPECT_EQ(ErrorOfCall(db, "SqlExecute", "UPDATE t SET a = :1", Object()), 628);
    db.Call("Close");
    EXPECT_EQ(ErrorOf("COMPACT"), 327);
}

TEST_F(Statements, ASlipOfThePenChangesNoRecord) {
    Run("CREATE TABLE 'x]y' (a Long)");
    // These are near misses of valid statements, and a lenient parser could drop the condition and
    // change all records. In the case with the path, the backslash before the closing quote
    // escapes it, so the text swallows the WHERE.
    ExpectHarmless({
        {"DELETE FROM t WHRE id = 1", 621},
        {"DELETE FROM t x WHERE id = 1", 621},
        {"DELETE FROM [t x]", 602},
        {"DELETE FROM 'x]y'", 604},
        {"DELETE FROM t WHERE id = :1", 616},
        {"DELETE FROM t WHERE id = 1 ANND a = 5", 616},
        {"UPDATE t SET a = 1 s = 2 WHERE id = 1", 621},
        {"UPDATE t SET a = a + 1 WHERE id = 1", 621},
        {"UPDATE t SET s = 'it''s' WHERE id = 1", 621},
        {"UPDATE t SET s = 10:30 WHERE id = 1", 621},
        {"UPDATE t SET s = 'C:\\dir\\' WHERE id = 1", 628},
        {"UPDATE t SET [a s] = 1", 603},
        {"UPDATE t SET a = 1, ", 603},
        {"UPDATE t SET a = 1, WHERE id = 1", 625},
        {"DROP TABLE t-old", 604},
        {"ALTER TABLE t DROP a b", 604},
    });
    // Which code it is does not matter, only that an empty condition is not taken for "all
    // records".
    EXPECT_NE(ErrorOf("DELETE FROM t WHERE"), 0);
    // The counterpart to the refusals: a line break and a closing semicolon are accepted, and the
    // condition still holds, as record 1 keeps its 10.
    EXPECT_EQ(Run("UPDATE t SET a = 7\nWHERE id = 2;"), 1);
    EXPECT_EQ(Query("SELECT a FROM t"), (Rows{"10", "7"}));
}

TEST_F(Statements, DefinesColumnsWithTheirAttributes) {
    // Covers bracketed names with a space, nested parentheses in a method, and a type name in
    // lower case. The VarChar has no length and gets 504.
    Run("CREATE TABLE [order items] ([the name] VarChar NOT NULL INDEXED, twice Long METHOD((n + n)), n long,"
        " owner ObjectPtr REFERENCES t ON DELETE CASCADE)");
    Run("ALTER TABLE 'order items' ADD note Text(512) WORDS COMPRESSED");
    Reopen();
    const Object table = Table("order items");
    EXPECT_EQ(table.Field("the name").Get<int>("MaxLength"), 504);
    EXPECT_FALSE(table.Field("the name").Get<bool>("Nullable"));
    EXPECT_TRUE(table.Field("the name").Get<bool>("Indexed"));
    EXPECT_TRUE(table.Field("n").Get<bool>("Nullable"));

    // Four values for five columns: "twice" is computed and takes none, so 4 goes to n and 1 to
    // the pointer, which then refers to the first record of t.
    Run("INSERT INTO [order items] VALUES (x, 4, 1, 'red and green')");
    // The values for "twice" and RecID are passed over without an error: the query below still
    // shows 4 + 4 = 8 and record 1. The condition matches because WORDS indexes "red and green"
    // word by word.
    EXPECT_EQ(Run("UPDATE [order items] SET [the name] = y, twice = 0, RecID = 9 WHERE note = 'green'"), 1);
    EXPECT_EQ(Query("SELECT RecID, [the name], twice FROM [order items]"), Rows{"1|y|8"});
    // The cascade also removes the order item that points to this record, but the count covers the
    // records of t alone.
    EXPECT_EQ(Run("DELETE FROM t WHERE id = 1"), 1);
    EXPECT_EQ(Query("SELECT n FROM [order items]"), Rows{});

    Run("ALTER TABLE t DROP a;");
    Run("DROP TABLE [order items]");
    EXPECT_EQ(Query("SELECT * FROM t"), Rows{"2|two"});
    EXPECT_FALSE(Table("order items"));
}

TEST_F(Statements, AListMayEndWithTheTextRightAfterAComma) {
    // The text has to stop directly after the comma. With a space behind it, as in "VALUES (3, "
    // or "SET a = 1, " above, the statement is refused. Column m counts as a method even with
    // empty parentheses, so "SELECT *" leaves it out and the row is "2", not "2|".
    Run("CREATE TABLE u (a Long, m Long METHOD(),");
    EXPECT_EQ(Run("INSERT INTO u VALUES (1,"), 1);
    EXPECT_EQ(Run("UPDATE u SET a = 2,"), 1);
    EXPECT_EQ(Query("SELECT * FROM u"), Rows{"2"});
}

TEST_F(Statements, NoNameChangesWhatAStatementMeans) {
    // Each name serves as both table and column, next to a plain column a that it could be
    // mistaken for. The copy from t gives (1, 1) and (2, 2); the update turns the second into (2,
    // 7) and the delete removes the first. Had a name been read as syntax, the counts or the last
    // row would differ.
    for (const std::string name : {"*", "t.a", "a,s", " a", "t where id=1", "it's", "[a", "1", "a;"}) {
        SCOPED_TRACE(name);
        const std::string quoted = '"' + name + '"';
        Run("CREATE TABLE " + quoted + " (a Long, " + quoted + " Long)");
        EXPECT_EQ(Run("INSERT INTO " + quoted + " (" + quoted + ", a) SELECT id, id FROM t"), 2);
        EXPECT_EQ(Run("UPDATE " + quoted + " SET " + quoted + " = 7 WHERE a = 2"), 1);
        EXPECT_EQ(Run("DELETE FROM " + quoted + " WHERE a = 1"), 1);
        EXPECT_EQ(Query("SELECT * FROM [" + name + "]"), Rows{"2|7"});
    }
    Run("CREATE TABLE u (a Long, [from] Long, [a from t where id] Long)");
    // In these UPDATE statements a bracketed name that is or contains "from" is refused instead of
    // being misread.
    ExpectHarmless({
        {"UPDATE u SET a = 1, [from] = 1", 603},
        {"UPDATE u SET [a from t where id] = 1", 604},
    });
}

TEST_F(Statements, EveryTypeTakesItsValueAndNull) {
    // `text` is what reading gives back and falls back to `value`; `blank` is how null reads. They
    // differ where a value is cut to its length ("abcd" to "abc"), shown as hex bytes ("ab" to "61
    // 62") or where null reads as 0. The fractions 1.5 and -2.25 are exact in binary, so their
    // text is exact too.
    const struct {
        std::string type;
        std::string value;
        std::string text = value;
        std::string blank = "";
    } cases[] = {
        {"Boolean", "1", "1", "0"},
        {"Byte", "255"},
        {"Short", "-3"},
        {"UShort", "65535"},
        {"Medium", "-70000"},
        {"UMedium", "16777215"},
        {"Long", "-5"},
        {"ULong", "4294967295"},
        {"LLong", "-9000000000"},
        {"ULLong", "18446744073709551615"},
        {"Float", "1.5"},
        {"Double", "-2.25"},
        {"Date", "07/15/2003"},
        {"Time", "13:45:30"},
        {"DateTime", "07/15/2003 13:45:30"},
        {"String(3)", "abcd", "abc"},
        {"VarChar", "abcd"},
        {"FixedBinary(3)", "abcd", "abc"},
        {"VarBinary", "abcd"},
        {"BLOB", "ab", "61 62"},
        {"Text", "abcd"},
        {"Picture", "ab", "61 62"},
        {"ObjectPtr(t)", "2", "2", "0"},
    };
    for (const auto& [type, value, text, blank] : cases) {
        SCOPED_TRACE(type);
        Run("CREATE TABLE u (v " + type + ")");
        Run("INSERT INTO u VALUES (:1)", {value});
        Run("INSERT INTO u VALUES (NULL)");
        // Copies the table into itself and must stop at the two records that were there before.
        // Records 1 to 4 then hold value, null, value, null; the updates swap the first two, which
        // gives blank, text, text, blank. The value thus arrives once bound and once as a quoted
        // literal.
        Run("INSERT INTO u SELECT v FROM u");
        Run("UPDATE u SET v = NULL WHERE RecID = 1");
        Run("UPDATE u SET v = '" + value + "' WHERE RecID = 2");
        EXPECT_EQ(Query("SELECT v FROM u"), (Rows{blank, text, text, blank}));
        EXPECT_THAT(Report("TABLE u"), testing::StartsWith("All right!"));
        Run("DROP TABLE u");
    }
}

TEST_F(Statements, UpdateNeverSpreadsTheFirstRecordsValue) {
    Run("CREATE TABLE u (n LLong)");
    Run("INSERT INTO u SELECT id FROM t");
    // The word is no number and becomes 0 in both records. The values before were 1 and 2, so a
    // first record's value that leaked into the others would show as 1.
    Run("UPDATE u SET n = none");
    EXPECT_EQ(Query("SELECT n FROM u"), (Rows{"0", "0"}));
}

TEST_F(Statements, WhatIsOnlyDeclaredIsNotFound) {
    // These objects exist in memory alone, without a CREATE TABLE or ALTER TABLE to store them,
    // and statements must not find them.
    host.New("QLong", "late");
    host.New("QBaseObject", "u");
    host.New("QLong", "a");
    ExpectHarmless({
        {"INSERT INTO u (a) VALUES (1)", 602},
        {"INSERT INTO t (late) VALUES (1)", 603},
        {"CONVERT RDBLINK t.a = u.a INTO a", 602},
        {"REINDEX TABLE u", 602},
        {"DIAGNOSE FIELD t.late", 603},
    });
}

TEST_F(Statements, TellsTextFromNull) {
    Run(R"x(INSERT INTO t VALUES (3, 'null', 'Null'))x");
    Run(R"x(INSERT INTO t VALUES (4, 0, NULL))x");
    Run(R"x(INSERT INTO t VALUES (5, 0, 'a\'b\"'))x");
    // Bind numbers need not follow the order of the columns: ":2" is the id "6" and ":1" the text
    // "null", which makes s null in record 6.
    Run("INSERT INTO t VALUES (:2, 0, :1)", {"null", "6"});
    EXPECT_EQ(Query("SELECT id FROM t WHERE s IS NULL"), (Rows{"4", "6"}));
    // In record 3 the quoted 'null' leaves the number a null, while 'Null' in s stays text. In
    // record 5 the backslash before the single quote is dropped, but the one before the double
    // quote is kept.
    EXPECT_EQ(Query("SELECT s FROM t WHERE a IS NULL OR id = 5"), (Rows{"two", "Null", R"(a'b\")"}));
}

TEST_F(Statements, BoundValuesKeepEveryByte) {
    Run("CREATE TABLE b (s VarChar, bin VarBinary(6), doc BLOB)");
    // Seven bytes with a zero among them; the s suffix keeps what follows the zero. The quotes,
    // comma and parenthesis would end a literal or a list if the value were pasted into the
    // statement.
    const std::string value = "', )\0\"x"s;
    Run("INSERT INTO b VALUES (:1, :1, :1)", {value});
    Run("INSERT INTO b (s) VALUES (second)");
    Run("UPDATE b SET doc = :1 WHERE s = 'nobody'", {value});
    EXPECT_EQ(Run("UPDATE b SET bin = :1, doc = :1", {value}), 2);
    // Records 3 and 4 are copies of 1 and 2, and the next statement deletes the originals. What is
    // read below has therefore been through INSERT SELECT as well.
    EXPECT_EQ(Run("INSERT INTO b SELECT * FROM b"), 2);
    EXPECT_EQ(Run("DELETE FROM b WHERE RecID < 3"), 2);

    const Object table = Table("b");
    ASSERT_TRUE(table.Call<bool>("FirstRecord"));
    // Reading s as a string ends at the zero byte, whereas "bin" keeps its six bytes, zero
    // included, and "doc" all seven.
    EXPECT_EQ(table.Field("s").Call<std::string>("GetString"), "', )");
    do {
        EXPECT_EQ(table.Field("bin").Get<std::string>("Value"), value.substr(0, 6));
        EXPECT_EQ(table.Field("doc").Call<std::string>("ReadRawData"), value);
    } while (table.Call<bool>("NextRecord"));
    EXPECT_THAT(Report("TABLE b"), testing::StartsWith("All right!"));
}

TEST_F(Statements, InsertSelectComputesMethodsAndUpdateWritesOneUniqueValue) {
    Run("ALTER TABLE t ADD next Long METHOD(id + 10)");
    // "next" is computed for each source record, 1 + 10 and 2 + 10, so the new ids are 11 and 12.
    // "SELECT *" below leaves the method column out.
    EXPECT_EQ(Run("INSERT INTO t (id, s) SELECT next, id FROM t"), 2);
    EXPECT_EQ(Run("UPDATE t SET id = 5, a = 6 WHERE id = 12"), 1);
    EXPECT_EQ(Query("SELECT * FROM t WHERE RecID > 2"), (Rows{"11||1", "5|6|2"}));
    Run("ALTER TABLE t ADD twice Long METHOD(a * 2) UNIQUE");
    // "twice" would become 20, which record 1 already has with its a of 10. A unique method column
    // thus limits the fields it is computed from.
    EXPECT_EQ(ErrorOf("UPDATE t SET a = 10 WHERE id = 5"), 344);
    // The first record alone could take 7, but all four would get 14 in "twice". The query below
    // proves that not even the first one was changed.
    EXPECT_EQ(ErrorOf("UPDATE t SET a = 7"), 344);
    EXPECT_EQ(Query("SELECT id FROM t WHERE a = 7"), Rows{}) << "refused as a whole";
}

TEST_F(Statements, ConvertLinksByKeysAndDeleteCountsWhatIsGone) {
    Run("CREATE TABLE c (key Long, p ObjectPtr(t) REFERENCES t ON DELETE RESTRICT)");
    Run("INSERT INTO c (key) VALUES (2)");
    Run("INSERT INTO c (key) VALUES (7)");
    EXPECT_EQ(ErrorOf("CONVERT RDBLINK c.key = t.s INTO p"), 613);
    // Key 2 finds the record with id 2 and p gets its RecID, also 2. Key 7 has no match, and this
    // is no error.
    Run("CONVERT RDBLINK c.key = t.id INTO c.p");
    EXPECT_EQ(Query("SELECT key FROM c WHERE p = 2"), Rows{"2"});
    // RESTRICT protects the record that c points to. The delete skips it without an error, and the
    // count of 1 tells what is really gone.
    EXPECT_EQ(Run("DELETE FROM t"), 1);
    EXPECT_EQ(Query("SELECT id FROM t"), Rows{"2"});
}

TEST_F(Statements, LeavesTheTablesRecordAndClosesTheCursorsOfADroppedField) {
    const Object table = Table("t");
    table.Call("FirstRecord");
    // Changes another record than the one loaded in `table`, whose fields must stay as they are.
    // The later update without WHERE includes the loaded record, and then its new value is seen.
    Run("UPDATE t SET s = other WHERE id = 2");
    EXPECT_EQ(table.Field("s").Call<std::string>("GetString"), "one");
    Run("UPDATE t SET s = both");
    EXPECT_EQ(table.Field("s").Call<std::string>("GetString"), "both");

    const Object cursor = Select("SELECT a FROM t");
    // The open cursor uses this field. It must be closed rather than go on reading a column that
    // is gone.
    Run("ALTER TABLE t DROP a");
    EXPECT_FALSE(cursor.Call<bool>("FirstRecord"));
}

TEST_F(Statements, AReadOnlyDatabaseReportsNoWork) {
    // The file is closed before its permissions change, so the next opening meets them. Reopen
    // closes once more, which gives no error.
    db.Call("Close");
    std::filesystem::permissions(dir.Path("test.qdb"), std::filesystem::perms::owner_read);
    Reopen();
    for (const char* statement : {"INSERT INTO t (id) VALUES (3)", "INSERT INTO t (a) SELECT a FROM t",
                                  "UPDATE t SET a = 1", "DELETE FROM t", "ALTER TABLE t ADD b Long",
                                  "ALTER TABLE t DROP a", "DROP TABLE t", "REINDEX DATABASE", "DEFRAGMENT"}) {
        // Run also demands error 0: on a read-only database these statements do nothing and say so
        // through the count alone.
        EXPECT_EQ(Run(statement), 0);
        EXPECT_EQ(Query("SELECT * FROM t"), (Rows{"1|10|one", "2||two"})) << statement;
    }
}

TEST_F(Statements, DiagnoseWritesItsReport) {
    const std::string header = "-----> Field: \"v\" of type Double\n";
    const std::string stars = std::string(72, '*') + '\n';
    Run("CREATE TABLE d (v Double)");
    for (int record = 0; record < 5; ++record)
        Run("INSERT INTO d VALUES (1)");
    EXPECT_EQ(Report("TABLE d"), "All right!\n\n" + stars + "* BaseObject: \"d\"\n" + stars +
                                     "All right.\n\n" + header + "All right.\n\n\n\n");

    // In the files table, the value file's one segment is followed by its length.
    db.Call("Close");
    std::string volume = ReadWholeFile(dir.Path("test.dat"));
    const size_t entry = volume.find("\1\0\0\0\x28\0\0\0\0\0\0\0"s);
    ASSERT_NE(entry, std::string::npos);
    // The length 0x28 is 40 bytes, five doubles of 8 bytes. Lowering its first byte to 0x20 leaves
    // 32 bytes, so the field has 4 values against 5 records. The database is closed during this
    // edit and opened again after it, so the engine reads the changed length.
    volume[entry + 4] = 0x20;
    WriteWholeFile(dir.Path("test.dat"), volume);
    Reopen();
    EXPECT_EQ(Report("FIELD d.v"),
              "Problems found!\n\n" + header +
                  "Problems found!\n\n(!) Table has 5 physical records but field has 4\n\n\n");
}

TEST_F(Statements, DiagnoseChecksWhatItCanWithoutAKey) {
    Run("CREATE TABLE k (n Long, v VarChar(10), b BLOB)");
    Run("INSERT INTO k VALUES (1, 'one', 'ab')");
    Table("k").Call("ChangeEncryption", "", "key");
    Run("CREATE TABLE z (m Long)");
    // The new QDataBase is given no key, so v and b of the encrypted table cannot be read. The
    // Long field n can still be checked, and so can table z.
    Reopen();
    // The verdict says what was left out, and stands alone where everything was checked.
    const std::string notChecked =
        "All right!\n\nSome fields were not checked, as their key was not given.\n\n";
    const std::string report = Report("DATABASE");
    EXPECT_THAT(report, testing::StartsWith(notChecked));
    for (const char* field : {"\"n\" of type Long\nAll right.", "\"v\" of type VarChar\nNot checked",
                              "\"b\" of type BLOB\nNot checked", "\"m\" of type Long\nAll right."})
        EXPECT_THAT(report, testing::HasSubstr(field));
    EXPECT_THAT(Report("TABLE k"), testing::StartsWith(notChecked));
    EXPECT_THAT(Report("FIELD k.v"), testing::StartsWith(notChecked));
    // The notice depends on the scope asked for: n was checked in full, so it is absent here
    // although the rest of k lacks its key.
    EXPECT_THAT(Report("FIELD k.n"), testing::StartsWith("All right!\n\n-----> Field"));
    EXPECT_THAT(Report("TABLE z"), testing::StartsWith("All right!\n\n****"));
}

}  // namespace
}  // namespace quenlo::standin
