#include <functional>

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

}  // namespace
}  // namespace quenlo
