/*
 * Follows an index through the life of its file: built when it is missing, kept or rebuilt when
 * the database is reopened, and moved aside when its volume is read-only. Most tests change
 * records through the table and compare AllRecords(), the record numbers in order of their keys,
 * with a short list. Where a kept file must be told from a rebuilt one, the test leaves a trace
 * that no build would make, compares the stored bytes or counts the writes. The last tests cover
 * lookups by sets of keys and the ranks that an index gives to a sort map.
 */
#include <algorithm>

#include "core/base/scope_guard.h"
#include "platform/file.h"
#include "tables/index/allocation_meter.h"
#include "tables/index/index_fixture.h"
#include "tables/index/sort_map.h"

namespace quenlo {
namespace {

class SecondaryIndex : public IndexFixture {
protected:
    /// An index of pairs of record numbers, as a relation keeps them.
    std::unique_ptr<KRT_SecondaryIndex> MakePairIndex() {
        return std::make_unique<KRT_SXUnique>(mDataBase.GetIndexVolume(false), 12, Field());
    }

    // The permission is changed while the volume is closed and stays changed. A test that wants to
    // write to the volume again must restore it.
    void ReopenWithReadOnlyIndexVolume() {
        Close();
        std::filesystem::permissions(IndexPath(), std::filesystem::perms::owner_read);
        Reopen();
    }
};

TEST_F(SecondaryIndex, AMissingFileIsBuiltByItsNextUse) {
    Create({FieldType::kLong, FieldFlag::kUnique | FieldFlag::kNullable});
    EXPECT_EQ(Index().GetLength(), 3072U);
    AddLongs(1, 3);

    Index().Delete();
    // Deletes record 3, whose number the next added record gets again. The change alone does not
    // bring the index file back.
    mTable->DeleteRecord(true);
    EXPECT_FALSE(Index().Exists());
    // The build meets the new record, which must not be entered a second time.
    for (const auto& value : {std::optional(NumberKey(0)), std::optional<std::string>()}) {
        Index().Delete();
        SetValue(value);
        mTable->AddRecord(false);
        EXPECT_TRUE(Index().Exists());
        EXPECT_TRUE(Index().IsConsistent());
        // The first pass adds the value 0 as record 3, which comes first. The second adds a null,
        // which is counted but has no place in the order.
        EXPECT_EQ(AllRecords(), (Records{3, 1, 2}));
    }
}

// The pages of a large index go back in several writes, and the count only after them: the next open finds
// the count that the table has and keeps the index.
TEST_F(SecondaryIndex, AnIndexStoredInSeveralWritesIsKeptByTheNextOpen) {
    KRT_FreeCaches();
    KRT_InitCaches(32 << 20);
    Create({FieldType::kLong});
    constexpr int32_t kRecords = 40000;
    AddLongs(1, kRecords);
    Index().WriteBack();
    Reopen();
    // Taken after the reopening, so only writes caused by the query count. A rebuild would show up
    // here.
    const platform::FileCounts before = platform::GetFileCounts();
    EXPECT_EQ(Index().GetEntryCount(), uint32_t{kRecords});
    EXPECT_EQ(platform::GetFileCounts().writes, before.writes);
}

TEST_F(SecondaryIndex, ABuildLeavesThePendingEditAlone) {
    Create({FieldType::kLong, FieldFlag::kNullable});
    AddLongs(1, 2);
    Add(std::nullopt);
    mTable->GoTo(1);
    // Changes the value in the field only, and nothing is stored until UpdateRecord().
    Field().Set<int32_t>(9);
    Index().Rebuild();
    // The build reads the stored 1 of record 1, not the pending 9. The order after the update then
    // shows that the 9 has survived the build's walk through the table.
    EXPECT_EQ(AllRecords(), (Records{1, 2}));
    mTable->UpdateRecord(false);
    EXPECT_EQ(AllRecords(), (Records{2, 1}));
}

TEST_F(SecondaryIndex, AFailedBuildLeavesNoFile) {
    Create({FieldType::kLong, FieldFlag::kUnique});
    Add(NumberKey(1));
    // The field still holds 1, and `false` leaves out the table's test for equal values, so two
    // records now share a unique key.
    mTable->AddRecord(false);
    // Each query tries to build the index again, and no failed attempt may leave a partial file
    // that the next one would take for an index.
    for (int attempt = 0; attempt < 4; ++attempt) {
        EXPECT_EQ(ErrorOf([&] { AllRecords(); }), ErrorCode::kFieldIsUnique);
        EXPECT_FALSE(Index().Exists());
    }
    // Without the second record the values are unique again, and the next query can build the
    // index.
    mTable->DeleteRecord(true);
    EXPECT_EQ(AllRecords(), (Records{1}));
}

TEST_F(SecondaryIndex, EqualLengthsDoNotMakeBinaryValuesEqual) {
    Create({FieldType::kFixedBinary, FieldFlag::kUnique});
    Add(StringKey("zz"));
    Add(StringKey("aa"));
    Index().Rebuild();
    EXPECT_EQ(AllRecords(), (Records{2, 1}));
}

TEST_F(SecondaryIndex, NoValueOfAnEncryptedColumnShowsInTheVolume) {
    for (const char* key : {"", "secret"}) {
        Create({.type = FieldType::kVarChar, .key = key});
        for (int i = 0; i < 600; ++i) {
            // 7919 and 600 have no common factor, so each number below 600 comes up once and out
            // of order: 0, 119, 238 and so on.
            Add(StringKey("confidential" + std::to_string(i * 7919 % 600)));
            // The first 201 entries come from a build and the rest from single insertions, so both
            // ways of writing pages are covered.
            if (i == 200)
                Index().Rebuild();
        }
        Index().Defragment();
        EXPECT_EQ(Index().GetInventory().GetDisorder(), 0);
        Close();
        // The column without a key must show the text, which proves that the search would find it
        // in the encrypted case.
        EXPECT_EQ(ReadWholeFile(IndexPath()).find("confidential") == std::string::npos, *key != '\0');
    }
}

TEST_F(SecondaryIndex, VarCharValuesSurviveDefragmentation) {
    const auto textOf = [](RecID record, size_t padding) {
        return std::to_string(record) + std::string(padding, 'x');
    };
    for (const Column& column :
         {Column{FieldType::kVarChar}, {FieldType::kVarChar, 0, ByteOrder::kBigEndian, "secret"}}) {
        Create(column);
        for (RecID record = 1; record <= 900; ++record)
            Add(StringKey(textOf(record, 0)));
        // Values that grow split their pages, and the new pages lie at the end of the file.
        for (RecID record = 900; mTable->GoTo(record); --record) {
            SetValue(StringKey(textOf(record, 15)));
            mTable->UpdateRecord(false);
        }
        const auto disorder = [&] {
            return static_cast<KRT_PageFile&>(*Field().GetValueFile()).GetInventory().GetDisorder();
        };
        // Without disorder at this point, the compaction would have nothing to do and the test
        // would show nothing.
        ASSERT_NE(disorder(), 0);
        Field().CompactIndex();
        EXPECT_EQ(disorder(), 0);

        // The first pass reads the values right after the compaction, the second what a reopened
        // database finds in the file.
        for (int pass = 0; pass < 2; ++pass) {
            for (RecID record = 1; mTable->GoTo(record); ++record)
                ASSERT_EQ(Field().GetValueAsString(), textOf(record, 15));
            EXPECT_EQ(AllRecords().size(), 900U);
            Reopen();
        }
    }
}

TEST_F(SecondaryIndex, AUniqueByteReliesOnItsTablesTest) {
    Create({FieldType::kByte, FieldFlag::kUnique});
    Add("\7");
    EXPECT_EQ(ErrorOf([&] { Add("\7"); }), ErrorCode::kFieldIsUnique);
    // Leaves out the table's test. The index of a one-byte column does not look for equal keys
    // itself, so the rebuild takes both records, whereas one of longer keys fails.
    mTable->AddRecord(false);
    Index().Rebuild();
    EXPECT_EQ(AllRecords(), (Records{1, 2}));
}

/// A table object that is enciphered, and may not have its key yet.
struct KeyHolder final : FieldOwner {
    const std::string& GetName() const override { return name; }
    RecID GetCatalogueItem() const override { return 0; }
    KRT_BaseField* FindField(std::string_view /*name*/) const override { return nullptr; }
    CipherPair GetCiphers() const override { return ciphers; }
    std::string GetKeyExample() const override { return {}; }
    // Follows from the ciphers, so assigning them is all that unlocks the owner.
    bool IsLocked() const override { return !ciphers.encryptor; }
    std::vector<KRT_BaseField*> FindDependentMethods(const KRT_BaseField&) const override { return {}; }
    void RecompileMethods() override {}

