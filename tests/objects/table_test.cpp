/*
 * Tests user tables on database files: schema changes and the catalogue that records them, column
 * conversions cut short, sorting, searching and read-only use. A test builds tables through the
 * fixture, changes them and often reopens the database, so that what it reads back comes from the
 * stored files. A reopen replaces the table and field objects, which is why they are then looked
 * up by name again. The last test plays random steps against a model in memory.
 */
#include <filesystem>
#include <map>
#include <random>

#include "core/text/number_text.h"
#include "core/volume/embeded_file.h"
#include "fields/base/conversion_mark.h"
#include "fields/factory/field_factory.h"
#include "objects/catalogue/sys_item.h"
#include "objects/objects_test.h"
#include "platform/file.h"

namespace quenlo {
namespace {

using enum FieldType;
using enum DeletionControl;
using testing::ElementsAre;
using testing::IsEmpty;

using Tables = ObjectsTest;

#ifdef NDEBUG
constexpr bool kIsOptimised = true;
#else
constexpr bool kIsOptimised = false;
#endif

// The counts follow from the names listed in TheFirstItemsAreWrittenInAFixedOrder: 9 items for the
// database, 7 for a table and 11 for a field. One table with one field gives 9 + 18 = 27, and the
// drop takes all 18 away.
TEST_F(Tables, TheCatalogueGrowsAndShrinksWithTheSchema) {
    EXPECT_EQ(Table("SYSITEMDESCRIPTION").GetRecordCount(), 83U);
    EXPECT_EQ(Table("sysItem").GetRecordCount(), 9U);
    ENX_BaseObject& table = AddTable("t", {{"a", kLong}});
    EXPECT_EQ(Table("sysItem").GetRecordCount(), 27U);
    table.Drop();
    EXPECT_EQ(Table("sysItem").GetRecordCount(), 9U);

    Reopen();
    // The dropped table had number 1. The counter is stored, so that number isn't given out again
    // even after a reopen.
    EXPECT_EQ(Db().CreateBaseObject(std::nullopt)->GetName(), "Object 2");
    EXPECT_EQ(Db().GetTimeOut(), UINT32_MAX);
    std::string report;
    EXPECT_TRUE(Db().Diagnose(report, true)) << report;
}

TEST_F(Tables, RecordsSurviveInEveryModeAndByteOrder) {
    for (uint8_t mode = 1; mode <= 8; ++mode) {
        Create(mode, mode % 2 == 0 ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian);
        // `m` is computed, so the row has three values for four columns and `m` reads 21 * 2 = 42.
        AddRow(AddTable("t", {{"n", kLong, FieldFlag::kUnique},
                              {"v", kVarChar, FieldFlag::kNullable},
                              {"x", kText},
                              {"m", kLong, 0, 0, "n * 2"}}),
               {"21", std::nullopt, "text"});
        Reopen();
        EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{"21", std::nullopt, "text", "42"})) << int{mode};
        // The record just read is still in the buffer, so adding it brings a second 21 into the
        // unique column.
        EXPECT_EQ(ErrorOf([&] { Table("t").AddRecord(); }), ErrorCode::kFieldIsUnique);
        EXPECT_EQ(Column("t", "x"), TestRow{"text"});
    }
}

TEST_F(Tables, AColumnAddedAfterADropComesLast) {
    ENX_BaseObject& table = AddTable("t", {{"a", kLong}, {"b", kVarChar, FieldFlag::kIndexed}, {"c", kText}});
    AddRow(table, {"1", "two", "three"});
    table.DropField(Field("t", "a"));
    // Without `a`, `b` and `c` are 1 and 2, so the new column is 3. The existing record reads 0 in
    // it, not null.
    EXPECT_EQ(table.IndexOfField(AddColumn(table, {"d", kShort})), 3);
    EXPECT_EQ(table.CreateField("recid", kLong), nullptr);
    Reopen();
    EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{"two", "three", "0"}));
    EXPECT_THAT(Find(Table("t"), Field("t", "b"), "two"), ElementsAre(1));
}

TEST_F(Tables, AColumnOfAnUnknownTypeKeepsTheDatabaseShut) {
    AddRow(AddTable("t", {{"a", kLong}, {"b", kLong}, {"c", kLong}}), {"1", "2", "3"});
    // Changes the type in the catalogue alone. The files are read after Close, so its own writes
    // don't count as a difference.
    Db().GetCatalogue().SetProperty(Field("t", "b").GetCatalogueItem(), FieldProperty::kType, "11");
    Db().Close();
    const std::string before = ReadAllFiles();
    EXPECT_EQ(ErrorOf([&] { Reopen(); }), ErrorCode::kCantReadDomain);
    EXPECT_TRUE(ReadAllFiles() == before);
}

