/*
 * Checks that a database dumped as SQL or XML gives the expected text, and that XML text loads
 * back into an equal database. A test builds tables through the fixture, dumps them to one file in
 * the test directory, and compares that text or loads it, sometimes after changing it. The
 * fixture's Load closes the open database first, so the loader makes a new one; tests that call
 * LoadDump on an open database check how tables are added to it. The write-failure tests count the
 * writes of one good run, then repeat it with a different write failing each time.
 */
#include "objects/dump/dump.h"

#include <gmock/gmock.h>

#include "fields/picture/picture_field.h"
#include "objects/links/object_ptr.h"
#include "platform/file.h"
#include "support/test_database.h"

namespace quenlo {
namespace {

using enum FieldType;
using enum DumpKind;
using std::nullopt;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// Bytes of an XML dump before its `<Database` tag. WritesXML cuts them off and the chunk test
// inserts its padding right behind them, so a prolog of another length needs another number here.
constexpr size_t kPrologSize = 1433;
// The chunk test pads a document so that a chosen text ends at this offset. Should the loader read
// in pieces of another size, that test would still pass but no longer split the text it means to
// split.
constexpr size_t kChunkSize = 8192;
constexpr auto kDiskFull = ErrorCode{platform::kDiskFull};

// All dumps and loads of a test share one file, so each replaces the text before it; a test that
// needs an earlier dump keeps the returned string.
class DumpTest : public TestDatabase {
protected:
    std::string DumpPath() const { return mDir.Path("dump"); }

    std::string Dump(DumpKind kind) {
        Db().Dump(DumpPath(), kind);
        return ReadWholeFile(DumpPath());
    }

    /// Replaces the database by the one that `document` describes.
    ErrorCode Load(std::string_view document) {
        WriteWholeFile(DumpPath(), document);
        // With no database open, LoadDump creates the one at Path(). Left open, the old one would
        // receive the tables instead and refuse a name that it already holds.
        Db().Close();
        return ErrorOf([&] { Db().LoadDump(DumpPath(), Path(), kXML); });
    }

    void RoundTrip() {
        // The argument is evaluated before the call, so the dump is taken while the old database
        // is still open. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(Load(Dump(kXML)), ErrorCode::kNoError);
        std::string report;
        EXPECT_TRUE(Db().Diagnose(report, true)) << report;
    }

    /// A document of one table "t".
    static std::string Document(const std::string& fields, const std::string& records = {}) {
        // Both arguments are pasted in unescaped, so `fields` may itself close the description of
        // "t" and open that of a second table, as the tests of table names do. There is no prolog:
        // the loader accepts a document without one.
        return "<Database><DatabaseDesc><DatabaseMode>1</DatabaseMode><DatabaseSegment>4096</DatabaseSegment>"
               "<BaseObjectDesc Name='t'>" +
               fields + "</BaseObjectDesc></DatabaseDesc><DatabaseData><BaseObjectData Name='t'>" + records +
               "</BaseObjectData></DatabaseData></Database>";
    }

    void AddPeople() {
        // Next is computed, so a row gives values for the other columns only: the "1" in Bob's row
        // goes to Boss and points at O'Brien. Age -5 makes Next -4, and a null Age makes it null.
        ENX_BaseObject& people = AddTable("Person", {{"Name", kString, FieldFlag::kIndexed, 40},
                                                     {"Age", kShort, FieldFlag::kNullable},
                                                     {"Raw", kBLOB, 0, 1024},
                                                     {"Next", kLLong, FieldFlag::kNullable, 0, "Age + 1"}});
        AddPointer(people, "Boss", people, DeletionControl::kCascade);
        AddRow(people, {"O'Brien <&>", "-5"});
        AddRow(people, {"Bob", nullopt, nullopt, "1"});
        // One byte more than the 16 that a dump puts on a line of hexadecimal, so the expected
        // texts show the wrap: the last "!" stands alone as 21.
        SetBytes(people, 2, "Raw", "Hello, 17 bytes!!");
    }