    std::string name;
    CipherPair ciphers;
};

TEST_F(SecondaryIndex, WaitsForTheKeyOfALockedColumn) {
    Create({.key = "secret"});
    AddLongs(1, 2);
    // An entry that no build would make shows that the file survives.
    Index().RemoveKey(NumberKey(2).data(), 2);
    Index().InsertKey(NumberKey(0).data(), 2);

    KeyHolder owner;
    Field().SetOwner(&owner);
    // Takes the cipher from the field. Queries and rebuilds must then fail before they touch the
    // file, which would otherwise be lost.
    Field().SetCipher({});
    EXPECT_EQ(ErrorOf([&] { AllRecords(); }), ErrorCode::kWrongEncryptionKey);
    EXPECT_EQ(ErrorOf([&] { Index().Rebuild(); }), ErrorCode::kWrongEncryptionKey);

    owner.ciphers = MakeCipherPair(MakeKey("secret"));
    Field().InheritEncryption();
    EXPECT_EQ(AllRecords(), (Records{2, 1}));
    // The owner is a local object and dies before the table, which must not keep a pointer to it.
    Field().SetOwner(nullptr);
}

TEST_F(SecondaryIndex, ChangesToAReadOnlyVolumeGoToTheTemporaryOne) {
    Create({FieldType::kLong});
    AddLongs(1, 3);
    const RecID keys[] = {1, 2};
    MakePairIndex()->InsertKey(&keys[0], 10);
    ReopenWithReadOnlyIndexVolume();
    const std::string stored = ReadWholeFile(IndexPath());

    EXPECT_EQ(AllRecords(), (Records{1, 2, 3}));
    EXPECT_TRUE(Index().IsVolumeReadOnly());
    Add(NumberKey(0));
    EXPECT_EQ(AllRecords(), (Records{4, 1, 2, 3}));
    {
        const auto pairs = MakePairIndex();
        pairs->InsertKey(&keys[1], 20);
        // Record 10 was stored before the volume became read-only. It must be carried over to the
        // temporary volume, as no table could supply it again.
        EXPECT_EQ(ToRecords(pairs->GetFirstRecords(9)), (Records{10, 20}));
    }

    Reopen();  // The stored index is stale now.
    EXPECT_EQ(AllRecords(), (Records{4, 1, 2, 3}));
    // This column takes no nulls, so its lowest value has rank 1.
    EXPECT_EQ(Field().GetSortMap(true)->Read(4), 1U);
    Close();
    EXPECT_EQ(ReadWholeFile(IndexPath()), stored);
}

// An update changes a key in place and leaves the entry count as it was, so the count cannot tell a stale
// index. Wherever a crash stops the write-back, the reopen, read-only or not, must find each record under
// the value that it reads.
TEST_F(SecondaryIndex, AnUpdateCutShortByACrashLeavesNoStaleIndex) {
    for (const char* key : {"", "secret"}) {
        // Lets a later write fail in each pass, until the flush gets through without an error and
        // every point of failure has been tried.
        for (uint64_t write = 1;; ++write) {
            Create({.type = FieldType::kLong, .key = key});
            AddLongs(1, 3);
            // Stores a complete index first, so that only the writes of the update can fail.
            Reopen();
            mTable->GoTo(2);
            Field().Set<int32_t>(9);
            mTable->UpdateRecord(false);
            platform::FailNthWrite(write, true);
            const ErrorCode error = ErrorOf([&] { mDataBase.Flush(); });
            IgnoreFailure([&] { Close(); });
            // Ends the failures before the reopening, which must be able to write again.
            platform::FailNthWrite(0);

            // Takes the expected order from the values in the table, not from the index. Depending
            // on where the writes stopped, record 2 has 2 or 9, so the order is 1, 2, 3 or 1, 3,
            // 2.
            const auto expectRecordsByValue = [&](const char* open) {
                Records byValue = {1, 2, 3};
                std::vector<int32_t> values;
                for (const RecID record : byValue) {
                    mTable->GoTo(record);
                    values.push_back(Field().Get<int32_t>());
                }
                std::stable_sort(byValue.begin(), byValue.end(),
                                 [&](RecID a, RecID b) { return values[a - 1] < values[b - 1]; });
                EXPECT_EQ(AllRecords(), byValue) << key << ", " << open << " after write " << write;
            };
            // The read-only opening comes first, since a writable one may replace the stale index
            // that it is meant to meet.
            ReopenWithReadOnlyIndexVolume();
            const std::string stored = ReadWholeFile(IndexPath());
            expectRecordsByValue("read-only");
            Close();
            EXPECT_EQ(ReadWholeFile(IndexPath()), stored) << key << " after write " << write;
            std::filesystem::permissions(IndexPath(), std::filesystem::perms::owner_all);
            Reopen();
            expectRecordsByValue("writable");
            if (error == ErrorCode::kNoError)
                break;
        }
    }
}

TEST_F(SecondaryIndex, TheIndexOfARelationIsNeverBuiltFromTheTable) {
    Create({FieldType::kLong});
    AddLongs(1, 3);
    const RecID keys[] = {1, 2};
    MakePairIndex()->InsertKey(&keys[0], 50);
    Reopen();

    auto pairs = MakePairIndex();
    pairs->InsertKey(&keys[1], 40);
    // FindRange() orders by record, so 40 comes first although its key is the higher one. Record
    // 50 shows that the file outlived the reopening.
    EXPECT_EQ(ToRecords(pairs->FindRange(true, nullptr, nullptr, true, 60)), (Records{40, 50}));

    {
        const KRT_StFileOpen open(*pairs);
        // Spoils the header. The index of a column would be rebuilt, but this one must report an
        // error and keep its file.
        pairs->WriteNumber<uint16_t>(0, 0);
    }
    // The old object goes first, so that the new one has to read the header from the file.
    pairs.reset();
    pairs = MakePairIndex();
    EXPECT_EQ(ErrorOf([&] { pairs->FindKey(&keys[0], nullptr); }), ErrorCode::kIndexCorrupted);
    EXPECT_TRUE(pairs->Exists());
}

TEST_F(SecondaryIndex, FindsRecordsByASetOfKeys) {
    Create({.type = FieldType::kULong, .order = ByteOrder::kBigEndian});
    KRT_ArraySet keys;
    EXPECT_FALSE(Index().FindByKeySet(keys));
    EXPECT_TRUE(Index().FindByKeyBitSet(KRT_BitSet(9)).IsEmpty());

    AddLongs(1, 1000);
    Add(NumberKey(2));
    Index().Delete();
    // With records in the table, an empty set of keys gives an empty result, whereas the empty
    // index above gave none at all.
    EXPECT_EQ(Index().FindByKeySet(keys)->Count(), 0U);
    for (RecID key : {900, 2, 5000, 2})
        keys.Append(key);
    // The result follows the order of the keys. Key 2 is asked for twice but its records 2 and
    // 1001 appear once, and 5000 has no record.
    EXPECT_EQ(ToRecords(*Index().FindByKeySet(keys)), (Records{2, 1001, 900}));

    KRT_BitSet bits(6000, keys);
    // A bit set has no order of keys, so the same records come back by number.
    EXPECT_EQ(ToRecords(Index().FindByKeyBitSet(bits)), (Records{2, 900, 1001}));
    bits.SetRange(2000, 3000);  // So many that a scan is cheaper.
    EXPECT_EQ(ToRecords(Index().FindByKeyBitSet(bits)), (Records{2, 900, 1001}));

    EXPECT_EQ(ToRecords(Index().GetFirstRecords(4)), (Records{1, 2, 1001, 3}));
    EXPECT_EQ(ToRecords(Index().GetLastRecords(2)), (Records{1000, 999}));
    EXPECT_EQ(Index().GetFirstRecord(), 1U);
    EXPECT_EQ(Index().GetLastRecord(), 1000U);
}

TEST_F(SecondaryIndex, FillsAndComposesSortMaps) {
    Create({.type = FieldType::kULong, .order = ByteOrder::kBigEndian});
    for (int32_t value : {3, 1, 3})
        Add(NumberKey(value));

    KRT_DataFile& volume = mDataBase.GetIndexVolume(false);
    KRT_SM map(volume, Field(), 4);
    Index().BuildSortMap(map, 1);
    KRT_EmbededFile file(volume, 7, MakeKindWord(FileKind::kSortMap, 1));
    // The string has the full length of the file, so the comparison below also fails if more than
    // four ranks are stored.
    std::string bytes(file.GetLength(), '\0');
    file.Open();
    file.ReadFrom(0, bytes.data(), 16);
    file.Close();
    // The values 3, 1 and 3 give the records 1 to 3 the ranks 2, 1 and 2, as 32-bit numbers in the
    // byte order of the volume. The first item belongs to no record.
    EXPECT_EQ(bytes, std::string("\0\0\0\1\0\0\0\2\0\0\0\1\0\0\0\2", 16));

    KRT_SM target(4);
    KRT_SM composed(4);
    target.Write(1, 10);
    target.Write(3, 30);
    Index().ComposeMap(target, composed);
    // Each record gets what the target has at the record's key: 30 for key 3 and 10 for key 1.
    EXPECT_EQ(Records(composed.Ranks().begin(), composed.Ranks().end()), (Records{0, 30, 10, 30}));

    // Has room for the numbers 0 to 2 only, so record 3 does not fit.
    KRT_SM tooShort(3);
    EXPECT_EQ(ErrorOf([&] { Index().BuildSortMap(tooShort, 1); }), ErrorCode::kIndexCorrupted);
}

// Values that share a key of their first 255 characters are told apart a piece at a time, so that ranking
// them takes less memory than one of them, however many there are.
TEST_F(SecondaryIndex, RanksLongValuesWithoutHoldingThemWhole) {
    Create({FieldType::kText});
    const std::string middle(300'000, 'x');
    const std::string ends = "dbface";
    for (const char end : ends) {
        // The 300 leading letters exceed the 255 characters of a key, so all six records have
        // equal keys and only the last character tells them apart.
        Field().SetValueFromText(std::string(300, 'f') + middle + end);
        mTable->AddRecord(true);
    }
    KRT_SM map(mDataBase.GetIndexVolume(false), Field(), 7);
    // Starts after the values are stored, so that only the ranking is measured.
    const AllocationMeter meter;
    Index().BuildSortMap(map, 1);
    EXPECT_LT(meter.GetPeak(), middle.size());
    // The endings d, b, f, a, c and e rank as 4, 2, 6, 1, 3 and 5.
    EXPECT_EQ(Records(map.Ranks().begin() + 1, map.Ranks().end()), (Records{4, 2, 6, 1, 3, 5}));
}

}  // namespace
}  // namespace quenlo
