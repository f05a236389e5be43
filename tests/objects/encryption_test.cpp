/*
 * Checks that giving, changing and removing keys for a database, its structure, a table or a field
 * hides the stored text on disk while values and indexes still answer. The tests change a key,
 * close or reopen the database, then search the raw bytes of its files and read the records back.
 * Two parameterised fixtures repeat this at each level: one for text left by deletions and schema
 * changes, one for changes cut short by failing writes. The write failure set with
 * platform::FailNthWrite outlives the call that sets it, so the tests flush before setting it and
 * end it with 0 before they check anything.
 */
#include <filesystem>
#include <functional>

#include "core/pages/page_file.h"
#include "fields/string/string_field.h"
#include "platform/file.h"
#include "support/key_route.h"
#include "support/test_database.h"

namespace quenlo {
namespace {

using Key = std::string_view;

constexpr std::string_view kValue = "marker-value";
// Serves as the marker of the structure key, as kValue does for the keys of the values. One has an
// underscore where the other has a hyphen, so a search for one cannot match the other.
constexpr std::string_view kColumn = "marker_name";
constexpr ErrorCode kWrongKey = ErrorCode::kWrongEncryptionKey;

class Encryption : public TestDatabase {
protected:
    // Each test starts with this one record, number 1, and with no key at any level.
    Encryption() {
        AddRow(AddTable("t", {{std::string(kColumn), FieldType::kVarChar, FieldFlag::kIndexed},
                              {"n", FieldType::kLong}}),
               {std::string(kValue), "7"});
    }

    // Reads the record directly and then through the index, because a key change has to carry both
    // over. A row that reads well says nothing about the index.
    void ExpectData() {
        EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{std::string(kValue), "7"}));
        EXPECT_EQ(Field("t", kColumn).FindRangeByText(kValue, true, kValue, true).Count(), 1U);
    }

    // Takes one level through its whole life, from no key to "k1", to "k2" and back to none.
    // `change` applies each step to the open database, and `reopen` must leave the data unlocked
    // under the key it is given.
    void ExpectKeyChangesToHide(std::string_view marker, const std::function<void(KeyPtr, KeyPtr)>& change,
                                const std::function<void(Key)>& reopen) {
        Key old;
        for (const Key key : {"k1", "k2", ""}) {
            SCOPED_TRACE(key);
            // std::exchange hands over the previous key while storing the new one, so the rounds
            // run from "" to "k1", from "k1" to "k2" and from "k2" to "".
            change(MakeKey(std::exchange(old, key)), MakeKey(key));
            ExpectData();
            Db().Close();
            // The marker must be absent under a key and present without one. The last round, with
            // the empty key, thus shows that the search can find the marker at all, and that
            // removing the key brings plain text back.
            EXPECT_EQ(ReadAllFiles().find(marker) == std::string::npos, !key.empty());
            reopen(key);
            ExpectData();
        }
        // The loop ended with the empty key, so no level may still report itself encrypted.
        EXPECT_FALSE(Db().IsEncrypted() || Table("t").IsEncrypted() || Field("t", kColumn).IsEncrypted());
    }
};

TEST_F(Encryption, OfTheDatabase) {
    ExpectKeyChangesToHide(
        kValue, [&](KeyPtr from, KeyPtr to) { Db().ChangeEncryption(from, to); },
        [&](Key key) { Reopen(key); });
}

TEST_F(Encryption, OfTheStructure) {
    ExpectKeyChangesToHide(
        kColumn, [&](KeyPtr from, KeyPtr to) { Db().ChangeStructureEncryption(from, to); },
        [&](Key key) { Reopen("", key); });
}

TEST_F(Encryption, OfATable) {
    ExpectKeyChangesToHide(
        kValue, [&](KeyPtr from, KeyPtr to) { Table("t").ChangeEncryption(from, to); },
        [&](Key key) {
            Reopen();
            // Opening takes no table key, so it is given afterwards. After the round that removed
            // the key there is none to give.
            if (!key.empty())
                Table("t").SetEncryption(MakeKey(key));
        });
}