TEST_F(Tables, ARetypeIsStoredWholeAndRenewsTheFormulas) {
    ENX_BaseObject& table =
        AddTable("t", {{"a", kDouble}, {"m", kDouble, FieldFlag::kIndexed, 0, "a * 2"}, {"s", kLong}});
    AddRow(table, {"1.25", "7"});
    // 1.25 becomes 1 as a Long, so `m` must go from 2.5 to 2, in its index as well as in its
    // value.
    table.ChangeFieldType(Field("t", "a"), kLong, 0);
    table.ChangeFieldType(Field("t", "s"), kString, 30);
    EXPECT_THAT(Find(table, Field("t", "m"), "2"), ElementsAre(1));
    EXPECT_EQ(ErrorOf([&] { table.ChangeFieldType(Field("t", "s"), kRecID, 0); }),
              ErrorCode::kWrongParameterType);
    Reopen();
    EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{"1", "2", "7"}));

    Table("t").DropField(Field("t", "a"));
    // Without `a` the formula can't be computed, and `m` reads as null although it wasn't declared
    // nullable.
    EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{std::nullopt, "7"}));
}

// A build that does not know a conversion's mark leaves it in the catalogue when it changes the column, and
// its next ADD or DROP deletes the files that the mark names. The state here: a change of `s` from Long to
// String(20), stopped once the catalogue had the new type, after which such a build made `s` a String(40) and
// added a column. Nothing waits, so the mark is dropped and the column reads as the catalogue says.
TEST_F(Tables, AMarkWhoseFilesAreGoneGivesWayToTheCatalogue) {
    // Thirty characters fit the 40 of the catalogue but not the 20 of the mark, so a column opened
    // by the mark would lose part of the value.
    const std::string value(30, 'v');
    const ConversionMark mark{.newType = kString,
                              .newMaxLength = 20,
                              .oldType = kLong,
                              .records = std::nullopt,
                              .valueLength = std::nullopt};
    for (const bool readOnly : {false, true}) {
        Create();
        ENX_BaseObject& table = AddTable("t", {{"s", kString, 0, 40}});
        AddRow(table, {value});
        AddRow(table, {"two"});
        AddColumn(table, {"n", kLong});
        Db().GetCatalogue().SetProperty(Field("t", "s").GetCatalogueItem(), FieldProperty::kConversionMark,
                                        mark.Format());
        // A writable open drops the mark for good, and the one after it has nothing to settle.
        for (int open = 0; open < (readOnly ? 1 : 2); ++open) {
            readOnly ? ReopenReadOnly() : Reopen();
            const KRT_BaseField& column = Field("t", "s");
            EXPECT_EQ(column.GetSettings().maxLength, 40) << readOnly;
            EXPECT_EQ(Column("t", "s"), (TestRow{value, "two"})) << readOnly;
            // A read-only open reads the column by the catalogue too, but can't store that, so the
            // mark stays.
            EXPECT_EQ(
                Db().GetCatalogue().GetProperty(column.GetCatalogueItem(), FieldProperty::kConversionMark),
                readOnly ? mark.Format() : "");
        }
    }
}

