/*
 * Checks how variable-length values are kept in pages: filling, splitting, cutting, damage,
 * crashes and the change from an older page layout. The tests write through the field, or through
 * the value file itself to set up special states, and compare what is stored with a plain list of
 * strings. A page is read back from its end: a count, an offset per record and an end offset, 16
 * bits each where older pages have 32.
 */
#include "fields/varchar/varchar_file.h"

#include <random>

#include "fields/column_fixture.h"
#include "platform/file.h"

namespace quenlo {
namespace {

class VarCharFileTest : public ColumnTest {
protected:
    KRT_VarCharFile& File() { return static_cast<KRT_VarCharFile&>(*Field().GetValueFile()); }

    RecID FirstRecordOf(uint32_t page) {
        // The second file holds a four-byte entry per physical page, and those pages count from 1:
        // the entry of physical page 3 starts at byte 8.
        return Field().GetSecondFile()->ReadNumber<RecID>((File().GetInventory().GetPhysicalPage(page) - 1) *
                                                          4);
    }

    /// Where the first data page ends.
    static constexpr uint64_t kPageEnd = 3 * 1024;
};

TEST_F(VarCharFileTest, ARandomRunAgreesWithAListOfStrings) {
    for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
        std::mt19937 random(7);
        const auto makeValue = [&](uint32_t longest) {
            return std::string(random() % (longest + 1), static_cast<char>('a' + random() % 26));
        };
        Texts model(1500);
        Create(FieldType::kVarChar, 0, model, order);

        // Long values take the file past one inventory page, and short ones bring it back.
        for (const uint32_t longest : {504, 5, 300}) {
            for (int step = 0; step < 6000; ++step) {
                const size_t index = random() % model.size();
                model[index] = makeValue(longest);
                Field().SetValueFromText(model[index]);
                Field().WriteRecord(static_cast<RecID>(index + 1));
            }
            EXPECT_EQ(File().GetInventoryPageCount() > 1, longest != 5);
            File().WriteBack();
            // The second file must shrink with the page count, or entries of removed pages would
            // stay behind.
            EXPECT_EQ(Field().GetSecondFile()->GetLength(), File().GetPageCount() * 4);
            for (int step = 0; step < 40; ++step) {
                Delete(static_cast<RecID>(model.size()));
                model.pop_back();
            }
            Field().CompactIndex();
            Add(model.emplace_back(makeValue(504)));
            Reopen();
            ASSERT_EQ(Stored(), model);
            EXPECT_TRUE(IsSound());
        }
    }
}

TEST_F(VarCharFileTest, PagesAreFilledSplitAndCutAtFixedPoints) {
    EXPECT_EQ(KRT_VarCharPage::GetPageSize(508), 1024U);
    EXPECT_EQ(KRT_VarCharPage::GetPageSize(509), 2048U);

    Create(FieldType::kVarChar, 0, {});
    EXPECT_EQ(ErrorOf([&] { File().ReadRecord(1); }), ErrorCode::kInvPageVarChar);
    // With no records in the file, record 1 would be the next to append. Writing record 2 would
    // leave a gap and is refused, as is 1002 after 1000 records below.
    EXPECT_EQ(ErrorOf([&] { File().WriteRecord(2, {}); }), ErrorCode::kCorruptedVarChar);
    File().SetRecordCount(1000);
    // In a 1024-byte page of empty values the count, 510 offsets and the end offset fill all 512
    // words of two bytes, so the second page starts at record 511.
    EXPECT_EQ(FirstRecordOf(2), 511U);
    // The full first page has no byte left for the value and is split: records 1 to 254 stay, and
    // 255 starts a new page.
    File().WriteRecord(1, AsBytes("x"));
    EXPECT_EQ(FirstRecordOf(2), 255U);
    EXPECT_EQ(ErrorOf([&] { File().WriteRecord(1002, {}); }), ErrorCode::kCorruptedVarChar);

    std::string report;
    EXPECT_FALSE(Field().Diagnose(report, true));
    EXPECT_NE(report.find("VarChar file has 3logical pages.\n"), std::string::npos);
    File().SetRecordCount(0);
    EXPECT_TRUE(IsSound());
}

TEST_F(VarCharFileTest, ADamagedPageIsRefusedAndReported) {
    // The numbers are distances back from the page end: the count at 2, the offset of record 2 at
    // 6, the end offset at 10. For three records these words take 10 bytes, which leaves 1014 as
    // the highest offset.
    const std::pair<uint64_t, const char*> damages[] = {
        {2, "(!) ItemCount =2000 is bigger of max possible value =510\n"},
        {6, "(!) Offset of record 2 is wrong. It is = 2000 but can be maximum = 1014\n"},
        {10, "(!) End offset of the page is wrong. It is = 2000 but can be maximum = 1014\n"}};
    for (const auto& [fromEnd, problem] : damages) {
        Create(FieldType::kVarChar, 0, {"one", "two", "three"});
        File().WriteNumber<uint16_t>(kPageEnd - fromEnd, 2000);
        std::string report;
        EXPECT_FALSE(Field().Diagnose(report, true));
        EXPECT_NE(report.find(problem), std::string::npos) << report;
        Reopen();
        EXPECT_EQ(ErrorOf([&] { File().WriteRecord(1, AsBytes("longer")); }), ErrorCode::kCorruptedVarChar);
        EXPECT_EQ(ErrorOf([&] { File().ReadRecord(2); }), ErrorCode::kCorruptedVarChar);
    }
}

// A new page is named by the inventory and by its entry in the RefFile, two files that are written back one
// after the other: a kill at any write leaves the values as they were or as they became.
TEST_F(VarCharFileTest, AKillWhileAPageIsAddedLeavesTheValuesBeforeOrAfter) {
    const Texts before = {"one", "two", "three"};
    Texts after = before;
    ErrorCode code{};
    // The n == 1 test starts the loop whatever code holds at first. The loop ends at the first n
    // beyond the number of writes that Close makes, when nothing has failed.
    for (uint64_t n = 1; n == 1 || code != ErrorCode::kNoError; ++n) {
        Create(FieldType::kVarChar, 0, before);
        Reopen();
        after = before;
        // The three short values take 11 bytes and five long ones 1000. With 20 bytes for the
        // count and offsets that exceeds 1024, so the fifth needs a second page.
        while (File().GetLogicalPageCount() < 2)
            Add(after.emplace_back(std::string(200, static_cast<char>('a' + after.size()))));
        platform::FailNthWrite(n, true);
        code = ErrorOf([&] { Close(); });
        platform::FailNthWrite(0);
        Reopen();
        Texts stored;
        EXPECT_EQ(ErrorOf([&] { stored = Stored(); }), ErrorCode::kNoError) << n;
        EXPECT_TRUE(stored == before || stored == after) << n << ": " << stored.size() << " values";
    }
}

// What a crash leaves when the inventory without a page reached the disk and the values that the page gave
// its neighbour did not: the file holds fewer records than the table. Sizing it for the table again must not
// make the lost values read as empty.
TEST_F(VarCharFileTest, LostValuesAreNotFilledWithEmptyOnes) {
    Create(FieldType::kVarChar, 0, {"one", "two", "three"});
    // The file alone is cut, so the table still counts three records. Its own count and a larger
    // one must both be refused.
    File().SetRecordCount(2);
    for (const uint32_t count : {3, 4}) {
        EXPECT_EQ(ErrorOf([&] { Field().SetRecordCount(count); }), ErrorCode::kCorruptedVarChar) << count;
        EXPECT_EQ(ErrorOf([&] { File().ReadRecord(3); }), ErrorCode::kCorruptedVarChar) << count;
    }
    Field().SetRecordCount(2);
    const Bytes kept = File().ReadRecord(2);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "two");
}