TEST_F(Encryption, OfAField) {
    ExpectKeyChangesToHide(
        kValue, [&](KeyPtr from, KeyPtr to) { Field("t", kColumn).ChangeEncryptionKey(from, to); },
        [&](Key key) {
            Reopen();
            if (!key.empty())
                Field("t", kColumn).UseEncryptionKey(MakeKey(key));
        });
}

TEST_F(Encryption, AWrongOrMissingKeyWritesNothing) {
    Db().ChangeEncryption(nullptr, MakeKey("data"));
    Db().ChangeStructureEncryption(nullptr, MakeKey("structure"));
    Db().Close();
    // Taken after Close and compared with the files at the end of the test. Everything between,
    // refused or accepted, must therefore leave the bytes as they are.
    const std::string before = ReadAllFiles();

    EXPECT_EQ(ErrorOf([&] { Reopen("data", "wrong"); }), ErrorCode::kWrongStructureEncryptionKey);
    // Differs from the right key only in case, which is enough to be refused.
    EXPECT_EQ(ErrorOf([&] { Reopen("DATA", "structure"); }), kWrongKey);
    // Without the data key the open succeeds, but the table stays locked: adding, emptying and
    // unlocking with a wrong key are each refused.
    Reopen("", "structure");
    EXPECT_EQ(ErrorOf([&] { AddRow(Table("t"), {}); }), kWrongKey);
    EXPECT_EQ(ErrorOf([&] { Table("t").DeleteAllRecords(); }), kWrongKey);
    EXPECT_EQ(ErrorOf([&] { Table("t").SetEncryption(MakeKey("wrong")); }), kWrongKey);
    // Saves while the table is still locked. The comparison at the end shows that this stores
    // nothing different.
    Db().SaveToCatalogue();
    Table("t").SetEncryption(MakeKey("data"));
    ExpectData();
    Db().Close();
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole contents of the
    // files, as EXPECT_EQ would.
    EXPECT_TRUE(ReadAllFiles() == before);
}

TEST_F(Encryption, ALockedTableKeepsItsOwnKeyAndReturnsToTheDatabases) {
    Table("t").ChangeEncryption(nullptr, MakeKey("own"));
    Reopen();
    // The table is locked at this point, so the database's change has to pass over it and leave it
    // under "own".
    Db().ChangeEncryption(nullptr, MakeKey("data"));
    Reopen("data");
    // The database's key does not open the table, which shows that the change above did not reach
    // it.
    EXPECT_EQ(ErrorOf([&] { Table("t").ChangeEncryption(MakeKey("data"), nullptr); }), kWrongKey);
    Table("t").SetEncryption(MakeKey("own"));
    // A null new key gives up the table's own key. The reopening below passes only "data", so the
    // table must by then be under the database's key.
    Table("t").ChangeEncryption(MakeKey("own"), nullptr);
    Reopen("data");
    ExpectData();
}

TEST_F(Encryption, AKeyGivenToAnOpenDatabaseNeverReachesItsData) {
    Db().ChangeEncryption(nullptr, MakeKey("right"));
    Reopen();
    Db().SetEncryption(MakeKey("right"));  // The tables stay locked, and so could not follow a change.
    EXPECT_EQ(ErrorOf([&] { Db().ChangeEncryption(MakeKey("right"), MakeKey("new")); }), kWrongKey);

    Reopen("right");
    Db().SetEncryption(MakeKey("wrong"));
    EXPECT_EQ(ErrorOf([&] { Db().ChangeEncryption(MakeKey("wrong"), MakeKey("new")); }), kWrongKey);
    // Added while the database has been handed a wrong key. The record must still be written under
    // "right", since that is the key it is read with after the reopening.
    AddRow(AddTable("u", {{"s", FieldType::kString}}), {"long enough"});
    Reopen("right");
    ExpectData();
    EXPECT_EQ(ReadRow(Table("u"), 1), TestRow{"long enough"});
}