    // GoTo picks the record that the write changes and UpdateRecord stores, so the three steps
    // keep this order. The cast throws if the column is no BF_BLOB.
    static void SetBytes(ENX_BaseObject& table, RecID record, std::string_view name, std::string_view bytes) {
        table.GoTo(record);
        dynamic_cast<BF_BLOB&>(*table.FindFieldByName(name))
            .WriteData({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        table.UpdateRecord();
    }
};

TEST_F(DumpTest, WritesSQL) {
    AddPeople();
    // A table without columns that still holds a record: its column list and its INSERT both come
    // out empty.
    AddTable("Bare").AddRecord();
    // SQL lists each column in every INSERT, the computed Next included, and writes the unset Raw
    // as NULL. XML, in the next test, leaves out unset values and Next.
    EXPECT_EQ(Dump(kSQL),
              "# Quenlo dump \n"
              R"(#--------------------------------------------------

#
# Table structure for 'Person'
#

CREATE TABLE Person (
	Name String(40,'ASCII') NOT NULL INDEXED,
	Age Short,
	Raw BLOB(1024) NOT NULL,
	Next Long Long METHOD(Age + 1),
	Boss ObjectPtr REFERENCES Person ON DELETE CASCADE NOT NULL INDEXED
);

#
# Dumping data for table 'Person'
#

INSERT INTO Person (Name, Age, Raw, Next, Boss) VALUES ('O''Brien <&>', -5, NULL, -4, 0);
INSERT INTO Person (Name, Age, Raw, Next, Boss) VALUES ('Bob', NULL, 48 65 6C 6C 6F 2C 20 31 37 20 62 79 74 65 73 21
21, NULL, 1);

#
# Table structure for 'Bare'
#

CREATE TABLE Bare (
);

#
# Dumping data for table 'Bare'
#

INSERT INTO Bare () VALUES ();

)");
}

TEST_F(DumpTest, WritesXML) {
    AddPeople();
    // Builds the description of one column: the leaves that all types share, in their fixed order,
    // then those in `more` that belong to its type, such as the length of a string or the target
    // of a pointer.
    const auto field = [](const std::string& name, const std::string& type, int indexed, int nullable,
                          const std::vector<std::string>& more) {
        std::string text =
            "\t\t\t<FieldDesc Name=\"" + name + "\">\n\t\t\t\t<Type>" + type + "</Type>\n\t\t\t\t<Indexed>" +
            std::to_string(indexed) + "</Indexed>\n\t\t\t\t<Unique>0</Unique>\n\t\t\t\t<Nullable>" +
            std::to_string(nullable) +
            "</Nullable>\n\t\t\t\t<IndexByWords>0</IndexByWords>\n\t\t\t\t<Compressed>0</Compressed>\n";
        for (const std::string& leaf : more)
            text += "\t\t\t\t" + leaf + "\n";
        return text + "\t\t\t</FieldDesc>\n";
    };
    const std::string name = " Name=\"" + Path() + ".qdb\">\n";
    const std::string description =
        "<Database" + name + "\t<DatabaseDesc" + name + R"(		<DatabaseMode>4</DatabaseMode>
		<DatabaseSegment>4096</DatabaseSegment>
		<SchemaVersion>1</SchemaVersion>
		<DateFormat>0</DateFormat>
		<DateSeparator>/</DateSeparator>
		<TimeSeparator>:</TimeSeparator>
		<BaseObjectCount>1</BaseObjectCount>
		<BaseObjectDesc Name="Person">
			<FieldCount>5</FieldCount>
)";
    const std::string fields =
        field("Name", "String", 1, 0, {"<MaxLength>40</MaxLength>", "<Language>ASCII</Language>"}) +
        field("Age", "Short", 0, 1, {}) + field("Raw", "BLOB", 0, 0, {"<SegmentSize>1024</SegmentSize>"}) +
        field("Next", "Long Long", 0, 1, {"<Method>Age + 1</Method>"}) +
        field("Boss", "ObjectPtr", 1, 0, {"<Target>Person</Target>", "<DeletionControl>1</DeletionControl>"});
    // A record carries its RecID, which pointers refer to, and only the values that are set: the
    // first has no Raw, the second no Age. Next appears in neither, as its formula in the
    // description is enough to compute it again.
    EXPECT_EQ(Dump(kXML).substr(kPrologSize), description + fields + R"(		</BaseObjectDesc>
	</DatabaseDesc>



	<DatabaseData>
		<BaseObjectData Name="Person">
			<RecordCount>2</RecordCount>
			<Record>
				<f n="RecID">1</f>
				<f n="Name">O'Brien &lt;&amp;&gt;</f>
				<f n="Age">-5</f>
				<f n="Boss">0</f>
			</Record>
			<Record>
				<f n="RecID">2</f>
				<f n="Name">Bob</f>
				<f n="Raw">
					48 65 6C 6C 6F 2C 20 31 37 20 62 79 74 65 73 21
					21
				</f>
				<f n="Boss">1</f>
			</Record>
		</BaseObjectData>
	</DatabaseData>
</Database>
)");

    // A table dumped by itself gets the prolog but no Database element around it. The file is read
    // while the writer still exists, so Finish must have put out all the text by then.
    const std::unique_ptr<ENX_Dump> writer = ENX_MakeDumpWriter(DumpPath(), kXML);
    writer->DumpTable(AddTable("Bare"));
    writer->Finish();
    EXPECT_THAT(
        ReadWholeFile(DumpPath()),
        EndsWith(
            "]>\n\n\n<BaseObjectDesc Name=\"Bare\">\n\t<FieldCount>0</FieldCount>\n</BaseObjectDesc>\n"));
}

TEST_F(DumpTest, EveryTypeComesBack) {
    Create(kAllVolumes, ByteOrder::kBigEndian);
    Db().SetSchemaVersion(7);
    Db().SetDateFormat(DateOrder::kDayMonthYear);
    // One separator is outside ASCII and the other needs escaping in XML, and both also occur
    // inside the date and time values below.
    Db().SetDateSep('\xB7');
    Db().SetTimeSep('<');
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    // Bytes 1 to 255 and a line break make 257 characters, which fit the column length of 300 even
    // with the leading space of the VarChar. Zero is left to the Text value, which carries one in
    // its middle.
    everyByte += "\r\n";

    // The numbers sit at the limits of their types. The date literals are split after each \xB7
    // because a hexadecimal escape would otherwise take in the digits that follow. An empty text
    // means that the value starts as null.
    const std::pair<FieldType, std::string> values[] = {{kBoolean, "1"},
                                                        {kByte, "255"},
                                                        {kShort, "-32768"},
                                                        {kUShort, "65535"},
                                                        {kMedium, "-8388608"},
                                                        {kUMedium, "16777215"},
                                                        {kLong, "-2147483648"},
                                                        {kULong, "4294967295"},
                                                        {kLLong, "-9223372036854775808"},
                                                        {kULLong, "18446744073709551615"},
                                                        {kFloat, "-1.5E+30"},
                                                        {kDouble, "0.1234567890123456"},
                                                        {kDate,
                                                         "2\xB7"
                                                         "11\xB7"
                                                         "2002"},
                                                        {kTime, "23<59<58"},
                                                        {kDateTime,
                                                         "3\xB7"
                                                         "4\xB7"
                                                         "1999 1<02<03"},
                                                        {kString, everyByte},
                                                        {kVarChar, " " + everyByte},
                                                        {kText, everyByte + '\0' + "more"},
                                                        {kFixedBinary, {}},
                                                        {kVarBinary, {}},
                                                        {kBLOB, {}},
                                                        {kPicture, {}},
                                                        {kObjectPtr, "1"}};
    ENX_BaseObject& table = AddTable("t");
    TestRow row;
    for (const auto& [type, text] : values) {
        // A column is named by the number of its type, while ReadRow counts by position in
        // `values`: the picture is column f19 but index 21 of a row, and f21 is another column.
        const std::string name = "f" + std::to_string(static_cast<int>(type));
        if (type == kObjectPtr)
            AddPointer(table, name, table, DeletionControl::kRestrict);
        else
            AddColumn(table, {name, type, FieldFlag::kNullable, 300});
        row.push_back(text.empty() ? nullopt : std::optional(text));
    }
    Field("t", "f21").SetFlags(FieldFlag::kCompressed, true);
    AddColumn(table, {"blank", kDate});
    // The empty record comes first because the pointer in the second record refers to record 1. It
    // also covers every column with no value given.
    AddRow(table, {});
    AddRow(table, row);
    // No GoTo is needed, as AddRow leaves the second record current; the UpdateRecord below stores
    // these values and the picture together.
    for (const char* name : {"f24", "f25", "f21"})
        Field("t", name).SetValueFromXML("00 FF 0D 0A 00");
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 1, 2, 3};
    dynamic_cast<BF_Picture&>(Field("t", "f19")).PutJPEG(jpeg);
    table.UpdateRecord();

