// What the pages look like in the file: where they split, merge and form runs, and what damage does.

#include <random>

#include "core/base/scope_guard.h"
#include "platform/system.h"
#include "tables/index/allocation_meter.h"
#include "tables/index/counted_page.h"
#include "tables/index/field_sorter.h"
#include "tables/index/index_fixture.h"

namespace quenlo {
namespace {

using Counts = std::vector<uint32_t>;
using namespace std::string_literals;

// The tests change keys directly or through the table and then look at the stored layout. Pages
// are named by their logical number, which starts at 1 and follows the order of the keys, while
// OffsetOf() finds where such a page lies in the file.
class IndexPages : public IndexFixture {
protected:
    // These two change the index behind the table's back.
    void Insert(const std::string& key, RecID record) { Index().InsertKey(key.data(), record); }
    void Remove(const std::string& key, RecID record) { Index().RemoveKey(key.data(), record); }

    // Asking for the count makes the first use of the index happen while the table is empty,
    // before a test inserts keys that the table does not have.
    void Create(const Column& column) {
        IndexFixture::Create(column);
        Index().GetEntryCount();
    }

    uint64_t OffsetOf(uint32_t page) {
        return Index().GetPageOffset(Index().GetInventory().GetPhysicalPage(page));
    }

    std::string BytesAt(uint64_t offset, uint32_t length) {
        const KRT_StFileOpen open(Index());
        std::string bytes(length, '\0');
        Index().ReadFrom(offset, bytes.data(), length);
        return bytes;
    }

    /// The u16 at `offset` of every page of a little-endian index.
    Counts Words(uint32_t offset) {
        Counts words;
        for (uint32_t page = 1; page <= Index().GetLogicalPageCount(); ++page)
            words.push_back(
                Load<uint16_t>(BytesAt(OffsetOf(page) + offset, 2).data(), ByteOrder::kLittleEndian));
        return words;
    }
    // Unique pages have a 32-bit count here, whose low half comes first in a little-endian file,
    // so one reader serves all kinds of pages.
    Counts Entries() { return Words(0); }
    // Only counted pages have their number of records at this place. It exceeds the number of
    // entries when a key has several records.
    Counts CountedRecords() { return Words(2); }