TEST_F(Encryption, AFieldsOwnKeyOutlastsThoseAboveIt) {
    Field("t", kColumn).ChangeEncryptionKey(nullptr, MakeKey("field"));
    Reopen();
    // The column is locked during this change, so it has to stay under "field" while the rest of
    // the table goes under "table".
    Table("t").ChangeEncryption(nullptr, MakeKey("table"));
    Reopen();
    Table("t").SetEncryption(MakeKey("table"));
    ASSERT_TRUE(Table("t").GoTo(1));
    // A locked column does not keep its neighbours from being read, but deleting the record would
    // touch the locked column too and is refused.
    EXPECT_EQ(Field("t", "n").GetValueAsString(), "7");
    EXPECT_EQ(ErrorOf([&] { Table("t").DeleteRecord(); }), kWrongKey);
    Db().SaveToCatalogue();

    Reopen();
    // The field gets its key before its table does, so unlocking must not depend on going from the
    // top down. The save above, made with the field locked, must not have cost it its own key.
    Field("t", kColumn).UseEncryptionKey(MakeKey("field"));
    Table("t").SetEncryption(MakeKey("table"));
    ExpectData();
}

TEST_F(Encryption, AnOwnKeyThatEqualsTheDatabasesFollowsIt) {
    Db().ChangeEncryption(nullptr, MakeKey("same"));
    // Old and new key are equal, so the table gets a key of its own that matches the database's.
    // The next change must take the table along, because the reopening passes only "new".
    Table("t").ChangeEncryption(MakeKey("same"), MakeKey("same"));
    Db().ChangeEncryption(MakeKey("same"), MakeKey("new"));
    Reopen("new");
    ExpectData();
}

TEST_F(Encryption, DefragmentingPassesOverALockedColumn) {
    Field("t", kColumn).ChangeEncryptionKey(nullptr, MakeKey("own"));
    ENX_BaseObject& later = AddTable("u", {{"v", FieldType::kVarChar}});
    for (int record = 1; record <= 900; ++record)
        AddRow(later, {std::to_string(record)});
    // Values that grow split their pages, and the new pages lie at the end of the file.
    for (RecID record = 900; later.GoTo(record); --record) {
        // Each value grows by 15 characters, so "900" goes from 3 to 18. Going from the last
        // record down, the loop ends when GoTo finds no record 0.
        Field("u", "v").SetValueFromText(std::to_string(record) + std::string(15, 'x'));
        later.UpdateRecord();
    }
    // Looks the field up at each call, because the database is reopened between the filling and
    // the first use.
    const auto disorder = [&] {
        return static_cast<KRT_PageFile&>(*Field("u", "v").GetValueFile()).GetInventory().GetDisorder();
    };
    Reopen();
    // Without disorder to begin with, the zero after defragmenting would prove nothing.
    ASSERT_NE(disorder(), 0);
    Db().DefragmentAll();
    EXPECT_EQ(disorder(), 0);
    EXPECT_EQ(ReadRow(Table("u"), 900), TestRow{"900" + std::string(15, 'x')});
    Field("t", kColumn).UseEncryptionKey(MakeKey("own"));
    ExpectData();
}

TEST_F(Encryption, CoversTheIndexOfAFormula) {
    // The formula is just the name of the other column, so the index of "m" holds a second copy of
    // the marker value that the key must cover as well.
    AddColumn(Table("t"), {"m", FieldType::kString, FieldFlag::kIndexed, 0, std::string(kColumn)});
    EXPECT_EQ(Field("t", "m").FindRangeByText(kValue, true, kValue, true).Count(), 1U);
    Db().ChangeEncryption(nullptr, MakeKey("key"));
    Reopen("key");
    EXPECT_EQ(Field("t", "m").FindRangeByText(kValue, true, kValue, true).Count(), 1U);
    Db().Close();
    EXPECT_EQ(ReadAllFiles().find(kValue), std::string::npos);
}