// A build that knows nothing of the mark may change the column its own way and go on writing it, and leave
// the files of the change cut short waiting. Here `n` became a VarChar(20) in that build, whose files were
// copied under the pending number as the change cut short left them, and that build then added and changed
// records. Files that hold other records than the mark says, or another length, are not the ones that it
// names: the mark is dropped with them, and the column reads as the catalogue says. A table of more fields
// than a sub-number can name with its pending bit marks the kind of a waiting file instead.
TEST_F(Tables, AMarkWhoseFilesHaveAnotherShapeGivesWayToTheCatalogue) {
    // 16,383 is 0x3FFF, the highest number below the pending bit 0x4000. With `n` the table has
    // more fields than that, so its waiting files are marked in the kind.
    constexpr int kWide = 16383;
    const struct {
        const char* name;
        bool addsRecord;
        uint64_t lengthOff;  ///< Added to the length that the mark gives the waiting value file.
        int byteColumns;     ///< Added after `n`.
    } cases[] = {{"a record added since", true, 0, 0},
                 {"a value file of another length", false, 1, 0},
                 {"a value file of another length in a wide table", false, 1, kWide}};
    for (const auto& [name, addsRecord, lengthOff, byteColumns] : cases) {
        for (const bool readOnly : {false, true}) {
            // A read-only open finds the files as a writable one does; the wide table is slow to build, and
            // is built on an optimised build only.
            if (byteColumns != 0 && (readOnly || !kIsOptimised))
                continue;
            Create();
            ENX_BaseObject& table = AddTable("t", {{"n", kLong}});
            for (int column = 0; column < byteColumns; ++column)
                AddColumn(table, {"c" + std::to_string(column), kByte});
            AddRow(table, {"1"});
            AddRow(table, {"2"});
            KRT_BaseField& changed = *table.ChangeFieldType(Field("t", "n"), kVarChar, 20);
            // The field goes with the reopens below; its place stays.
            const auto pendingId = [position = changed.GetPosition(),
                                    isWide = byteColumns == kWide](const KRT_EmbededFile& file) {
                const auto kind = static_cast<uint16_t>(file.GetKind());
                return isWide ? MakeKindWord(static_cast<FileKind>(kind | kPendingKindMark), position)
                              : MakeKindWord(file.GetKind(), 0x4000 | position);
            };
            uint64_t valueLength = 0;
            // The copies are taken before record 1 changes below, so they still hold 1 and 2. An
            // open that adopted them would not read `one`.
            for (KRT_EmbededFile* const file : {changed.GetValueFile(), changed.GetSecondFile()}) {
                std::string bytes(static_cast<size_t>(file->GetLength()), '\0');
                ASSERT_EQ(file->ReadAt(bytes.data(), 0, static_cast<uint32_t>(bytes.size())), bytes.size());
                KRT_EmbededFile copy(file->GetVolume(), file->GetOwnerID(), pendingId(*file));
                copy.Create();
                copy.Open();
                copy.WriteAt(bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
                copy.Close();
                if (file == changed.GetValueFile())
                    valueLength =
                        KRT_EmbededFile(file->GetVolume(), file->GetOwnerID(), pendingId(*file)).GetLength();
            }
            table.GoTo(1);
            changed.SetValueFromText("one");
            table.UpdateRecord();
            if (addsRecord)
                AddRow(table, {"three"});
            // Each case fails the mark on one count alone. In the first the table has 3 records
            // against the mark's 2; in the others the 2 records agree and the length is one too
            // large.
            const ConversionMark mark{.newType = kVarChar,
                                      .newMaxLength = 20,
                                      .oldType = kLong,
                                      .records = 2,
                                      .valueLength = valueLength + lengthOff};
            Db().GetCatalogue().SetProperty(changed.GetCatalogueItem(), FieldProperty::kConversionMark,
                                            mark.Format());
            const TestRow expected = addsRecord ? TestRow{"one", "2", "three"} : TestRow{"one", "2"};
            readOnly ? ReopenReadOnly() : Reopen();
            EXPECT_EQ(Column("t", "n"), expected) << name << readOnly;
            if (readOnly) {
                // Writable again for the next case.
                Db().Close();
                for (const auto& file : std::filesystem::directory_iterator(mDir.Path()))
                    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
                continue;
            }
            {
                // The open above settled the mark. This second one shows that the outcome was
                // stored, with the pending value file gone as well.
                Reopen();
                EXPECT_EQ(Column("t", "n"), expected) << name;
                const KRT_BaseField& column = Field("t", "n");
                EXPECT_EQ(Db().GetCatalogue().GetProperty(column.GetCatalogueItem(),
                                                          FieldProperty::kConversionMark),
                          "")
                    << name;
                EXPECT_FALSE(KRT_EmbededFile(column.GetValueFile()->GetVolume(),
                                             column.GetValueFile()->GetOwnerID(),
                                             pendingId(*column.GetValueFile()))
                                 .Exists())
                    << name;
            }
        }
    }
}

// A change whose catalogue could not be stored at once waits with its mark, and the session goes on adding
// records to the new files. Whatever write fails, the values stay, in the old form or in the new one.
TEST_F(Tables, AChangeThatWaitsForItsCatalogueKeepsTheValuesThatTheSessionAddsMeanwhile) {
    // Flushes the rows, so that the writes counted and failed below belong to the change. The
    // returned pointer is good until the next call creates the database anew.
    const auto start = [&] {
        Create();
        ENX_BaseObject& table = AddTable("t", {{"n", kLong}});
        for (const char* value : {"5", "6", "7"})
            AddRow(table, {value});
        Db().Flush();
        return &table;
    };
    ENX_BaseObject* table = start();
    // An undisturbed change shows how many writes it takes. The loop repeats it on a new database
    // each time and fails the first write, then the second, up to that number.
    const uint64_t before = platform::GetFileCounts().writes;
    table->ChangeFieldType(Field("t", "n"), kString, 30);
    const uint64_t writes = platform::GetFileCounts().writes - before;
    for (uint64_t n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        table = start();
        platform::FailNthWrite(n);
        const ErrorCode code = ErrorOf([&] { table->ChangeFieldType(Field("t", "n"), kString, 30); });
        // Switched off at once, so that a failure not yet used up can't hit the steps that must
        // succeed below.
        platform::FailNthWrite(0);
        ASSERT_TRUE(code == ErrorCode::kNoError || code == ErrorCode{platform::kDiskFull}) << int(code);
        // Works on whichever form the change left. The values read the same as Long and as String,
        // so the expected column doesn't depend on `code`.
        EXPECT_EQ(ErrorOf([&] { AddRow(*table, {"8"}); }), ErrorCode::kNoError);
        EXPECT_EQ(ErrorOf([&] { Db().Flush(); }), ErrorCode::kNoError);
        EXPECT_EQ(ErrorOf([&] { Reopen(); }), ErrorCode::kNoError);
        TestRow column;
        EXPECT_EQ(ErrorOf([&] { column = Column("t", "n"); }), ErrorCode::kNoError);
        EXPECT_EQ(column, (TestRow{"5", "6", "7", "8"}));
    }
}

TEST_F(Tables, SortsByRanksAndThenByRecordNumber) {
    ENX_BaseObject& table = AddTable("t", {{"a", kLong}});
    for (const char* value : {"5", "3", "5"})
        AddRow(table, {value});
    const auto sorted = [&](const ENX_SortOrder& order) {
        return Members(*table.SortSelection(table.GetAllRecords(), order));
    };
    EXPECT_THAT(sorted({{&Field("t", "a"), false}}), ElementsAre(1, 3, 2));
    // Upwards, the 3 of record 2 comes first. The two 5s tie, and the descending record number
    // puts record 3 before record 1.
    EXPECT_THAT(sorted({{&Field("t", "a"), true}, {&table.GetRecIDField(), false}}), ElementsAre(2, 3, 1));
    EXPECT_TRUE(Field("t", "a").HasFlag(FieldFlag::kIndexed));

    KRT_BaseField& words = AddColumn(table, {"w", kString, FieldFlag::kIndexed | FieldFlag::kByWords});
    // A column indexed by words gives no order, so alone it yields no selection at all, rather
    // than an unsorted one.
    EXPECT_FALSE(table.SortSelection(table.GetAllRecords(), ENX_SortOrder{{&words}}));
    // Such a column also ends the list: the descending record number after it no longer counts, or
    // record 3 would come before record 1. The tie falls back to ascending record order.
    EXPECT_THAT(sorted({{&Field("t", "a")}, {&words}, {&table.GetRecIDField(), false}}),
                ElementsAre(2, 1, 3));
}

TEST_F(Tables, AReadOnlyDatabaseIgnoresChanges) {
    AddRow(AddTable("t", {{"a", kLong}}), {"1"});
    ReopenReadOnly();
    ENX_BaseObject& table = Table("t");
    // What would return a new field or table returns null, and the drops and the renaming below do
    // nothing, without an error.
    EXPECT_EQ(table.CreateField("b", kLong), nullptr);
    EXPECT_EQ(table.ChangeFieldType(Field("t", "a"), kShort, 0), nullptr);
    table.DropField(Field("t", "a"));
    table.SetName("u");
    // Except a key change, which would leave the values as readable as they were.
    EXPECT_EQ(ErrorOf([&] { table.ChangeEncryption(nullptr, MakeKey("key")); }),
              ErrorCode{platform::kAccessDenied});
    table.DeleteAllRecords();
    table.Drop();
    EXPECT_EQ(Db().CreateBaseObject("v"), nullptr);
    EXPECT_EQ(table.AddRecord(), 0U);
    EXPECT_FALSE(Delete("t", 1));
    // `table` is still good after Drop because nothing was dropped, and the search shows that the
    // field kept its value.
    EXPECT_THAT(Find(table, Field("t", "a"), "1"), ElementsAre(1));
}

/// Gives the record table of `table` every field number, by method fields without a catalogue item, which
/// have no files and so come quickly.
ENX_ObjectTable& FillWithFields(ENX_BaseObject& table) {
    ENX_ObjectTable& records = table.GetRecordTable();
    // The count takes in the fields already there and grows with each AddField, so it also gives
    // each new field a name of its own.
    while (records.GetFields().Count() < UINT16_MAX) {
        std::unique_ptr<KRT_BaseField> field =
            KRT_MakeField("f" + IntegerText(records.GetFields().Count()), kLong);
        field->SetMethodText("1", false, false);
        records.AddField(std::move(field), false);
    }
    return records;
}

TEST_F(Tables, AFieldBeyondTheLastPositionIsRefusedBeforeAnythingMoves) {
    ENX_BaseObject& table = AddTable("t", {{"a", kLong}});
    AddRow(table, {"7"});
    // The new field would be its 65,536th.
    ENX_ObjectTable& records = FillWithFields(table);
    const uint32_t items = Table("sysItem").GetRecordCount();

    EXPECT_EQ(ErrorOf([&] { table.CreateField("b", kLong); }), ErrorCode::kCantCreateField);
    EXPECT_EQ(records.GetFields().Count(), UINT16_MAX);
    EXPECT_EQ(Table("sysItem").GetRecordCount(), items);
    EXPECT_EQ(table.GetFieldCount(), 1);
    EXPECT_EQ(ReadRow(table, 1), (TestRow{"7"}));
}

TEST_F(Tables, AFullTableDropsAFieldThoughNoNumberIsSpare) {
    ENX_BaseObject& table = AddTable("t", {{"a", kLong}, {"b", kLong}});
    AddRow(table, {"7", "8"});
    FillWithFields(table);

    table.DropField(Field("t", "a"));
    EXPECT_EQ(table.FindFieldByName("a"), nullptr);
    // `b` moves down into the position that `a` had, so the drop needs no number beyond those in
    // use.
    EXPECT_EQ(Field("t", "b").GetPosition(), 2);
    table.GoTo(1);
    EXPECT_EQ(Field("t", "b").GetValueAsString(), "8");
}

// A new field after a drop renames no file of the others: a name that a renumbering would need may be taken.
TEST_F(Tables, ANewFieldAfterADropMovesNoOtherFieldsFiles) {
    ENX_BaseObject& table =
        AddTable("t", {{"gone", kLong}, {"a", kLong, FieldFlag::kNullable}, {"b", kLong}});
    AddRow(table, {"1", "2", "3"});
    table.DropField(Field("t", "gone"));
    // Takes the name that the null map of "a" would move to, were the new field put in the place of "gone".
    KRT_EmbededFile(Db().GetDataVolume(), 1, MakeKindWord(FileKind::kNullMap, 3)).Create();

    EXPECT_EQ(ErrorOf([&] { table.CreateField("c", kShort); }), ErrorCode::kNoError);
    Db().ReindexAll();
    Db().DefragmentAll();
    Reopen();
    EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{"2", "3", "0"}));
}