    /// A letter for each page: S starts a run, m is another member.
    std::string Runs() {
        std::string runs;
        const KRT_InventoryPage& inventory = Index().GetInventory();
        for (uint32_t page = 1; page <= inventory.GetCount(); ++page)
            runs += inventory.IsRunStart(page) ? 'S' : inventory.IsRunMember(page) ? 'm' : '-';
        return runs;
    }
};

// An entry takes 8 bytes, a key and a record number, after a head of 4 bytes. A page of 1024 bytes
// thus holds 127, with 4 bytes left over.
TEST_F(IndexPages, UniquePagesSplitAndMerge) {
    Create({FieldType::kLong, FieldFlag::kUnique});
    for (int32_t key = 1; key <= 127; ++key)
        Insert(NumberKey(key), 1);
    // The full page is split before the equal key is found, so the refused insertion still leaves
    // two pages of 63 and 64 entries.
    EXPECT_EQ(ErrorOf([&] { Insert(NumberKey(127), 1); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(Entries(), (Counts{63, 64}));
    EXPECT_EQ(ErrorOf([&] { Remove(NumberKey(500), 1); }), ErrorCode::kIndexCorrupted);
    EXPECT_EQ(Index().GetEntryCount(), 127U);

    // 25 entries leave 820 bytes free, which is just over four fifths.
    for (int32_t key = 127; key > 89; --key)
        Remove(NumberKey(key), 99);
    // Keys 64 to 89 are left in the second page. The record number 99 is not the one inserted, as
    // a unique index removes by key alone.
    EXPECT_EQ(Entries(), (Counts{63, 26}));
    // Leaves 25 entries, which join the 63 of the page before: 88.
    Remove(NumberKey(89), 99);
    EXPECT_EQ(Entries(), (Counts{88}));

    // The page before takes them once it has two fifths free: with 76 entries, not with 77.
    for (int32_t key = 89; key <= 128; ++key)
        Insert(NumberKey(key), 1);
    // A key beyond the last one opens a new page instead of halving the full one, so ascending
    // keys leave full pages behind.
    EXPECT_EQ(Entries(), (Counts{127, 1}));
    Insert(NumberKey(129), 1);
    Insert(NumberKey(130), 1);
    for (int32_t key = 1; key <= 50; ++key)
        Remove(NumberKey(key), 1);
    Remove(NumberKey(130), 1);
    // 77 entries leave 1020 - 616 = 404 bytes free, less than two fifths of 1024 (409.6), so the
    // two pages stay apart.
    EXPECT_EQ(Entries(), (Counts{77, 2}));
    // 76 entries leave 412 bytes free, which is enough: once 129 has gone too, the single entry
    // left in the second page moves over, and 76 + 1 is 77.
    Remove(NumberKey(51), 1);
    Remove(NumberKey(129), 1);
    EXPECT_EQ(Entries(), (Counts{77}));
}

// Pages of one-byte keys hold only record numbers, 254 in a page: (1024 - 8) / 4. The first page
// of a bucket has the total of the whole bucket at offset 4, and the pages after it have 0 there.
TEST_F(IndexPages, AdressedPagesKeepTheBucketTotal) {
    Create({FieldType::kByte});
    for (RecID record = 2; record <= 301; ++record)
        Insert("\7", record);
    // The record is already there, so this must change neither the pages nor the total.
    Insert("\7", 300);
    EXPECT_EQ(Entries(), (Counts{254, 46}));
    EXPECT_EQ(Words(4), (Counts{300, 0}));
    Insert("\7", 1);
    EXPECT_EQ(Entries(), (Counts{128, 127, 46}));
    EXPECT_EQ(ErrorOf([&] { Remove("\7", 999); }), ErrorCode::kIndexCorrupted);
    // These records are the whole first page. When it goes, the next page has to take over the
    // total: 127 + 46 = 173.
    for (RecID record = 1; record <= 128; ++record)
        Remove("\7", record);
    EXPECT_EQ(Words(4), (Counts{173, 0}));
}

// A key and its record count take 8 bytes and each record 4, so a page with a single key holds
// (1020 - 8) / 4 = 253 records. A key with more gets a run of pages that it shares with no other
// key.
TEST_F(IndexPages, RunsGrowAndEnd) {
    Create({FieldType::kLong});
    for (RecID record = 1; record <= 600; ++record)
        Insert(NumberKey(5), record);
    EXPECT_EQ(CountedRecords(), (Counts{253, 253, 94}));
    for (RecID record = 1; record <= 254; ++record)
        Insert(NumberKey(7), record);
    for (int32_t key : {4, 6, 8})
        Insert(NumberKey(key), 1);
    // In order of the keys: 4 alone, three pages of 5, 6 alone, two pages of 7, and 8 alone.
    EXPECT_EQ(Runs(), "-Smm-Sm-");

    // Takes the only record of key 6, and its page goes with it. The removal after it finds no
    // such key and must leave the neighbouring run untouched.
    Remove(NumberKey(6), 1);
    Remove(NumberKey(6), 600);  // The run before has this record, under another key.
    EXPECT_EQ(CountedRecords(), (Counts{1, 253, 253, 94, 253, 1, 1}));
    EXPECT_EQ(ErrorOf([&] { Remove(NumberKey(5), 601); }), ErrorCode::kIndexCorrupted);

    // Empties the first page of the run, so the next one becomes its start. That page is full, and
    // inserting record 1 splits it into 128 and 126.
    for (RecID record = 1; record <= 253; ++record)
        Remove(NumberKey(5), record);
    Insert(NumberKey(5), 1);
    EXPECT_EQ(Runs(), "-SmmSm-");
    EXPECT_EQ(CountedRecords(), (Counts{1, 128, 126, 94, 253, 1, 1}));
    // Only one page of key 7 is left, which then is an ordinary page and no longer a run.
    Remove(NumberKey(7), 254);
    EXPECT_EQ(Runs(), "-Smm--");
}

TEST_F(IndexPages, AGapInARunFilledFromAboveTakesFewPages) {
    Create({FieldType::kLong});
    for (RecID record = 1; record <= 253; ++record)
        Insert(NumberKey(5), record);
    for (RecID record = 2000; record >= 1000; --record)
        Insert(NumberKey(5), record);
    // The 1254 records fill five pages, or ten that are half full. Opening a page for each record
    // that falls into the gap would take hundreds.
    EXPECT_LE(Runs().size(), 10U);
}

// With one record per key an entry takes 12 bytes, so 85 fit in the 1020 bytes after the head.
TEST_F(IndexPages, CountedPagesSplitAtHalfTheBytes) {
    Create({FieldType::kLong});
    for (int32_t key = 1; key <= 86; ++key)
        Insert(NumberKey(key), 1);
    EXPECT_EQ(Entries(), (Counts{85, 1}));
    Insert(NumberKey(0), 1);
    // 43 entries, or 516 bytes, are the first to reach half the page. They stay and key 0 joins
    // them, which makes 44, and the other 42 move.
    EXPECT_EQ(Entries(), (Counts{44, 42, 1}));
}

TEST_F(IndexPages, StoredBytesFollowTheVolume) {
    Create({FieldType::kShort, 0, ByteOrder::kBigEndian});
    Insert(NumberKey<int16_t>(0x0102), 9);
    Insert(NumberKey<int16_t>(0x0102), 3);
    Insert(NumberKey<int16_t>(-1), 4);
    // The state says that the changes are not yet settled.
    EXPECT_EQ(BytesAt(0, 12), "\0\1\0\1\0\0\0\3\0\0\4\0"s);
    // The slots follow the numeric order of the keys: -1 has slot 0x7F and leads to page 1, 0x0102
    // has slot 0x81 and leads to page 2. The unused slot between them is 0.
    EXPECT_EQ(BytesAt(1024 + 4 * 0x7F, 12), "\0\0\0\1\0\0\0\0\0\0\0\2"s);
    EXPECT_EQ(BytesAt(OffsetOf(2), 10), "\0\1\0\2\1\2\0\0\0\2"s);
    // Records are stored from the end of the page downwards in ascending order: 3 is last although
    // it was inserted after 9.
    EXPECT_EQ(BytesAt(OffsetOf(2) + 1016, 8), "\0\0\0\x09\0\0\0\3"s);

    Create({FieldType::kMedium, FieldFlag::kUnique, ByteOrder::kBigEndian});
    Insert("\1\2\3", 4);
    EXPECT_EQ(BytesAt(OffsetOf(1), 11), "\0\0\0\1\1\2\3\0\0\0\4"s);

    for (FieldType type : {FieldType::kString, FieldType::kVarBinary}) {
        Create({type, FieldFlag::kUnique, ByteOrder::kBigEndian});
        Insert(StringKey("b\x80"), 1);
        Insert(StringKey("a"), 2);
        // A string column stores this character under another code, whereas a binary column must
        // keep its bytes as they are.
        const char high = type == FieldType::kString ? '\xDE' : '\x80';
        EXPECT_EQ(BytesAt(OffsetOf(1), 21), "\0\2\0\2\0\6\0\x0D\1a\0\0\0\1\2b"s + high + "\0\0\0\1"s);
    }
}

TEST_F(IndexPages, ABuildLaysPagesOutLikeAscendingInsertions) {
    for (FieldType type : {FieldType::kLong, FieldType::kVarChar}) {
        Create({type});
        for (int32_t value = 1000; value < 1400; ++value) {
            // Values ending in 50 get 300 records, more than the 253 of a page, so the layout to
            // be compared has runs. The keys go in through the table because Rebuild() reads them
            // from there.
            for (int copies = value % 100 == 50 ? 300 : 1 + value % 7; copies != 0; --copies)
                Add(type == FieldType::kLong ? NumberKey(value) : StringKey(std::to_string(value)));
        }
        const std::string runs = Runs();
        const Counts records = CountedRecords();
        Index().Rebuild();
        EXPECT_EQ(Runs(), runs);
        EXPECT_EQ(CountedRecords(), records);
    }
}

TEST_F(IndexPages, ASorterOverItsBudgetWorksInBatches) {
    Create({FieldType::kLLong});
    const KRT_StFileOpen open(Index());
    KRT_BucketTable buckets;
    KRT_CountedPage pages(Index(), buckets, KeyFormat(Field(), Index().GetByteOrder()));
    // 3000 keys of 8 bytes with 4-byte record numbers are 36,000 bytes, more than the 20,000
    // allowed, so pages must exist before the final Flush().
    KRT_FieldSorter sorter(pages, 3000, 20'000);
    for (RecID record = 1; record <= 3000; ++record)
        sorter.Push(NumberKey<int64_t>(record % 3).data(), record);
    EXPECT_NE(pages.GetPageCount(), 0U);
    sorter.Flush();

    KRT_ArraySet found;
    pages.AppendRecordsOf(NumberKey<int64_t>(0).data(), found);
    ASSERT_EQ(found.Count(), 1000U);
    // Key 0 belongs to the records 3, 6 and so on up to 3000, which must come out in order
    // although several batches brought them.
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(found[i], 3 * i + 3);
}

TEST_F(IndexPages, ABuildStaysWithinThreeQuartersOfTheMemory) {
    // The cache's blocks come and go during the build, but it is full already and stays within its size.
    constexpr uint32_t kBudget = 1 << 20;
    constexpr size_t kCacheSlack = 64 << 10;
    constexpr int32_t kRecords = 100'000;
    for (const FieldType type : {FieldType::kLong, FieldType::kVarChar}) {
        SCOPED_TRACE(static_cast<int>(type));
        Create({type});
        for (int32_t value = kRecords; value != 0; --value)
            Add(type == FieldType::kLong ? NumberKey(value % 1000) : StringKey(std::to_string(value % 1000)));
        {
            // Three quarters of this are 1,048,575 bytes, one less than kBudget. The guard
            // restores the real size even if the build throws.
            platform::ReplacePhysicalMemory(kBudget / 3 * 4);
            const ScopeGuard restore([] { platform::ReplacePhysicalMemory({}); });
            const AllocationMeter meter;
            Index().Rebuild();
            EXPECT_LE(meter.GetPeak(), kBudget + kCacheSlack);
        }

        // The entries took several batches, and are those of one.
        const Records batched = ToRecords(Index().GetFirstRecords(kRecords));
        Index().Rebuild();
        EXPECT_EQ(ToRecords(Index().GetFirstRecords(kRecords)), batched);
    }
}

TEST_F(IndexPages, AnImpossibleOrStaleHeaderIsRebuilt) {
    // Pairs of an offset and the number written there. The table has 300 records, so a stored
    // count of 299 is merely stale, while the other numbers do not fit the file.
    const std::pair<uint32_t, uint32_t> damages[] = {
        {0, 0},   {0, 60'000}, {4, 299}, {8, 1500}, {8, 65'536}, {1024 + 4 * 0x80, 0}, {1024 + 4 * 0x80, 9},
        {1024, 3}};
    Create({FieldType::kLong});
    AddLongs(1, 300);
    const Records all = AllRecords();
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.first);
        {
            const KRT_StFileOpen open(Index());
            // If the header were accepted, this empty page would make records disappear from the
            // result.
            Index().WriteNumber<uint32_t>(OffsetOf(1), 0);  // Shows whether the file is replaced.
            Index().WriteNumber(damage.first, damage.second);
        }
        Reopen();
        EXPECT_EQ(AllRecords(), all);
    }
}

TEST_F(IndexPages, AFileThatIsCutShortIsRebuilt) {
    Create({FieldType::kLong});
    AddLongs(1, 300);
    const Records all = AllRecords();
    for (const uint32_t length : {0U, 2000U, 3072U}) {
        SCOPED_TRACE(length);
        Close();
        // Opens only the database, so that the index file can be cut before the table uses it.
        mDataBase.Open(mDir.Path("db"));
        {
            KRT_EmbededFile file(mDataBase.GetIndexVolume(false), 7, MakeKindWord(FileKind::kIndex, 1));
            const KRT_StFileOpen open(file);
            file.SetLength(length);
        }
        Reopen();
        EXPECT_EQ(AllRecords(), all);
    }
}

TEST_F(IndexPages, TheStoredPageSizeHoldsButIsAtLeastOneKilobyte) {
    // A stored 512 is raised to 1024, which gives 1020 / 8 = 127 entries. With 2048 it is 2044 / 8
    // = 255.
    for (const auto& [stored, capacity] : {std::pair(512U, 127U), std::pair(2048U, 255U)}) {
        Create({FieldType::kLong, FieldFlag::kUnique});
        {
            const KRT_StFileOpen open(Index());
            // The inventory page after the first 2048 bytes has the size of the other pages, so
            // the length must change along with the stored size.
            Index().SetLength(2048 + std::max(stored, 1024U));
            Index().WriteNumber(8, stored);
        }
        Reopen();
        AddLongs(1, static_cast<int32_t>(capacity) + 1);
        Reopen();
        EXPECT_EQ(Entries(), (Counts{capacity, 1}));
    }
}

TEST_F(IndexPages, ADamagedPageGivesAnErrorAndNothingWorse) {
    std::mt19937 random(3);
    const Column columns[] = {{FieldType::kLong},
                              {FieldType::kLong, FieldFlag::kUnique},
                              {FieldType::kByte},
                              {FieldType::kVarChar}};
    for (const Column& column : columns) {
        const auto keyOf = [&](RecID record) {
            // Without the unique flag, the records above 200 share the key 100, so that long lists
            // of records get damaged too.
            const uint32_t value = record > 200 && column.flags == 0 ? 100 : record;
            return column.type == FieldType::kVarChar ? StringKey(std::to_string(value))
                                                      : NumberKey(value % 512);
        };
        Create(column);
        for (RecID record = 1; record <= 500; ++record)
            Add(keyOf(record));

        int refusals = 0;
        for (int round = 0; round < 60; ++round) {
            // Each round starts from a sound index. It is flushed first, so that the damage
            // changes what is already stored.
            Index().Rebuild();
            Index().Flush();
            {
                const KRT_StFileOpen open(Index());
                const uint32_t page = 1 + random() % Index().GetLogicalPageCount();
                // Every fourth round hits the first or last byte of the page's 4-byte item in the
                // inventory. The others hit the page itself, two of three within its first 8
                // bytes.
                const uint64_t offset = round % 4 == 0
                                            ? 2048 + 4 * (page - 1) + 3 * (random() % 2)
                                            : OffsetOf(page) + random() % (round % 4 == 1 ? 1024 : 8);
                Index().WriteNumber(offset, static_cast<uint8_t>(round % 8 == 0 ? random() % 8 : random()));
            }
            Reopen();
            const ErrorCode error = ErrorOf([&] {
                AllRecords();
                for (RecID record = 1; record <= 500; record += 3) {
                    Remove(keyOf(record), record);
                    Insert(keyOf(record), record + 1000);
                }
            });
            refusals += error != ErrorCode::kNoError;
            EXPECT_TRUE(error == ErrorCode::kNoError || error == ErrorCode::kIndexCorrupted ||
                        error == ErrorCode::kInvPageIndex || error == ErrorCode::kFieldIsUnique)
                << error;
        }
        // Shows that the damage does reach what the index reads: more than 10 of the 60 rounds
        // must end in an error.
        EXPECT_GT(refusals, 10);
    }
}

}  // namespace
}  // namespace quenlo