// The catalogue cannot keep the state of its own key change, and no open holds both keys: a process killed at
// any write of the change must leave the catalogue whole under one of the two, which every open agrees on.
TEST_F(Encryption, OfTheStructureKilledAtAnyWriteLeavesItWholeUnderOneKey) {
    constexpr Key kKey = "structure";
    // Sets the permissions of everything in the database's directory before opening, then answers
    // the error of the opening or of the reading. With `readOnly` set, an opening cannot repair or
    // alter what the failed change left.
    const auto openWith = [&](Key key, bool readOnly) {
        for (const auto& file :
             std::filesystem::directory_iterator(std::filesystem::path(Path()).parent_path()))
            std::filesystem::permissions(
                file, readOnly ? std::filesystem::perms::owner_read : std::filesystem::perms::owner_all);
        return ErrorOf([&] {
            Reopen("", key);
            ExpectData();
            EXPECT_EQ(Field("t", "n").GetName(), "n");
        });
    };
    // Has no upper bound: the loop ends at the first position that lies past the change's last
    // write, where the change succeeds.
    for (uint64_t write = 1;; ++write) {
        SCOPED_TRACE(write);
        Create();
        AddRow(AddTable("t", {{std::string(kColumn), FieldType::kVarChar, FieldFlag::kIndexed},
                              {"n", FieldType::kLong}}),
               {std::string(kValue), "7"});
        // Leaves nothing pending from the filling, so that write 1 belongs to the key change.
        Db().Flush();
        platform::FailNthWrite(write, true);
        const ErrorCode change = ErrorOf([&] { Db().ChangeStructureEncryption(nullptr, MakeKey(kKey)); });
        // Closes while writes still fail, as a killed process would write nothing more. The error
        // is of no interest here.
        ErrorOf([&] { Db().Close(); });
        platform::FailNthWrite(0);
        if (change == ErrorCode::kNoError)
            break;

        const std::string left = ReadAllFiles();
        std::vector<Key> opening;
        // Tries both keys on the same read-only files. Exactly one may open them, and neither
        // attempt may change a byte.
        for (const Key key : {Key(), kKey}) {
            const ErrorCode error = openWith(key, true);
            EXPECT_TRUE(error == ErrorCode::kNoError || error == ErrorCode::kWrongStructureEncryptionKey)
                << static_cast<int>(error);
            if (error == ErrorCode::kNoError)
                opening.push_back(key);
            Db().Close();
        }
        EXPECT_TRUE(ReadAllFiles() == left);
        ASSERT_EQ(opening.size(), 1U);
        const Key other = opening[0] == kKey ? Key() : kKey;
        // Now with writing allowed: the other key must still be refused, even before the right one
        // has had a chance to put anything in order.
        EXPECT_EQ(openWith(other, false), ErrorCode::kWrongStructureEncryptionKey);
        EXPECT_EQ(openWith(opening[0], false), ErrorCode::kNoError);
        // Opened a second time because the first writable opening may have changed the files, and
        // its result must be whole too.
        EXPECT_EQ(openWith(opening[0], false), ErrorCode::kNoError);
        Db().Close();
    }
}

// A catalogue index that could not take its copy would stay under the old key while the rest takes the new.
TEST_F(Encryption, OfTheStructureIsRefusedBeforeItStartsWhereTheIndexVolumeIsWriteProtected) {
    Db().Close();
    // Only the index file is protected, so the main file could still be written. The unchanged
    // bytes below show that the refusal comes before any such write.
    std::filesystem::permissions(Path() + ".ind", std::filesystem::perms::owner_read);
    Reopen();
    const std::string before = ReadAllFiles();
    EXPECT_EQ(ErrorOf([&] { Db().ChangeStructureEncryption(nullptr, MakeKey("structure")); }),
              ErrorCode{platform::kAccessDenied});
    EXPECT_TRUE(ReadAllFiles() == before);
    ExpectData();
    Db().Close();
    std::filesystem::permissions(Path() + ".ind", std::filesystem::perms::owner_all);
    Reopen();
    ExpectData();
    Db().ChangeStructureEncryption(nullptr, MakeKey("structure"));
    Reopen("", "structure");
    ExpectData();
}

// NameOf uses these values as positions in its list of names, so the order here and there must
// agree.
enum class KeyLevel { kDatabase, kTable, kField, kStructure };

struct Leftovers {
    KeyLevel level;
    /// Texts that no file may hold in the clear after the change.
    std::vector<std::string_view> hidden;
};

// Schema changes and deletions leave old values in freed segments and past the ends of shrunk files. No key
// change may leave them readable.
class ClearTextAfterAKeyChange : public TestDatabase, public testing::WithParamInterface<Leftovers> {
protected:
    static constexpr int kRecords = 400;
    static constexpr int kKept = 300;