TEST_F(VarCharFileTest, ACutPageIsNotTakenForAnOlderOne) {
    // At the end the count is 1, while a 2 from a former end offset stays further down the page.
    // As 32-bit big-endian words this reads as a count of 1, an offset of 0 and an end of 2.
    Create(FieldType::kVarBinary, 0, {"01 02", "", ""}, ByteOrder::kBigEndian);
    Delete(3);
    File().WriteRecord(1, {});
    Delete(2);  // The offsets left behind now read as one older item of two bytes.
    Reopen();
    EXPECT_FALSE(File().HasOlderPages());
}

TEST_F(VarCharFileTest, OlderPagesAreUpgradedOnce) {
    Create(FieldType::kVarChar, 0, {"hello", "", "goodbye"}, ByteOrder::kBigEndian);
    uint64_t at = kPageEnd;
    // The older layout, written downwards from the page end: three records, their offsets 0, 5 and
    // 5, and the end at 12.
    for (const uint32_t word : {3, 0, 5, 5, 12})
        File().WriteNumber(at -= 4, word);
    Reopen();
    File().UpgradePages();
    File().UpgradePages();
    EXPECT_EQ(Stored(), (Texts{"hello", "", "goodbye"}));
    // There are two hex digits per byte, hence 2 * at. The words shrink from 20 bytes to 10, and
    // the 10 that are freed must be zero.
    EXPECT_EQ(StoredBytes(kPageEnd).substr(2 * at),
              "00000000000000000000"
              "000C0005000500000003");
}

TEST_F(VarCharFileTest, PagesThatWereLockedDuringTheUpgradeCatchUpWithTheirKey) {
    const KeyPtr key = MakeKey("own");
    for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
        Create(FieldType::kVarChar, 0, {"", "", "hello"}, order);
        Field().ChangeEncryptionKey(nullptr, key);
        uint64_t at = kPageEnd;
        for (const uint32_t word : {3, 0, 0, 0, 5})
            File().WriteNumber(at -= 4, word);
        for (int opening = 0; opening < 2; ++opening) {
            Reopen();
            // The record is already current when the key arrives, so the field has to deliver its
            // value without another move.
            mTable->GoTo(3);
            Field().UseEncryptionKey(key);
            EXPECT_EQ(Field().GetValueAsString(), "hello");
            EXPECT_EQ(Stored(), (Texts{"", "", "hello"}));
        }
    }
}

}  // namespace
}  // namespace quenlo
