/*
 * Runs SQL statements against small tables and checks the rows, the error numbers and the effect
 * of edits made through a cursor. The fixture supplies the person and pet tables, and several
 * tests add tables of their own. Results are compared as one string from Rows, which either walks
 * a cursor or runs a new statement. An edit first sets column values on the cursor, and the call
 * that updates or adds then writes them; a new statement afterwards shows what reached the tables.
 * Record numbers in the expected strings follow the order of the AddRow calls.
 */
#include "sql/select/select_fixture.h"
#include "support/errors.h"
#include "support/index_damage.h"

namespace quenlo {
namespace {

using enum FieldType;

class SelectTest : public SelectFixture {
protected:
    // The boss chain leads from a\rb to Bob to Ann. Bob owns the cat and the dog, Ann the hen. The
    // eel has the pointer 0, so joins over owner leave it out. Values may be left off the end of a
    // row, as with Ann's note and boss.
    SelectTest() {
        ENX_BaseObject& person =
            AddTable("person", {{"name", kString}, {"age", kLong, FieldFlag::kNullable}, {"note", kText}});
        AddPointer(person, "boss", person, DeletionControl::kSetNull);
        AddColumn(person, {"twice", kLong, 0, 0, "age * 2"});
        AddRow(person, {"Ann", "40"});
        AddRow(person, {"Bob", "30", {}, "1"});
        AddRow(person, {"a\rb", {}, {}, "2"});

        ENX_BaseObject& pet = AddTable("pet", {{"kind", kVarChar}, {"legs", kLong}});
        AddPointer(pet, "owner", person, DeletionControl::kCascade);
        for (const TestRow& row : {TestRow{"cat", "4", "2"}, TestRow{"hen", "2", "1"},
                                   TestRow{"dog", "4", "2"}, TestRow{"eel", "0", "0"}})
            AddRow(pet, row);
    }
};

TEST_F(SelectTest, GivesRows) {
    // NOT age = 30 finds the record without an age, but NOT age < 35 does not. Two tables without
    // a link in WHERE are joined by the pointer between them: Bob,cat and Bob,dog come from owner.
    // MAX(note) adds no column, so those rows show age alone.
    const std::pair<std::string, const char*> cases[] = {
        {"x select\nRecID from\r\nPERSON", "1 2 3"},
        {"SELECT * FROM pet WHERE kind = hen", "hen,2,1"},
        {"SELECT p.twice,, [name] FROM person p, WHERE 35 < age; ignored", "80,Ann"},
        {"SELECT RecID FROM person WHERE name = 'a\rb' GROUP BY x", "3"},
        {"SELECT RecID FROM person WHERE name = 'Bob", "2"},
        {"SELECT RecID FROM person WHERE NOT age = 30", "1 3"},
        {"SELECT RecID FROM person WHERE NOT age < 35", "1"},
        {"SELECT RecID FROM person WHERE name LIKE '^a' NO_CASE AND NOT LEFT(name, 9) = 'A'", "3"},
        {"SELECT RecID FROM person WHERE name = Bob AND age LIKE '3'", ""},
        {"SELECT RecID FROM person WHERE age 30", ""},
        {"SELECT RecID FROM person WHERE age == 30 OR name = 'it\\'s'", "2"},
        {"SELECT MAX(note), age FROM person ORDER BY note, twice DESC", "40 30 -"},
        {"SELECT RecID FROM pet ORDER BY legs DESC", "1 3 2 4"},
        {"SELECT RecID FROM pet ORDER BY legs, RecID DESC", "4 2 3 1"},
        {"SELECT name, kind FROM pet, person", "Ann,hen Bob,cat Bob,dog"},
        {"SELECT kind FROM person, pet WHERE age > 0 AND legs = 4 AND name = Bob", "cat dog"},
        {"SELECT kind FROM person, pet WHERE NOT (age = 40 OR kind = cat)", "dog"},
        {"SELECT name FROM DISTINCT pet, person WHERE legs > 0", "Bob Ann"},
        {"SELECT name FROM pet, person WHERE legs > 0", "Bob Ann Bob"},
        {"SELECT e.RecID, m.RecID FROM person e, person m WHERE e.boss = m.RecID ORDER BY m.age", "3,2 2,1"},
        {"SELECT m.RecID, e.RecID FROM person m, person e", "1,2 2,3"},
        {"SELECT g.name FROM person e, person m, person g WHERE e.boss = m.RecID AND g.RecID = m.boss",
         "Ann"},
        {"SELECT kind FROM person, pet WHERE person.RecID = pet.RecID", "cat hen dog"},
        // Keywords in any case, both amid the statement and in its last bytes.
        {"select RecID from pet where legs = 4 and kind = cat order by legs desc", "1"},
        {"sElEcT RecID FrOm pet WhErE NoT (legs = 4 Or kind = eel) OrDeR bY RecID DeSc", "2"},
    };
    for (const auto& [statement, rows] : cases)
        EXPECT_EQ(Rows(statement), rows) << statement;
    EXPECT_EQ(Select("SELECT ** FROM person")->GetColumnCount(),
              Select("SELECT * FROM person")->GetColumnCount() + 1);
    EXPECT_EQ(Select("SELECT *\nFROM pet")->GetSQL(), "SELECT * FROM pet");
}

// Two bounds on one column make a single range only if one value must meet both. In 'apple pear'
// the word pear is above 'b' and apple is below 'g', yet no word lies between them, so a single
// range would miss record 1.
TEST_F(SelectTest, TakesTwoBoundsAsOneRangeOnlyWhereThatFindsTheSame) {
    ENX_BaseObject& table =
        AddTable("t", {{"n", kByte}, {"words", kString, FieldFlag::kByWords}, {"flag", kBoolean}});
    AddRow(table, {"1", "apple pear", "1"});
    AddRow(table, {"2", "fig", "0"});
    AddRow(table, {"3", "apple", "1"});
    // The bound -7 must not be cut to fit the column: as an unsigned byte it would be 249, and n >
    // 249 would find nothing.
    const std::pair<std::string, const char*> cases[] = {
        {"n > 1 AND n <= 3", "2 3"},
        {"n < 3 AND n >= 1 AND n < 2", "1"},
        {"n >= 3 AND n <= 1", ""},
        {"n > -7 AND n < 700", "1 2 3"},
        {"NOT (RecID < 2 OR RecID > 2)", "2"},
        {"words > 'b' AND words < 'g'", "1 2"},
        {"flag > 1 AND flag <= 1", ""},
    };
    for (const auto& [condition, rows] : cases)
        EXPECT_EQ(Rows("SELECT RecID FROM t WHERE " + condition), rows) << condition;
    // a.legs and b.legs are one column under two names of the table, so their bounds must stay
    // apart. Each kind occurs once, so a row pairs a pet with itself, and the cat and the dog have
    // more than 2 legs.
    EXPECT_EQ(Rows("SELECT a.RecID FROM pet a, pet b WHERE a.kind = b.kind AND a.legs > 2 AND b.legs < 9"),
              "1 3");
}

TEST_F(SelectTest, TellsLongValuesApartBeyondTheirKeys) {
    // The values differ only in character 301, so a comparison of a shorter start would call them
    // equal. Records 1, 2 and 3 end in c, a and b: above the one in a are 1 and 3, and in falling
    // order they come as 1, 3, 2.
    const std::string p(300, 'p');
    ENX_BaseObject& table = AddTable("t", {{"v", kVarChar, FieldFlag::kIndexed, 1000}});
    for (const char* last : {"c", "a", "b"})
        AddRow(table, {p + last});
    const std::pair<std::string, const char*> cases[] = {
        {"WHERE v = '" + p + "b'", "3"},
        {"WHERE v > '" + p + "a'", "1 3"},
        {"WHERE v < '" + p + "c'", "2 3"},
        {"ORDER BY v DESC", "1 3 2"},
    };
    for (const auto& [clause, rows] : cases)
        EXPECT_EQ(Rows("SELECT RecID FROM t " + clause), rows) << clause;
}

TEST_F(SelectTest, ReportsFaults) {
    const std::string where = "SELECT name FROM person WHERE ";
    const std::string join = "SELECT name FROM person, pet WHERE ";
    // The number depends on the place of a fault as well as its kind: `age IS 1` gives 606 alone,
    // 616 after an OR and 609 inside NOT ( ). The value of 65536 characters and the 100000 open
    // brackets must also end in a plain error.
    const std::pair<std::string, int> cases[] = {
        {"SELECT\tname FROM person", 600},
        {"SELECT name", 601},
        {"SELECT name FROM", 602},
        {"SELECT * FROM sysItem", 602},
        {"SELECT name FROM person AS p", 602},
        {"SELECT name FROM person;", 602},
        {"SELECT person.name FROM person p", 602},
        {"SELECT name FROM person ORDER BY x.name", 602},
        {"SELECT FROM person", 603},
        {"SELECT COUNT(*) FROM person", 603},
        {"SELECT MAX(note) FROM person", 603},
        {"SELECT name FROM person ORDER BY name DESC ASC", 603},
        {"SELECT name FROM person, pet ORDER BY kind", 603},
        {"SELECT MAX note FROM person", 607},
        {"SELECT MAX(age FROM person", 608},
        {"SELECT MAX(age), nothing FROM person", 610},
        {"SELECT name, MAX(note) FROM person", 617},
        {where + "age IS 1", 606},
        {where + "(age = 1", 608},
        {where + "NOT (age = 1 AND age IS 1)", 609},
        {where + "LEFT(name, ) = 'a'", 612},
        {where + "LEFT(name 1) = 'a'", 618},
        {where + "age = twice", 613},
        {where + "age = 1 OR age IS 1", 616},
        {where + "age = 1 name = Ann", 616},
        {where + "age = 1e3", 616},
        {where + "age != 5", 616},
        {where + "1e3 < age", 616},
        {where + "5 != age", 616},
        {where + "age < > 5", 616},
        {where + "name NOT LIKE 'A'", 609},
        {where + "age > :1", 616},
        {where + "name = 'O''Brien'", 616},
        {where + ";", 616},
        {where + "name = '" + std::string(65536, 'x') + "'", 616},
        {where + "NOT " + std::string(100000, '('), 616},
        {join + "age = 1 OR legs = 4", 616},
        {join + "age = legs OR age = 1", 613},
        {join + "NOT age = legs", 613},
        {join + "age < legs", 613},
        {"SELECT a.name FROM person a, person b WHERE a.note = b.note", 613},
        {join + "age = kind", 613},
        {join + "boss = pet.RecID", 613},
        {join + "age = legs AND name = kind", 614},
        {"SELECT a.kind FROM pet a, pet b", 615},
        {"SELECT w.kind FROM pet w, pet x, pet y, pet z WHERE w.legs = x.legs AND w.kind = x.kind AND y.legs "
         "= z.legs",
         615},
    };
    // Some statements run to 65,000 characters and more, so the message shows the start only.
    for (const auto& [statement, code] : cases)
        EXPECT_EQ(Rows(statement), "error " + std::to_string(code)) << statement.substr(0, 120);
}

TEST_F(SelectTest, TakesLongChainsAndDeepNesting) {
    // No pet has 7 legs, so the hen, record 2, is found only if the first term of the chain, and
    // below it the innermost term of the nested condition, is evaluated.
    std::string chain = "SELECT RecID FROM pet WHERE legs = 2";
    for (int i = 0; i < 5000; ++i)
        chain += " OR legs = 7";
    EXPECT_EQ(Rows(chain), "2");

    std::string nested = "SELECT RecID FROM pet WHERE ";
    for (int i = 0; i < 1000; ++i)
        nested += "legs = 7 OR (";
    EXPECT_EQ(Rows(nested + "legs = 2" + std::string(1000, ')')), "2");

    std::string tables = "SELECT kind FROM pet";
    for (int i = 0; i < 100000; ++i)
        tables += ",pet";
    EXPECT_EQ(Rows(tables), "error 602");
}

TEST_F(SelectTest, StopsOrderingAtAFieldWithoutAnOrder) {
    ENX_BaseObject& table = AddTable(
        "t", {{"ValidFrom", kLong}, {"n", kLong}, {"words", kString, FieldFlag::kByWords}, {"data", kBLOB}});
    for (const TestRow& row : {TestRow{"2", "1", "c"}, TestRow{"1", "2", "b"}, TestRow{"1", "3", "a"}})
        AddRow(table, row);
    // BLOB data has no order, so the sort ends there and n DESC is not used; it would have given 1
    // 1 2. The rows stay in record order.
    EXPECT_EQ(Rows("SELECT [ValidFrom] FROM t ORDER BY data, n DESC"), "2 1 1");
    // The first column still sorts, and its tie of records 2 and 3 stays in record order. Going on
    // to words or to n DESC would give 3 2 1.
    EXPECT_EQ(Rows("SELECT n FROM t ORDER BY [ValidFrom], words, n DESC"), "2 3 1");
    EXPECT_TRUE(Field("t", "ValidFrom").HasFlag(FieldFlag::kIndexed));
    EXPECT_FALSE(Field("t", "n").HasFlag(FieldFlag::kIndexed));
}

// A damaged index may list a deleted record, or a number past the table, in place of one that is there. A
// join by values refuses it as a search does, rather than give the rows of the other records alone.
TEST_F(SelectTest, AJoinOverADamagedListIsRefused) {
    // Record 5 is deleted below, and 99 was never there: u gets six records.
    for (const RecID stray : {5, 99}) {
        SCOPED_TRACE(stray);
        Create();
        AddRow(AddTable("t", {{"s", kVarChar, FieldFlag::kIndexed}, {"n", kLong}}), {"same", "1"});
        ENX_BaseObject& u = AddTable("u", {{"s2", kVarChar, FieldFlag::kIndexed}, {"m", kLong}});
        for (int m = 1; m <= 6; ++m)
            AddRow(u, {"same", std::to_string(m)});
        Select("SELECT m FROM u WHERE m = 5")->DeleteRecord();
        const std::string join = "SELECT t.n, u.m FROM t, u WHERE t.s = u.s2";
        EXPECT_EQ(Rows(join), "1,1 1,2 1,3 1,4 1,6");
        ReplaceListedRecord(Field("u", "s2"), {6, 4, 3, 2, 1}, 1, stray);
        EXPECT_EQ(ErrorOf([&] { Rows("SELECT m FROM u WHERE s2 = same"); }), ErrorCode::kIndexCorrupted);
        EXPECT_EQ(ErrorOf([&] { Rows(join); }), ErrorCode::kIndexCorrupted);
    }
}

TEST_F(SelectTest, ShowsNullInEveryColumnWithoutARecord) {
    const auto cursor = Select("SELECT RecID, note, twice FROM person");
    // Position 0 lies before the first row, since rows count from 1. Even RecID reads as NULL
    // there.
    cursor->SetPosition(0);
    EXPECT_EQ(Row(*cursor), "-,-,-");
    Select("SELECT name FROM person WHERE name = Bob")->DeleteRecord();
    // Bob was deleted through another cursor. This one still has his row, but the record behind it
    // is gone.
    cursor->SetPosition(2);
    EXPECT_EQ(Row(*cursor), "-,-,-");
    cursor->FirstRecord();
    cursor->DeleteAllRecords();
    EXPECT_EQ(Row(*cursor), "-,-,-");
}

TEST_F(SelectTest, KeepsARefusedEditToItself) {
    Field("person", "name").SetFlags(FieldFlag::kUnique, true);
    const auto cursor = Select("SELECT name, age FROM person");
    cursor->GetColumn(1)->SetValueFromText("Bob");
    cursor->GetColumn(2)->SetValueFromText("41");
    EXPECT_THROW(cursor->AddRecord(), xKRT_FieldIsUnique);
    EXPECT_THROW(cursor->UpdateRecord(), xKRT_FieldIsUnique);
    EXPECT_EQ(cursor->GetRecordCount(), 3U);

    // The refused values belong to the first cursor; an edit through another must not write them.
    EXPECT_TRUE(Select("SELECT note FROM person")->UpdateRecord());
    EXPECT_EQ(Rows("SELECT name, age FROM person WHERE RecID = 1"), "Ann,40");

    // The refused edits did not use up the values, so 41 is still waiting to be written. It goes
    // to every row, while one name for three records could not be unique.
    EXPECT_TRUE(cursor->UpdateAllRecords()) << "leaves the unique column out";
    EXPECT_EQ(Rows("SELECT name, age FROM person WHERE RecID < 3"), "Ann,41 Bob,41");
}

TEST_F(SelectTest, KeepsTheRowOfARecordThatMayNotGo) {
    AddRow(AddTable("toy", {{"n", kLong}}), {"1"});
    AddPointer(Table("toy"), "pet", Table("pet"), DeletionControl::kRestrict);
    AddRow(Table("toy"), {"2", "1"});
    const auto cursor = Select("SELECT kind FROM pet");
    EXPECT_FALSE(cursor->DeleteRecord());
    EXPECT_EQ(Rows(*cursor), "cat hen dog eel");
    // True although the cat stays: a record that may not go is passed over, and the rest are
    // deleted.
    EXPECT_TRUE(cursor->DeleteAllRecords());
    EXPECT_EQ(Rows("SELECT kind FROM pet"), "cat");
}

TEST_F(SelectTest, DeletesARecordOfTwoRowsOnce) {
    // Only a column of person is selected, so this join can be edited. Bob has one row for the cat
    // and another for the dog.
    const auto cursor = Select("SELECT name FROM person, pet WHERE legs = 4");
    EXPECT_EQ(Rows(*cursor), "Bob Bob");
    EXPECT_TRUE(cursor->DeleteRecord());
    EXPECT_FALSE(cursor->DeleteRecord());
    EXPECT_EQ(Rows("SELECT RecID FROM person"), "1 3");
}

TEST_F(SelectTest, MovesWithinItsRows) {
    const auto cursor = Select("SELECT kind FROM pet");
    EXPECT_FALSE(cursor->PrevRecord());
    EXPECT_EQ(Row(*cursor), "cat");
    EXPECT_FALSE(cursor->SetPosition(5));
    EXPECT_EQ(Row(*cursor), "-");

    cursor->SetPosition(3);
    // Takes the dog's row out of the result only, and the row after it moves up to be current.
    cursor->DropRecord();
    EXPECT_EQ(Row(*cursor), "eel");
    cursor->FirstRecord();
    cursor->DropRecord();
    cursor->GetColumn(1)->SetValueFromText("ant");
    cursor->AddRecord();
    EXPECT_EQ(Rows(*cursor), "hen eel ant");
    // Cuts off the ant's row. The cursor then stands on the last row left, while the table keeps
    // its four records and the ant, which makes 5.
    cursor->SetRecordCount(2);
    EXPECT_EQ(Row(*cursor), "eel");
    EXPECT_EQ(Table("pet").GetRecordCount(), 5U);

    Db().Close();
    EXPECT_FALSE(cursor->FirstRecord() || cursor->AddRecord());
}

TEST_F(SelectTest, EditsItsRecords) {
    const auto cursor = Select("SELECT RecID, age, twice FROM person WHERE age > 0 ORDER BY age");
    cursor->GetColumn(2)->SetValueFromText("31");
    EXPECT_TRUE(cursor->UpdateRecord());
    cursor->GetColumn(2)->SetValueFromText("7");
    EXPECT_TRUE(cursor->AddRecord());
    EXPECT_EQ(Row(*cursor), "4,7,14");
    EXPECT_EQ(Rows("SELECT age FROM person"), "40 31 - 7");

    cursor->GetColumn(2)->SetValueFromText("5");
    // Reaches the two rows found and the one added, but not record 3, which has no age and so was
    // never in the result.
    EXPECT_TRUE(cursor->UpdateAllRecords());
    EXPECT_EQ(Rows("SELECT RecID FROM person WHERE age = 5"), "1 2 4");

    // The rows keep the order they were found in, so the first is still Bob, and his cat and dog
    // go with him.
    cursor->FirstRecord();
    EXPECT_TRUE(cursor->DeleteRecord());
    EXPECT_EQ(Rows("SELECT kind FROM pet"), "hen eel");
    EXPECT_TRUE(cursor->DeleteAllRecords());
    EXPECT_EQ(Rows("SELECT RecID FROM person"), "3");
}

TEST_F(SelectTest, LeavesOtherRecordsAloneWhenARowsRecordIsGone) {
    const auto cursor = Select("SELECT kind FROM pet");
    Select("SELECT kind FROM pet WHERE kind = hen")->DeleteRecord();
    cursor->SetPosition(2);
    EXPECT_EQ(Row(*cursor), "-");
    EXPECT_TRUE(cursor->UpdateAllRecords());
    cursor->GetColumn(1)->SetValueFromText("ant");
    // Updating a lost record raises the error, while deleting it returns false and leaves the code
    // in GetError.
    EXPECT_EQ(ErrorOf([&] { cursor->UpdateRecord(); }), ErrorCode::kRecordNotFound);
    EXPECT_FALSE(cursor->DeleteRecord());
    EXPECT_EQ(cursor->GetError(), ErrorCode::kRecordNotFound);
    EXPECT_EQ(Rows("SELECT kind FROM pet"), "cat dog eel");
}

TEST_F(SelectTest, EditsSeveralTablesOnlyOverOneToOneLinks) {
    constexpr std::string_view kJoin = "SELECT name, legs FROM person, pet";
    auto cursor = Select(kJoin);
    // Values of owner may repeat, so a person can stand in several rows, and a result with columns
    // of both tables cannot be edited.
    EXPECT_FALSE(cursor->DeleteRecord());
    EXPECT_EQ(cursor->GetError(), ErrorCode::kCantBeUpdated);

    Select("SELECT kind FROM pet WHERE kind = dog")->DeleteRecord();
    // With the dog gone no two pets share an owner, so the pointer can be unique.
    Field("pet", "owner").SetFlags(FieldFlag::kUnique, true);
    cursor = Select(kJoin);
    cursor->GetColumn(2)->SetValueFromText("9");
    EXPECT_TRUE(cursor->UpdateAllRecords());
    EXPECT_TRUE(cursor->DeleteRecord()) << "the cascade takes the pet";
    EXPECT_EQ(Rows("SELECT kind, legs FROM pet"), "cat,9 eel,0");

    EXPECT_TRUE(cursor->DeleteAllRecords()) << "empties the result only";
    cursor->GetColumn(1)->SetValueFromText("Cy");
    EXPECT_THROW(cursor->AddRecord(), xKRT_FieldIsUnique) << "the eel has the pointer 0 already";
    EXPECT_EQ(Rows(*cursor), "");
    Select("SELECT kind FROM pet WHERE kind = eel")->DeleteRecord();
    cursor->GetColumn(1)->SetValueFromText("Di");
    cursor->GetColumn(2)->SetValueFromText("6");
    EXPECT_TRUE(cursor->AddRecord());
    EXPECT_EQ(Rows(*cursor), "Di,6");
    EXPECT_EQ(Rows("SELECT kind, legs FROM pet WHERE legs = 9"), "cat,9");

    // The link is one to one, but both sides are the same table.
    EXPECT_TRUE(Select("SELECT a.age, b.age FROM person a, person b WHERE a.RecID = b.RecID")->IsReadOnly());
}

TEST_F(SelectTest, ChangesNothingAfterAFaultOrOnAReadOnlyDatabase) {
    // The statement ends after WHERE, so the cursor has an error and no edit may get through.
    const auto failed = Select("SELECT kind FROM pet WHERE");
    EXPECT_FALSE(failed->AddRecord() || failed->DeleteAllRecords());

    ReopenReadOnly();
    const auto cursor = Select("SELECT kind FROM pet WHERE legs = 4 ORDER BY kind DESC");
    EXPECT_FALSE(cursor->AddRecord() || cursor->UpdateRecord() || cursor->UpdateAllRecords() ||
                 cursor->DeleteRecord() || cursor->DeleteAllRecords());
    EXPECT_EQ(Rows(*cursor), "dog cat");
}

// A refused edit keeps nothing of what its columns were given: a BLOB value in writing is taken back.
TEST_F(SelectTest, AnEditOfAReadOnlyResultWritesNothing) {
    for (const char* name : {"a", "b"})
        AddRow(AddTable(name, {{"k", kLong}, {std::string(name) + "x", kText}}), {"1", "old"});
    // k is not unique in either table, so the join cannot be edited although each side has one
    // record.
    const auto cursor = Select("SELECT a.k, a.ax, b.bx FROM a, b WHERE a.k = b.k");
    ASSERT_TRUE(cursor->IsReadOnly() && cursor->FirstRecord());
    const std::pair<const char*, bool (ENX_Cursor::*)()> edits[] = {
        {"UpdateRecord", &ENX_Cursor::UpdateRecord},
        {"UpdateAllRecords", &ENX_Cursor::UpdateAllRecords},
        {"AddRecord", &ENX_Cursor::AddRecord},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        cursor->GetColumn(2)->SetValueFromText(std::string(5000, 'n'));
        cursor->GetColumn(3)->SetValueFromText("new");
        EXPECT_FALSE(((*cursor).*edit)());
        EXPECT_EQ(cursor->GetError(), ErrorCode::kCantBeUpdated);
        EXPECT_EQ(Rows("SELECT a.ax, b.bx FROM a, b WHERE a.k = b.k"), "old,old");
        // Checks the tables in every round, so that a value written and then taken back leaves no
        // trace in storage.
        for (const char* table : {"a", "b"}) {
            std::string report;
            EXPECT_TRUE(Table(table).Diagnose(report, true)) << report;
        }
    }
}

TEST_F(SelectTest, ReachesInheritedFieldsThroughTheChain) {
    // A bird's inherited values lie in a record of pet: after the four pets of the fixture, birds
    // 1 and 2 have the pet records 5 and 6.
    ENX_BaseObject& bird = ENX_BaseObject::Make(Db(), "bird", &Table("pet"), InheritanceType::kExclusive);
    bird.SaveToCatalogue();
    bird.InitTables();
    AddRow(bird, {"owl", "2", "1"});
    AddRow(bird, {"jay", "1", "2"});

    const auto cursor = Select("SELECT RecID, legs FROM bird WHERE kind = jay");
    EXPECT_EQ(Row(*cursor), "2,1");
    cursor->GetColumn(2)->SetValueFromText("3");
    cursor->UpdateAllRecords();
    EXPECT_EQ(Rows("SELECT legs FROM pet"), "4 2 4 0 2 3");
    EXPECT_EQ(Rows("SELECT kind, name FROM bird, person WHERE owner = person.RecID"), "owl,Ann jay,Bob");
    EXPECT_EQ(Rows("SELECT kind FROM bird, person WHERE owner = person.RecID AND name = Bob"), "jay");
    EXPECT_EQ(Rows("SELECT pet.RecID FROM bird, pet WHERE bird.kind = pet.kind"), "5 6");
}

// Emptying a parent leaves its children's records without the parts that they inherit. A cursor reads those
// columns as NULL, as it reads a record that is gone, and the parent's new records are not taken for them.
TEST_F(SelectTest, ReadsTheInheritedColumnsOfAnEmptiedParentAsNull) {
    ENX_BaseObject& animal = AddTable("animal", {{"kind", kVarChar}, {"legs", kLong}});
    ENX_BaseObject& bird = ENX_BaseObject::Make(Db(), "bird", &animal, InheritanceType::kExclusive);
    bird.SaveToCatalogue();
    bird.InitTables();
    AddColumn(bird, {"wing", kLong});
    AddRow(bird, {"owl", "2", "30"});
    AddRow(bird, {"jay", "2", "20"});
    AddRow(bird, {"emu", "2", "10"});
    animal.DeleteAllRecords();

    // The first round adds nothing, the next two a new animal each. These have 6 legs, so a bird
    // that took one for its lost part would be found by legs = 6.
    for (const char* added : {"", "ant", "bee"}) {
        SCOPED_TRACE(added);
        if (*added != '\0')
            AddRow(animal, {added, "6"});
        EXPECT_EQ(Rows("SELECT * FROM bird"), "-,-,30 -,-,20 -,-,10");
        EXPECT_EQ(Rows("SELECT RecID FROM bird WHERE legs = 6 OR kind = owl"), "");
        EXPECT_EQ(Rows("SELECT wing, kind FROM bird WHERE wing < 25 ORDER BY wing"), "10,- 20,-");
    }
    // Numbers go on after the three deleted records, so 1 to 3, the numbers of the birds' lost
    // parts, are not used again.
    EXPECT_EQ(Rows("SELECT kind, RecID FROM animal"), "ant,4 bee,5");

    // A new value of an inherited column would have nowhere to go.
    const auto cursor = Select("SELECT wing, kind FROM bird");
    // wing has a place to go, but it is set together with kind, which has none: the edit fails as
    // a whole, and the wings stay 30, 20 and 10.
    cursor->GetColumn(1)->SetValueFromText("5");
    cursor->GetColumn(2)->SetValueFromText("kiwi");
    EXPECT_EQ(ErrorOf([&] { cursor->UpdateAllRecords(); }), ErrorCode::kCorruptedChain);
    EXPECT_EQ(ErrorOf([&] { cursor->UpdateRecord(); }), ErrorCode::kCorruptedChain);
    EXPECT_EQ(Rows("SELECT * FROM bird"), "-,-,30 -,-,20 -,-,10");
}

// A record that lost its inherited part reads those columns as a record that is gone: without a value, and
// NULL when they are Nullable or a Text, which is NULL without data whatever its flags. A formula over them,
// a search on them and an index of such a formula go by the same values, whether they read the record through
// a cursor, a search or the table object.
TEST_F(SelectTest, AnswersForARecordThatLostItsInheritedPartByTheValuesThatItReads) {
    ENX_BaseObject& root = AddTable(
        "root", {{"a", kLong}, {"x", kLong, FieldFlag::kNullable}, {"v", kVarChar}, {"t", kText, 0, 128}});
    ENX_BaseObject& middle = ENX_BaseObject::Make(Db(), "middle", &root, InheritanceType::kExclusive);
    middle.SaveToCatalogue();
    middle.InitTables();
    ENX_BaseObject& leaf = ENX_BaseObject::Make(Db(), "leaf", &middle, InheritanceType::kExclusive);
    leaf.SaveToCatalogue();
    leaf.InitTables();
    AddColumn(leaf, {"c", kLong});
    // Takes a from root, two levels up, and c from leaf itself. As it is indexed, the loss of a
    // root record must not leave the old sum to be found.
    KRT_BaseField& sum = AddColumn(leaf, {"sum", kLong, FieldFlag::kIndexed, 0, "a + c"});
    AddRow(leaf, {"1", "5", "p", "t1", "3"});
    AddRow(leaf, {"4", {}, "zz", "t2", "6"});
    // Leaf records 1 and 2 lose their root part here; 3 and 4, added afterwards, are whole.
    root.DeleteAllRecords();
    AddRow(leaf, {"10", {}, "w", "t3", "30"});
    AddRow(leaf, {"20", "7", "zz", "t4", "40"});

    const auto readAll = [&] {
        // A lost a adds nothing in the formula: the sums of records 1 and 2 fall from 1 + 3 = 4
        // and 4 + 6 = 10 to 3 and 6.
        EXPECT_EQ(Rows("SELECT RecID, c, sum FROM leaf"), "1,3,3 2,6,6 3,30,40 4,40,60");
        // Searching for 4 and 10 must not find the old sums. The lost a is not NULL, but it is not
        // 0 either: neither a IS NULL nor a = 0 nor a < 1 finds it. Record 3 is whole and has a
        // NULL x of its own, so it comes with the lost ones for x IS NULL.
        const std::pair<const char*, const char*> searches[] = {
            {"sum > 0", "1 2 3 4"},       {"sum = 3 OR sum = 4 OR sum = 10", "1"},
            {"sum < 10", "1 2"},          {"x IS NULL", "1 2 3"},
            {"x IS NOT NULL", "4"},       {"v <> 'zz'", "1 2 3"},
            {"NOT v = 'zz'", "1 2 3"},    {"v = 'zz' OR x = 5 OR a < 15", "3 4"},
            {"LEFT(v, 1) = 'p'", ""},     {"t IS NULL", "1 2"},
            {"t IS NOT NULL", "3 4"},     {"a IS NULL", ""},
            {"v IS NOT NULL", "1 2 3 4"}, {"a = 0 OR a < 1 OR v = '' OR v < 'a'", ""},
        };
        for (const auto& [condition, rows] : searches)
            EXPECT_EQ(Rows(std::string("SELECT RecID FROM leaf WHERE ") + condition), rows) << condition;
    };
    readAll();
    // The table object reports the broken chain but stands on record 2 all the same, as the reads
    // after it show: the sum is 6, from c alone.
    EXPECT_EQ(ErrorOf([&] { leaf.GoTo(2); }), ErrorCode::kCorruptedChain);
    EXPECT_EQ(sum.GetValueAsString(), "6");
    EXPECT_TRUE(Field("leaf", "t").IsNull());
    EXPECT_FALSE(Field("leaf", "a").IsNull() || Field("leaf", "v").IsNull());
    EXPECT_EQ(Field("leaf", "a").GetValueAsString(), std::nullopt);

    // A change of a whole record renews the index, which is then built over every record.
    const auto cursor = Select("SELECT c FROM leaf WHERE RecID = 3");
    // Writes the 30 that c already has, so readAll can expect the same rows.
    cursor->GetColumn(1)->SetValueFromText("30");
    cursor->UpdateAllRecords();
    readAll();
    leaf.Reindex();
    readAll();
    std::string report;
    EXPECT_TRUE(sum.Diagnose(report, false)) << report;
}

}  // namespace
}  // namespace quenlo