    // Adding 1000 gives every record a number of four digits, so no text is the beginning of
    // another. Record 7 gives "vclear1007", and "vclear1400" matches record 400 alone.
    static std::string Text(std::string_view prefix, int record) {
        return std::string(prefix) + std::to_string(1000 + record);
    }

    // Leaves old text behind in several ways: a dropped index, a dropped column, a shortened
    // column, a dropped table and the deleted records 301 to 400. The values that stay are 10
    // characters long, so the new limit of 20 cuts none of them.
    ClearTextAfterAKeyChange() {
        ENX_BaseObject& kept =
            AddTable("keptTable", {{"vfield", FieldType::kString, FieldFlag::kIndexed, 40},
                                   {"ifield", FieldType::kVarChar, FieldFlag::kIndexed, 40},
                                   {"wfield", FieldType::kText}});
        ENX_BaseObject& gone = AddTable("goneTable", {{"gfield", FieldType::kString}});
        for (int record = 1; record <= kRecords; ++record) {
            AddRow(kept, {Text("vclear", record), Text("iclear", record), Text("wclear", record)});
            AddRow(gone, {Text("gclear", record)});
        }
        Field("keptTable", "ifield").ClearFlags(FieldFlag::kIndexed, true);
        kept.DropField(Field("keptTable", "wfield"));
        dynamic_cast<BF_STRING&>(Field("keptTable", "vfield")).SetMaxLength(20, true);
        gone.Drop();
        for (RecID record = kKept + 1; record <= kRecords; ++record) {
            EXPECT_TRUE(kept.GoTo(record));
            kept.DeleteRecord();
        }
    }

    void ChangeKey(KeyLevel level, std::string_view key) {
        switch (level) {
            case KeyLevel::kDatabase: return Db().ChangeEncryption(nullptr, MakeKey(key));
            case KeyLevel::kTable: return Table("keptTable").ChangeEncryption(nullptr, MakeKey(key));
            case KeyLevel::kField:
                return Field("keptTable", "vfield").ChangeEncryptionKey(nullptr, MakeKey(key));
            case KeyLevel::kStructure: return Db().ChangeStructureEncryption(nullptr, MakeKey(key));
        }
    }

    // The keys of the database and of the structure are needed for opening; those of a table or
    // field can be given only once it is open.
    void ReopenWith(KeyLevel level, std::string_view key) {
        Reopen(level == KeyLevel::kDatabase ? key : "", level == KeyLevel::kStructure ? key : "");
        if (level == KeyLevel::kTable)
            Table("keptTable").SetEncryption(MakeKey(key));
        if (level == KeyLevel::kField)
            Field("keptTable", "vfield").UseEncryptionKey(MakeKey(key));
    }

    /// The hidden texts that some file still holds, each with how often it is found.
    std::vector<std::string> FindReadable(const std::vector<std::string_view>& hidden) const {
        const std::string bytes = ReadAllFiles();
        std::vector<std::string> found;
        for (const std::string_view text : hidden) {
            size_t count = 0;
            // Moves on by one character after each match, so that overlapping matches count too.
            for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
                ++count;
            if (count != 0)
                found.push_back(std::string(text) + " " + std::to_string(count) + " times");
        }
        return found;
    }
};

TEST_P(ClearTextAfterAKeyChange, LeavesNoneOfItInAnyFile) {
    ChangeKey(GetParam().level, "key");
    Db().Close();
    // Compared with an empty list rather than tested for emptiness, so that a failure prints which
    // texts were found and how often.
    EXPECT_EQ(FindReadable(GetParam().hidden), std::vector<std::string>());

    ReopenWith(GetParam().level, "key");
    TestRow values;
    for (int record = 1; record <= kKept; ++record)
        values.emplace_back(Text("vclear", record));
    EXPECT_EQ(ReadColumn(Field("keptTable", "vfield")), values);
    // The row has two values, since "wfield" was dropped before the key change.
    EXPECT_EQ(ReadRow(Table("keptTable"), kKept), (TestRow{Text("vclear", kKept), Text("iclear", kKept)}));
    const std::string sought = Text("vclear", 7);
    EXPECT_EQ(Members(Field("keptTable", "vfield").FindRangeByText(sought, true, sought, true)),
              std::vector<RecID>{7});
}