TEST_F(Tables, TheFirstItemsAreWrittenInAFixedOrder) {
    ENX_SysItem& catalogue = Db().GetCatalogue();
    ENX_BaseObject& table = AddTable("t");
    // The pointer targets its own table, so one table is enough for the whole list: 9 items for
    // the database, 7 for the table, 11 for the field and 6 for the link.
    AddPointer(table, "p", table, kCascade);
    std::string names;
    // An item refers to its description by record number, and the third value of that description
    // is the name.
    for (const auto& description : Column("sysItem", "ItemDescrPtr"))
        names += *ReadRow(catalogue.GetDescriptions(), ParseULong(*description))[2] + " ";
    EXPECT_EQ(names,
              "Database DateFormat DateSep TimeSep Encrypted StructureEncrypted BaseObjectLastID FieldLastID "
              "TimeOut "
              "BaseObject Name BaseObjectID Encrypted Parent InheritanceType Abstract "
              "Field Name Type Encrypted Indexed Unique Nullable ByWords Compressed Method MethodText "
              "Link LinkType Name BaseObjectID Target DeletionControl ");
    EXPECT_EQ(catalogue.GetValue(1), "0");
    // The first test reads this same time-out as UINT32_MAX, which is what -1 gives as an unsigned
    // 32-bit number.
    EXPECT_EQ(catalogue.GetProperty(1, CatalogueID::kTimeOut), "-1");
}

