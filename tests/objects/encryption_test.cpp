#include <functional>

#include "core/pages/page_file.h"
#include "support/test_database.h"

namespace quenlo {
namespace {

using Key = std::string_view;

constexpr std::string_view kValue = "marker-value";
constexpr std::string_view kColumn = "marker_name";
constexpr ErrorCode kWrongKey = ErrorCode::kWrongEncryptionKey;

class Encryption : public TestDatabase {
protected:
    Encryption() {
        AddRow(AddTable("t", {{std::string(kColumn), FieldType::kVarChar, FieldFlag::kIndexed},
                              {"n", FieldType::kLong}}),
               {std::string(kValue), "7"});
    }

    void ExpectData() {
        EXPECT_EQ(ReadRow(Table("t"), 1), (TestRow{std::string(kValue), "7"}));
        EXPECT_EQ(Field("t", kColumn).FindRangeByText(kValue, true, kValue, true).Count(), 1U);
    }

    void ExpectKeyChangesToHide(std::string_view marker, const std::function<void(KeyPtr, KeyPtr)>& change,
                                const std::function<void(Key)>& reopen) {
        Key old;
        for (const Key key : {"k1", "k2", ""}) {
            SCOPED_TRACE(key);
            change(MakeKey(std::exchange(old, key)), MakeKey(key));
            ExpectData();
            Db().Close();
            EXPECT_EQ(ReadAllFiles().find(marker) == std::string::npos, !key.empty());
            reopen(key);
            ExpectData();
        }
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
    const std::string before = ReadAllFiles();

    EXPECT_EQ(ErrorOf([&] { Reopen("data", "wrong"); }), ErrorCode::kWrongStructureEncryptionKey);
    EXPECT_EQ(ErrorOf([&] { Reopen("DATA", "structure"); }), kWrongKey);
    Reopen("", "structure");
    EXPECT_EQ(ErrorOf([&] { AddRow(Table("t"), {}); }), kWrongKey);
    EXPECT_EQ(ErrorOf([&] { Table("t").DeleteAllRecords(); }), kWrongKey);
    EXPECT_EQ(ErrorOf([&] { Table("t").SetEncryption(MakeKey("wrong")); }), kWrongKey);
    Db().SaveToCatalogue();
    Table("t").SetEncryption(MakeKey("data"));
    ExpectData();
    Db().Close();
    EXPECT_TRUE(ReadAllFiles() == before);
}

TEST_F(Encryption, ALockedTableKeepsItsOwnKeyAndReturnsToTheDatabases) {
    Table("t").ChangeEncryption(nullptr, MakeKey("own"));
    Reopen();
    Db().ChangeEncryption(nullptr, MakeKey("data"));
    Reopen("data");
    EXPECT_EQ(ErrorOf([&] { Table("t").ChangeEncryption(MakeKey("data"), nullptr); }), kWrongKey);
    Table("t").SetEncryption(MakeKey("own"));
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
    AddRow(AddTable("u", {{"s", FieldType::kString}}), {"long enough"});
    Reopen("right");
    ExpectData();
    EXPECT_EQ(ReadRow(Table("u"), 1), TestRow{"long enough"});
}

TEST_F(Encryption, AFieldsOwnKeyOutlastsThoseAboveIt) {
    Field("t", kColumn).ChangeEncryptionKey(nullptr, MakeKey("field"));
    Reopen();
    Table("t").ChangeEncryption(nullptr, MakeKey("table"));
    Reopen();
    Table("t").SetEncryption(MakeKey("table"));
    ASSERT_TRUE(Table("t").GoTo(1));
    EXPECT_EQ(Field("t", "n").GetValueAsString(), "7");
    EXPECT_EQ(ErrorOf([&] { Table("t").DeleteRecord(); }), kWrongKey);
    Db().SaveToCatalogue();

    Reopen();
    Field("t", kColumn).UseEncryptionKey(MakeKey("field"));
    Table("t").SetEncryption(MakeKey("table"));
    ExpectData();
}

TEST_F(Encryption, AnOwnKeyThatEqualsTheDatabasesFollowsIt) {
    Db().ChangeEncryption(nullptr, MakeKey("same"));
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
        Field("u", "v").SetValueFromText(std::to_string(record) + std::string(15, 'x'));
        later.UpdateRecord();
    }
    const auto disorder = [&] {
        return static_cast<KRT_PageFile&>(*Field("u", "v").GetValueFile()).GetInventory().GetDisorder();
    };
    Reopen();
    ASSERT_NE(disorder(), 0);
    Db().DefragmentAll();
    EXPECT_EQ(disorder(), 0);
    EXPECT_EQ(ReadRow(Table("u"), 900), TestRow{"900" + std::string(15, 'x')});
    Field("t", kColumn).UseEncryptionKey(MakeKey("own"));
    ExpectData();
}

TEST_F(Encryption, CoversTheIndexOfAFormula) {
    AddColumn(Table("t"), {"m", FieldType::kString, FieldFlag::kIndexed, 0, std::string(kColumn)});
    EXPECT_EQ(Field("t", "m").FindRangeByText(kValue, true, kValue, true).Count(), 1U);
    Db().ChangeEncryption(nullptr, MakeKey("key"));
    Reopen("key");
    EXPECT_EQ(Field("t", "m").FindRangeByText(kValue, true, kValue, true).Count(), 1U);
    Db().Close();
    EXPECT_EQ(ReadAllFiles().find(kValue), std::string::npos);
}

}  // namespace
}  // namespace quenlo