// Prefixes, each covering every value of its column. This must stay above kLeftovers, which copies
// it: globals in one file are initialised in the order of their definition.
const std::vector<std::string_view> kAllValues = {"vclear", "iclear", "wclear", "gclear"};

// Where the kept records of a column stay plain, the prefix would match them, so only the text of
// a deleted record is sought. "iclear1400" belongs to record 400, past the 300 that are kept.
const Leftovers kLeftovers[] = {
    {KeyLevel::kDatabase, kAllValues},
    {KeyLevel::kTable, kAllValues},
    // The VarChar column keeps no key, and so the values of its kept records stay plain.
    {KeyLevel::kField, {"vclear", "wclear", "gclear", "iclear1400"}},
    // What is left of dropped and deleted values outside the files goes too, though no key covers them.
    {KeyLevel::kStructure,
     {"keptTable", "goneTable", "vfield", "ifield", "wfield", "gfield", "wclear", "gclear", "vclear1400",
      "iclear1400"}},
};

std::string NameOf(const testing::TestParamInfo<Leftovers>& info) {
    constexpr const char* kNames[] = {"Database", "Table", "Field", "Structure"};
    return kNames[static_cast<int>(info.param.level)];
}

// GoogleTest finds this by its name and parameter types and uses it to print the parameter. The
// index 0 is only a filler, as NameOf reads nothing but the level.
void PrintTo(const Leftovers& leftovers, std::ostream* out) {
    *out << NameOf({leftovers, 0});
}

INSTANTIATE_TEST_SUITE_P(EachLevel, ClearTextAfterAKeyChange, testing::ValuesIn(kLeftovers), NameOf);

// A key change rewrites every file of the values in turn, with no journal to fall back on.
class AKeyChange : public TestDatabase, public testing::WithParamInterface<KeyRoute> {
protected:
    static constexpr int kRows = 250;
    static constexpr Key kKey = "k";

    AKeyChange() { Fill(); }

    void Fill() {
        ENX_BaseObject& table = AddTable("t", {{"s", FieldType::kString, FieldFlag::kIndexed},
                                               {"v", FieldType::kVarChar, FieldFlag::kIndexed, 40},
                                               {"x", FieldType::kText},
                                               {"n", FieldType::kLong, FieldFlag::kIndexed}});
        for (int row = 1; row <= kRows; ++row)
            AddRow(table, Row(row));
        Db().Flush();
    }

    // Computes the row from its number, so checks need no stored copy. Row 97 is "s97", "v97", 97
    // times "x" and "97", which gives the text column a different length in every record.
    static TestRow Row(int row) {
        const std::string number = std::to_string(row);
        return {"s" + number, "v" + number, std::string(static_cast<size_t>(row), 'x'), number};
    }

    void Change(Key from, Key to) {
        switch (GetParam()) {
            case KeyRoute::kDatabase: return Db().ChangeEncryption(MakeKey(from), MakeKey(to));
            case KeyRoute::kTable: return Table("t").ChangeEncryption(MakeKey(from), MakeKey(to));
            case KeyRoute::kField: return Field("t", "s").ChangeEncryptionKey(MakeKey(from), MakeKey(to));
        }
    }

    void ReopenUnder(Key key) {
        Reopen(GetParam() == KeyRoute::kDatabase ? key : "");
        // The database's key was already used for opening, and an empty key means that there is
        // nothing to unlock.
        if (key.empty() || GetParam() == KeyRoute::kDatabase)
            return;
        if (GetParam() == KeyRoute::kTable)
            Table("t").SetEncryption(MakeKey(key));
        else
            Field("t", "s").UseEncryptionKey(MakeKey(key));
    }