TEST_F(Tables, AMissingCounterIsTakenFromTheTables) {
    AddTable("");  // Not the parent of the tables that have none.
    AddRow(AddTable("t", {{"a", kLong}}), {"1"});
    ENX_SysItem& catalogue = Db().GetCatalogue();
    for (const CatalogueID property : {CatalogueID::kBaseObjectLastID, CatalogueID::kTimeOut})
        catalogue.DeleteItem(catalogue.FindItem(Db().GetCatalogueItem(), property));
    Reopen();
    // The two tables have the numbers 1 and 2, so the counter resumes after the highest of them.
    EXPECT_EQ(AddTable("u").GetID(), 3);
    // A missing time-out can't be worked out from the tables. It reads as 0, not as the -1 of a
    // new database.
    EXPECT_EQ(Db().GetTimeOut(), 0U);
    EXPECT_EQ(ReadRow(Table("t"), 1), TestRow{"1"});
}

TEST_F(Tables, ATemporaryTableIsNoUserTableAndIsNeverStored) {
    // Temporary tables are numbered downwards from -1 and named by that number, so the second one
    // is `Object -2`.
    const auto addTemporary = [&]() -> ENX_BaseObject& {
        ENX_BaseObject& table =
            ENX_BaseObject::Make(Db(), std::nullopt, nullptr, InheritanceType::kNone, true);
        table.InitTables();
        AddColumn(table, {"n", kLong});
        AddRow(table, {"5"});
        return table;
    };
    ENX_BaseObject& first = addTemporary();
    EXPECT_EQ(addTemporary().GetName(), "Object -2");
    first.Drop();
    // A temporary number that is free again is reused, unlike that of the stored table in the
    // first test.
    EXPECT_EQ(addTemporary().GetID(), -1);
    Db().SaveToCatalogue();
    EXPECT_TRUE(Db().GetUserTables().IsEmpty());
    EXPECT_EQ(Table("sysItem").GetRecordCount(), 9U);
    EXPECT_EQ(Column("Object -1", "n"), TestRow{"5"});
}