    // The picture's own header follows the byte order, so it is compared by its JPEG.
    const auto read = [&] {
        std::vector<TestRow> rows = {ReadRow(Table("t"), 1), ReadRow(Table("t"), 2)};
        // GetJPEG reads the current record, which is record 2 only because its ReadRow ran last;
        // the braces evaluate their elements from left to right.
        rows[1][21] = dynamic_cast<BF_Picture&>(Field("t", "f19")).GetJPEG();
        return rows;
    };
    const std::vector<TestRow> before = read();
    // Makes sure that the source database holds the hard values itself; a value lost before the
    // dump would otherwise compare equal on both sides.
    ASSERT_EQ(before[1][15], everyByte);
    ASSERT_EQ(before[1][21], std::string(std::begin(jpeg), std::end(jpeg)));
    const std::string document = Dump(kXML);
    RoundTrip();
    // Reopening makes the comparison read what the load left on disk.
    Reopen();
    EXPECT_EQ(read(), before);
    // Only the part before the records is compared, since the bytes of the picture may differ with
    // the byte order. The database name in it matches because the load goes to the same path.
    const auto description = [](const std::string& text) {
        return text.substr(0, text.find("<DatabaseData>"));
    };
    EXPECT_EQ(description(Dump(kXML)), description(document));
}

TEST_F(DumpTest, PointersReachTheSameRecordsWhereverAChunkEnds) {
    // The names need escaping, decoding and folding, and two are those of the loader's temporary fields.
    ENX_BaseObject& books = AddTable(
        "a<\"b\">",
        {{"twice", kLong, FieldFlag::kIndexed, 0, "later * 2"}, {"later", kLong}, {"by_RDB_PTR", kLong}});
    ENX_BaseObject& people = AddTable("Caf\xE9  & co", {{"a  b", kVarChar, 0, 504}, {"__RDB_KEY", kLong}});
    // The table "a<\"b\">" is described and filled before the one it points to, so its pointers
    // name records that the loader has yet to read.
    AddPointer(books, "by", people, DeletionControl::kSetNull).SetFlags(FieldFlag::kUnique, true);
    AddPointer(people, "boss", people, DeletionControl::kSetNull);
    for (const char* name : {"gone", "Ann", "gone", "Bob", "Cyd"})
        AddRow(people, {name, "9"});
    for (const RecID record : {2, 4}) {
        people.GoTo(record);
        Field(people.GetName(), "boss").SetValueFromText(record == 2 ? "5" : "4");
        people.UpdateRecord();
    }
    // The gaps make the loader renumber: Ann, Bob and Cyd were records 2, 4 and 5 and become 1, 2
    // and 3.
    for (const RecID record : {1, 3}) {
        people.GoTo(record);
        people.DeleteRecord();
    }
    AddRow(books, {"1", "8", "5"});
    AddRow(books, {"2", "8", "2"});
    AddRow(books, {"3", "8", "0"});
    const std::string document = Dump(kXML);

    for (const std::string_view cutAfter : {"<MaxLength>5", "<Target>Ca", "<DatabaseSegment>40", ">An"}) {
        SCOPED_TRACE(cutAfter);
        std::string padded = document;
        // Spaces between the prolog and the root element move the rest so that `cutAfter` ends
        // exactly at kChunkSize. With "<DatabaseSegment>40", the first chunk ends inside 4096 and
        // "96" starts the next. The text must end before that offset in the unpadded document, or
        // the unsigned count wraps.
        padded.insert(kPrologSize, kChunkSize - document.find(cutAfter) - cutAfter.size(), ' ');
        ASSERT_EQ(Load(padded), ErrorCode::kNoError);
        ENX_BaseObject& loadedBooks = Table("a<\"b\">");
        ENX_BaseObject& loadedPeople = Table("Caf\xE9 & co");
        // Ann's boss was record 5, Cyd, who is now 3; Bob, his own boss at 4, now points at 2. A
        // pointer of 0 stays 0.
        EXPECT_EQ(ReadRow(loadedPeople, 1), (TestRow{"Ann", "9", "3"}));
        EXPECT_EQ(ReadRow(loadedPeople, 2), (TestRow{"Bob", "9", "2"}));
        EXPECT_EQ(ReadRow(loadedPeople, 3), (TestRow{"Cyd", "9", "0"}));
        EXPECT_EQ(ReadRow(loadedBooks, 1), (TestRow{"2", "1", "8", "3"}));
        EXPECT_EQ(ReadRow(loadedBooks, 2), (TestRow{"4", "2", "8", "1"}));
        EXPECT_EQ(ReadRow(loadedBooks, 3), (TestRow{"6", "3", "8", "0"}));
        EXPECT_EQ(loadedPeople.GetField(1)->GetSettings().maxLength, 504U);
        // The first book already points at person 3, so the refusal shows that the pointer column
        // was loaded with its unique flag.
        EXPECT_EQ(ErrorOf([&] { AddRow(loadedBooks, {"4", "8", "3"}); }), ErrorCode::kFieldIsUnique);
        EXPECT_EQ(Db().GetSegmentSize(), 4096U);
        std::string report;
        EXPECT_TRUE(Db().Diagnose(report, true)) << report;
    }
}

TEST_F(DumpTest, SkipsDuplicatesAndWhatItDoesNotKnow) {
    // New, CompressionLevel and the value for "other" are unknown to the loader or the table, and
    // none of them stops the load.
    const std::string fields =
        "<FieldDesc Name='id'><Type>Long</Type><Unique>1</Unique><New>1</New></FieldDesc>"
        "<FieldDesc Name='note'><Type>Text</Type><CompressionLevel>3</CompressionLevel></FieldDesc>"
        "<FieldDesc Name='day'><Type>Date</Type></FieldDesc>";
    ASSERT_EQ(Load(Document(fields,
                            "<Record><f n='id'>1</f><f n='day'>1/2/0044</f><f n='other'>x</f></Record>"
                            "<Record><f n='id'>1</f><f n='note'>41</f></Record>"
                            "<Record><f n='id'>2</f><f n='day'>1/2/44</f><f n='note'>42</f></Record>")),
              ErrorCode::kNoError);
    // Two rows are left of three, as the second record repeats id 1 and is passed over without an
    // error. The year 0044 stays as written, while the two-digit 44 becomes 1944.
    EXPECT_EQ(ReadColumn(Field("t", "day")), (TestRow{"01/02/0044", "01/02/1944"}));
    // A Text value is hexadecimal in XML, so 42 comes back as "B".
    EXPECT_EQ(ReadColumn(Field("t", "note")), (TestRow{nullopt, "B"}));
    std::string report;
    EXPECT_TRUE(Db().Diagnose(report, true)) << report;
}

TEST_F(DumpTest, RefusesForeignAndDamagedDocuments) {
    // Expat's code for a document that ends without a complete root element; the loader returns
    // the parser's codes unchanged. Empty and cut-off text both give it.
    constexpr int kExpatNoElements = 3;
    const std::string field = "<FieldDesc Name='a'><Type>Long</Type></FieldDesc>";
    const std::string whole = Document(field, "<Record><f n='a'>1</f></Record>");
    // Names are kept to their first 504 bytes, so these are two of one name.
    const std::string kept(504, 'n');
    const std::string longFields = "<FieldDesc Name='" + kept +
                                   "a'><Type>Long</Type></FieldDesc><FieldDesc Name='" + kept +
                                   "b'><Type>Long</Type></FieldDesc>";
    const std::string longTables = "</BaseObjectDesc><BaseObjectDesc Name='" + kept +
                                   "1'></BaseObjectDesc><BaseObjectDesc Name='" + kept + "2'>";
    // The cut document has to stay last, because the checks after the loop read the database that
    // it leaves. Table names clash regardless of case: "T" is refused beside "t" with the same
    // code as two equal names.
    const std::pair<std::string, int> cases[] = {
        {"", kExpatNoElements},
        {"<html/>", 327},
        {"<DatabaseDesc/>", 327},
        {"<FieldDesc Name='a'/>", 524},
        {"<Record/>", 524},
        {"<BaseObjectData Name='t'/>", 524},
        {Document("<Type>Long</Type>"), 525},
        {Document("<FieldDesc/>"), 525},
        {Document(field, "<Record><f>1</f></Record>"), 525},
        {Document("<FieldDesc Name='a'><Type>Odd</Type></FieldDesc>"), 349},
        {Document(field + field), 349},
        {Document("</BaseObjectDesc><BaseObjectDesc Name='T'>"), 501},
        {Document("</BaseObjectDesc><BaseObjectDesc Name='sysItem'>"), 501},
        {Document(longFields), 349},
        {Document(longTables), 501},
        {whole.substr(0, whole.find("</BaseObjectData>")), kExpatNoElements},
    };
    for (const auto& [document, code] : cases)
        EXPECT_EQ(Load(document), ErrorCode{code}) << document;

    // The cut document has closed the database that it made, with the records it held.
    EXPECT_FALSE(Db().IsOpen());
    Reopen();
    // The document was cut right after the end of its record, so that record is complete.
    EXPECT_EQ(ReadRow(Table("t"), 1), TestRow{"1"});

    WriteWholeFile(DumpPath(), Document("</BaseObjectDesc><BaseObjectDesc Name='u'>"));
    // Called without the fixture's Load so that the database stays open and already has a "t". The
    // document is refused for that name, and its other table "u" must not remain either.
    EXPECT_EQ(ErrorOf([&] { Db().LoadDump(DumpPath(), Path(), kXML); }), ErrorCode::kBaseObject);
    EXPECT_EQ(Db().FindBaseObject("u"), nullptr);
}

TEST_F(DumpTest, EveryFailedWriteIsReported) {
    AddPeople();
    for (int i = 0; i < 1500; ++i)
        AddRow(Table("Person"), {"Somebody", "40", nullopt, "2"});
    // Flushed first, so that pending writes of the database do not mix with those of the dump
    // being counted.
    Db().Flush();
    for (const DumpKind kind : {kSQL, kXML}) {
        const uint64_t before = platform::GetFileCounts().writes;
        Dump(kind);
        // The write count leaves out the final sync, but FailNthWrite reaches it as the write
        // after the last: a dump of 20 writes runs n from 1 to 21.
        const uint64_t writesAndSync = platform::GetFileCounts().writes - before + 1;
        for (uint64_t n = 1; n <= writesAndSync; ++n) {
            platform::FailNthWrite(n);
            EXPECT_EQ(ErrorOf([&] { Dump(kind); }), kDiskFull) << n;
        }
    }
    // Zero switches the failure off. The next dump must then be refused for its target, a file of
    // the open database itself, and the round trip shows that the data is intact.
    platform::FailNthWrite(0);
    EXPECT_EQ(ErrorOf([&] { Db().Dump(Path() + ".dat", kXML); }), ErrorCode{32});
    RoundTrip();
    EXPECT_EQ(Table("Person").GetRecordCount(), 1502U);
}

// The tables that a failed load made go with it, so that the same load can run again once the disk takes it;
// the tables that the database held stay as they were.
TEST_F(DumpTest, AFailedLoadTakesBackTheTablesItMadeAndRunsAgain) {
    AddPeople();
    const std::string document = Dump(kXML);
    // Each attempt starts from a new database with one table of its own. Flushing it and writing
    // the document here keeps those writes out of the count and away from the failure.
    const auto start = [&] {
        Create();
        AddRow(AddTable("Other", {{"a", kLong}, {"b", kText}}), {"7", "seven"});
        Db().Flush();
        WriteWholeFile(DumpPath(), document);
    };
    const auto load = [&] { return ErrorOf([&] { Db().LoadDump(DumpPath(), Path(), kXML); }); };
    const auto expectLoaded = [&] {
        EXPECT_EQ(ReadColumn(Field("Person", "Name")), (TestRow{"O'Brien <&>", "Bob"}));
        // The document holds no values for Next, so these show that it was computed during or
        // after the load.
        EXPECT_EQ(ReadColumn(Field("Person", "Next")), (TestRow{"-4", nullopt}));
        EXPECT_EQ(Db().GetUserTables().Count(), 2U);
    };
    start();
    const uint64_t before = platform::GetFileCounts().writes;
    ASSERT_EQ(load(), ErrorCode::kNoError);
    const uint64_t writes = platform::GetFileCounts().writes - before;
    for (uint64_t n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        start();
        platform::FailNthWrite(n);
        const ErrorCode code = load();
        // Switched off at once, so that a failure not yet used up cannot hit the second load or
        // the reopening.
        platform::FailNthWrite(0);
        // A load may succeed although a failure was set; it then goes straight to the checks.
        // After a failed one only "Other" may be left, and the second load runs on that same
        // database without a new start.
        if (code != ErrorCode::kNoError) {
            ASSERT_EQ(code, kDiskFull);
            EXPECT_EQ(Db().FindBaseObject("Person"), nullptr);
            EXPECT_EQ(Db().GetUserTables().Count(), 1U);
            ASSERT_EQ(load(), ErrorCode::kNoError);
        }
        Reopen();
        expectLoaded();
        EXPECT_EQ(ReadRow(Table("Other"), 1), (TestRow{"7", "seven"}));
        std::string report;
        EXPECT_TRUE(Db().Diagnose(report, true)) << report;
        // A failed EXPECT does not stop the loop, not even one inside expectLoaded, so this ends
        // it at the first write that goes wrong.
        ASSERT_FALSE(HasFailure());
    }
}

TEST_F(DumpTest, RescuesWhatItCanReadAndThenFails) {
    AddPeople();
    Field("Person", "Name").ChangeEncryptionKey(nullptr, MakeKey("secret"));
    // Reopened without the new key, the database can no longer read Name but still reads the other
    // columns.
    Reopen();
    EXPECT_EQ(ErrorOf([&] { Dump(kSQL); }), ErrorCode::kWrongEncryptionKey);
    // The error is reported, yet the file is written to its end: the unreadable name becomes NULL
    // in SQL and an empty element in XML, with the rest of the record kept.
    EXPECT_THAT(ReadWholeFile(DumpPath()), HasSubstr("VALUES (NULL, -5, NULL, -4, 0);"));
    EXPECT_EQ(ErrorOf([&] { Dump(kXML); }), ErrorCode::kWrongEncryptionKey);
    const std::string document = ReadWholeFile(DumpPath());
    EXPECT_THAT(document, HasSubstr("<f n=\"Name\"></f>"));
    EXPECT_THAT(document, Not(HasSubstr("Brien")));
    // The XML left by the failed dump is still a complete document, so the readable columns can be
    // recovered by loading it.
    ASSERT_EQ(Load(document), ErrorCode::kNoError);
    EXPECT_EQ(ReadColumn(Field("Person", "Age")), (TestRow{"-5", nullopt}));
}

}  // namespace
}  // namespace quenlo