    /// Whether every value reads as it was stored, and each index finds it.
    bool ReadsWhole() {
        bool whole = true;
        // The first, a middle and the last record are checked in full and through each index.
        // Column "x" has no index and is only compared as part of the row.
        for (const int row : {1, 97, kRows}) {
            whole = whole && ReadRow(Table("t"), static_cast<RecID>(row)) == Row(row);
            for (const auto& [column, value] :
                 {std::pair{"s", Row(row)[0]}, {"v", Row(row)[1]}, {"n", Row(row)[3]}})
                whole = whole && Members(Field("t", column).FindRangeByText(*value, true, *value, true)) ==
                                     std::vector<RecID>{static_cast<RecID>(row)};
        }
        // Reads the whole of "s", the column that every route covers, to catch damage in records
        // between the three samples.
        TestRow column;
        for (int row = 1; row <= kRows; ++row)
            column.push_back(Row(row)[0]);
        return whole && ReadColumn(Field("t", "s")) == column;
    }

    bool ReadsWholeUnder(Key key) {
        bool whole = false;
        // `whole` stays false if the opening or the reading fails, so an error and a wrong value
        // both answer false.
        return ErrorOf([&] {
                   ReopenUnder(key);
                   whole = ReadsWhole();
               }) == ErrorCode::kNoError &&
               whole;
    }

    /// Fails each write of the change in turn and all after it, ends the failure, checks, and answers how
    /// many positions failed the change.
    template <class Check>
    int WalkFailures(Check&& check) {
        int failures = 0;
        // Stops at the first failed expectation, or when the change succeeds because the failing
        // write lies past its end. If the change fails at positions 1 to 5 and succeeds at 6, the
        // answer is 5.
        for (uint64_t write = 1; !HasFailure(); ++write) {
            SCOPED_TRACE(write);
            // Each position needs a fresh, unencrypted database, since the previous round left one
            // that is partly or wholly changed.
            Create();
            Fill();
            platform::FailNthWrite(write, true);
            const ErrorCode error = ErrorOf([&] { Change("", kKey); });
            platform::FailNthWrite(0);
            if (error == ErrorCode::kNoError)
                return failures;
            ++failures;
            check();
        }
        return failures;
    }
};

TEST_P(AKeyChange, ThatCannotBePutBackIsFinishedByTheNext) {
    // Requires at least one failed change, as otherwise the checks inside would never have run.
    EXPECT_GT(WalkFailures([&] {
                  // Unless the first run got as far as the catalogue, which then knows the new key.
                  const ErrorCode again = ErrorOf([&] { Change("", kKey); });
                  EXPECT_TRUE(again == ErrorCode::kNoError || again == kWrongKey) << static_cast<int>(again);
                  EXPECT_TRUE(ReadsWhole());
                  // Holds for either outcome of the second attempt: finished now or refused
                  // because the new key was already in force, the data must open under the new
                  // key.
                  EXPECT_TRUE(ReadsWholeUnder(kKey));
              }),
              0);
}

TEST_P(AKeyChange, IsRefusedBeforeItStartsWhereAFileIsWriteProtected) {
    const ErrorCode denied{platform::kAccessDenied};
    Db().Close();
    std::filesystem::permissions(Path() + ".ind", std::filesystem::perms::owner_read);
    Reopen();
    EXPECT_EQ(ErrorOf([&] { Change("", kKey); }), denied);
    EXPECT_TRUE(ReadsWhole());
    Db().Close();
    std::filesystem::permissions(Path() + ".ind", std::filesystem::perms::owner_all);
    Reopen();
    EXPECT_TRUE(ReadsWhole());

    // The rest of a read-only database returns quietly, but a key change would leave its values readable.
    ReopenReadOnly();
    EXPECT_EQ(ErrorOf([&] { Change("", kKey); }), denied);
    // The structure's change does not depend on the route, so one of the routes is enough to check
    // it.
    if (GetParam() == KeyRoute::kDatabase) {
        EXPECT_EQ(ErrorOf([&] { Db().ChangeStructureEncryption(nullptr, MakeKey(kKey)); }), denied);
    }
    // Must report success without taking effect: ReadsWhole below still searches the index of "n".
    EXPECT_EQ(ErrorOf([&] { Field("t", "n").ClearFlags(FieldFlag::kIndexed, true); }), ErrorCode::kNoError);
    EXPECT_TRUE(ReadsWhole());
}

INSTANTIATE_TEST_SUITE_P(EachRoute, AKeyChange, EveryKeyRoute(), KeyRouteName);

}  // namespace
}  // namespace quenlo