TEST_F(Tables, OnlyAFlushSyncsAndOnlyWhatWasWritten) {
    const auto syncsOf = [](const auto& action) {
        const uint64_t before = platform::GetFileCounts().syncs;
        action();
        return platform::GetFileCounts().syncs - before;
    };
    AddTable("first", {{"x", kText}});  // Creates the BLOB volume, which is synced at once.
    const auto changeEverything = [&] {
        ENX_BaseObject& table =
            AddTable("t", {{"a", kLong, FieldFlag::kIndexed}, {"b", kLong}, {"x", kText}});
        AddPointer(table, "p", table, kSetNull);
        // The pointer names record 2, which the next line adds and the one after deletes, so the
        // set-null control has a pointer to clear.
        AddRow(table, {"1", "2", "text", "2"});
        AddRow(table, {});
        table.DeleteRecord();
        table.ChangeFieldType(Field("t", "a"), kShort, 0);
        table.DropField(Field("t", "b"));
        table.SetName("u");
        table.DeleteAllRecords();
    };
    EXPECT_EQ(syncsOf(changeEverything), 0U);
    // The flush makes up for all the changes at once, and the reopen after it finds nothing more
    // to sync.
    EXPECT_EQ(syncsOf([&] { Db().Flush(); }), 4U);
    EXPECT_EQ(syncsOf([&] { Reopen(); }), 0U);
}

TEST_F(Tables, NewFieldsTakeTheirParametersAndTheRulesOfTheirType) {
    ENX_BaseObject& table = AddTable("t", {{"a", kLong, FieldFlag::kNullable | FieldFlag::kUnique},
                                           {"b", kLong, FieldFlag::kNullable},
                                           {"m", kLong, 0, 0, "1"}});
    EXPECT_EQ(table.CreateField("s", kString)->GetSettings().maxLength, 0);
    // Creating a field of an unknown type gives null, while changing one to it raises an error
    // below. The 4 counted next are `a`, `b`, `m` and `s`.
    EXPECT_EQ(table.CreateField("x", FieldType{11}), nullptr);
    EXPECT_EQ(table.GetFieldCount(FieldKind{3}), 4);
    EXPECT_EQ(table.GetFields(FieldKind{3}).Count(), 3U);
    AddRow(table, {"1", std::nullopt});

    // The new type overrides the flags: the BLOB loses kUnique, and `b`, nullable at first, ends
    // as a pointer with kIndexed and kStored alone.
    EXPECT_FALSE(table.ChangeFieldType(Field("t", "a"), kBLOB, 0)->HasFlag(FieldFlag::kUnique));
    table.ChangeFieldType(Field("t", "b"), kObjectPtr, 0);
    Pointer("t", "b").SetTarget(&table, true);
    EXPECT_EQ(table.ChangeFieldType(Field("t", "m"), kVarChar, 0)->GetSettings().maxLength, 20);
    for (const char* name : {"a", "b"})
        EXPECT_EQ(ErrorOf([&] { table.ChangeFieldType(Field("t", name), kLong, 0); }), ErrorCode::kInternal);
    EXPECT_EQ(ErrorOf([&] { table.ChangeFieldType(Field("t", "m"), FieldType{11}, 0); }),
              ErrorCode::kAssertionNull);

    Reopen();
    EXPECT_EQ(Pointer("t", "b").GetTarget(), &Table("t"));
    EXPECT_EQ(Field("t", "b").GetFlags(), FieldFlag::kIndexed | FieldFlag::kStored);
    EXPECT_EQ(Column("t", "m"), TestRow{"1"});
}

TEST_F(Tables, FormulasFollowTheFieldsThatComeAndGo) {
    constexpr FieldFlags kSearchable = FieldFlag::kIndexed | FieldFlag::kNullable;
    ENX_BaseObject& table =
        AddTable("t", {{"broken", kLong, 0, 0, "m = 1"}, {"outer", kLong, kSearchable, 0, "m + 1"}});
    AddRow(table, {});
    EXPECT_EQ(Field("t", "outer").FindNulls().Count(), 1U);
    // Adding `m` recomputes the existing record: `outer` becomes 6 + 1 = 7 and leaves the nulls,
    // though the test writes no record.
    AddColumn(table, {"m", kLong, 0, 0, "6"});
    EXPECT_THAT(Find(table, Field("t", "outer"), "7"), ElementsAre(1));
    EXPECT_TRUE(Field("t", "outer").FindNulls().IsEmpty());

    // The drop reports an error and still takes effect: two columns are left, both null, and 7 is
    // no longer found in the index.
    EXPECT_EQ(ErrorOf([&] { table.DropField(Field("t", "m")); }), ErrorCode{604});
    EXPECT_EQ(ReadRow(table, 1), (TestRow{std::nullopt, std::nullopt}));
    EXPECT_THAT(Find(table, Field("t", "outer"), "7"), IsEmpty());
    EXPECT_EQ(Field("t", "outer").FindNulls().Count(), 1U);
}

TEST_F(Tables, ARecordAddedFromALoadedOneGetsItsOwnLongValues) {
    ENX_BaseObject& table = AddTable("t", {{"x", kText}});
    AddRow(table, {"first"});
    table.GoTo(1);
    table.AddRecord();
    EXPECT_TRUE(Delete("t", 1));
    // The deleted number is reused, so `other` is record 1 and the copy is record 2. Had the copy
    // shared its long value with the deleted record, `first` would be lost by now.
    AddRow(table, {"other"});
    EXPECT_EQ(Column("t", "x"), (TestRow{"other", "first"}));
}

TEST_F(Tables, ConditionsOfAGroupAllHoldAndGroupsAreAlternatives) {
    ENX_BaseObject& table = AddTable("t", {{"a", kLong}, {"b", kLong}});
    for (const TestRow& row : {TestRow{"1", "1"}, {"1", "2"}, {"2", "2"}, {"3", "3"}})
        AddRow(table, row);
    ENX_SearchSet set;
    EXPECT_FALSE(table.Search(set));
    set.GetGroup(1)->AddCondition(Field("t", "a"), "3");
    set.GetGroup(1)->AddCondition(Field("t", "b"), "2");
    EXPECT_FALSE(table.Search(set));
    // Replaces the earlier condition on `a`. Record 2 then meets group 1 (a = 1 and b = 2), and
    // record 4 meets group 2 (b > 2).
    set.GetGroup(1)->AddCondition(Field("t", "a"), "1");
    set.AddGroup().AddCondition(Field("t", "b"), ">2");
    EXPECT_THAT(Members(*table.Search(set)), ElementsAre(2, 4));

    // The records that a linked table finds count by their numbers.
    AddPointer(AddTable("u", {{"c", kLong}}), "p", table, kSetNull);
    for (const char* value : {"0", "7", "7"})
        AddRow(Table("u"), {value});
    // Group 2 now needs b > 2, which is record 4, and one of the numbers 2 and 3 found in `u`.
    // None fits both, so group 1 alone gives record 2.
    set.GetGroup(2)->AddCondition(Field("u", "c"), "7");
    EXPECT_THAT(Members(*table.Search(set)), ElementsAre(2));
    // Replaces b > 2: records 2, 3 and 4 now qualify, of which `u` allows 2 and 3.
    set.GetGroup(2)->AddCondition(Field("t", "b"), ">1");
    EXPECT_THAT(Members(*table.Search(set)), ElementsAre(2, 3));
}

class RandomRun : public Tables, public testing::WithParamInterface<DeletionControl> {};

// Applies the same random steps to the tables and to a map and compares the two after each step.
// The fixed seed lets a failing step be reached again.
TEST_P(RandomRun, FollowsTheModel) {
    AddTable("a");
    AddPointer(AddTable("b", {{"v", kLong, FieldFlag::kIndexed}}), "p", Table("a"), GetParam());
    std::map<RecID, std::pair<uint32_t, RecID>> model;  // The value and the pointer of each record of b.
    std::mt19937 random(7);

    for (int step = 0; step < 600; ++step) {
        ENX_BaseObject& b = Table("b");
        // A draw of 3 to 10 without a target falls through to the deletion from `b`. A 16, or a 14
        // or 15 without a target, changes nothing and just repeats the checks.
        const auto choice = random() % 20;
        const auto record = static_cast<RecID>(random() % 12 + 1);
        const bool targetExists = Table("a").GetRecordTable().RecordExists(record);
        const auto pointsThere = [&](const auto& entry) { return entry.second.second == record; };
        if (choice < 3) {
            AddRow(Table("a"), {});
        } else if (choice < 11 && targetExists) {
            const auto value = static_cast<uint32_t>(random() % 4);
            // The checks leave a record loaded, and without this its other columns would go into
            // the new record.
            b.ClearRecordBuffer();
            Field("b", "v").SetValueFromText(std::to_string(value));
            Field("b", "p").Set(record);
            model[b.AddRecord()] = {value, record};
        } else if (choice < 14) {
            ASSERT_EQ(Delete("b", record), model.erase(record) == 1);
        } else if (choice < 16 && targetExists) {
            // Worked out from the model before the deletion: only kRestrict refuses, and only
            // while a record of `b` points there.
            const bool refused =
                GetParam() == kRestrict && std::any_of(model.begin(), model.end(), pointsThere);
            ASSERT_EQ(Delete("a", record), !refused);
            if (GetParam() == kCascade)
                std::erase_if(model, pointsThere);
            // Changes nothing under kRestrict, where the pointers stay, nor under kCascade, where
            // the pointing entries are gone already.
            for (auto& entry : model)
                entry.second.second = GetParam() == kSetNull && pointsThere(entry) ? 0 : entry.second.second;
        } else if (choice == 17) {
            // Toggles one of three columns: record 4 picks `extra1`, dropped if present and
            // otherwise added as VarChar.
            const std::string name = "extra" + std::to_string(record % 3);
            if (KRT_BaseField* const extra = b.FindFieldByName(name))
                b.DropField(*extra);
            else
                AddColumn(b, {name, record % 2 == 0 ? kVarChar : kText, FieldFlag::kIndexed});
        } else if (choice == 18) {
            // The values 0 to 3 read the same in all four types, so the model needn't know the
            // type.
            b.ChangeFieldType(Field("b", "v"), std::array{kLong, kString, kVarChar, kDouble}[record % 4], 0);
        } else if (choice == 19) {
            Reopen();
        }

        // The map runs in ascending record order, so these lists compare directly with what Find
        // returns.
        std::vector<RecID> withValue;
        std::vector<RecID> pointing;
        for (const auto& entry : model) {
            if (entry.second.first == record % 4)
                withValue.push_back(entry.first);
            if (pointsThere(entry))
                pointing.push_back(entry.first);
            ASSERT_TRUE(Table("b").GoTo(entry.first));
            ASSERT_EQ(Field("b", "v").GetValueAsString(), std::to_string(entry.second.first)) << step;
            ASSERT_EQ(Field("b", "p").Get<RecID>(), entry.second.second) << step;
        }
        // Catches records that the model lacks, which the loop over its entries can't notice.
        ASSERT_EQ(Table("b").GetRecordCount(), model.size());
        ASSERT_EQ(Find(Table("b"), Field("b", "v"), std::to_string(record % 4)), withValue) << step;
        ASSERT_EQ(Find(Table("b"), Field("b", "p"), std::to_string(record)), pointing) << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, RandomRun, testing::Values(kSetNull, kCascade, kRestrict));

}  // namespace
}  // namespace quenlo
