/*
 * Tests page files inside a volume: logical pages in a caller's order, mapped to physical pages by
 * an inventory stored in front of the data pages. TaggedFile writes a recognisable number into
 * each page and follows moves through the hooks, so a test can compare order and content with a
 * model. The failure tests repeat an operation with its first, second and later write failing
 * until it gets through, and then demand the old pages or the new ones. To imitate a kill, the
 * writes after the failing one fail too.
 */
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "core/pages/physical_page.h"
#include "support/errors.h"
#include "support/volume_checker.h"
#include "support/volume_fixture.h"

namespace quenlo {
namespace {

/// Each page holds a tag in its last word. `tagOf` follows the physical pages through the hooks alone.
class TaggedFile : public KRT_PageFile {
public:
    explicit TaggedFile(KRT_DataFile& volume, uint32_t pageSize = 1024, bool isIndex = true)
        : KRT_PageFile(volume, 1, MakeKindWord(FileKind::kIndex, 1), isIndex) {
        SetPageSize(pageSize);
    }

    void Insert(uint32_t logical, uint32_t tag) {
        page.InsertPage(logical);
        Store(TagAddress(), tag);
        // The tag was put straight into the page's memory, so the page has to be told which bytes
        // changed.
        page.MarkDirty(TagAddress(), sizeof(tag));
        tagOf[page.GetPageNumber()] = tag;
    }

    /// Creates and opens the file with four pages tagged 1 to 4, each inserted at the front.
    void CreateWithFourPages() {
        Create();
        Open();
        // Inserting 4, 3, 2, 1 at the front gives the logical order 1 to 4 on pages stored the
        // other way round, which GetDisorder rates as 100.
        for (uint32_t tag = 4; tag > 0; --tag)
            Insert(1, tag);
    }

    std::vector<uint32_t> Tags() {
        std::vector<uint32_t> tags;
        for (uint32_t logical = 1; logical <= GetLogicalPageCount(); ++logical) {
            page.BindLogical(logical);
            tags.push_back(Load<uint32_t>(TagAddress()));
        }
        return tags;
    }

    uint8_t* TagAddress() const { return page.GetData() + GetPageSize() - 4; }

    KRT_PhysicalPage page{*this};
    std::map<uint32_t, uint32_t> tagOf;

private:
    // Must read the same places that WriteHeader fills: a 16-bit inventory page count at 0 and a
    // 32-bit page size at 4.
    Layout ReadHeader() override { return {ReadNumber<uint16_t>(0), ReadNumber<uint32_t>(4)}; }
    void WriteHeader() override {
        WriteNumber(0, GetInventoryPageCount());
        WriteNumber(4, GetPageSize());
    }
    void PageMoved(uint32_t from, uint32_t to) override { tagOf[to] = tagOf[from]; }
    void PagesRenumbered(std::span<const uint32_t> oldPages) override {
        // The copy is needed because old and new numbers overlap, and writing a new entry may
        // overwrite an old one still to be read. The data pages now follow the inventory in the
        // order of oldPages.
        auto old = tagOf;
        for (uint32_t i = 0; i < oldPages.size(); ++i)
            tagOf[GetInventoryPageCount() + 1 + i] = old[oldPages[i]];
    }
};

class PageFile : public VolumeFixture {
protected:
    /// Opens the volume again as a killed process left it, which must settle to a sound volume.
    void ReopenAfterAKill() {
        // The volume is dropped while writes still fail, so closing it cannot finish what the kill
        // cut short.
        DropVolume();
        platform::FailNthWrite(0);
        Reopen();
        EXPECT_EQ(CheckCrashedVolume(VolumePath()), std::vector<std::string>{});
    }
};

TEST_F(PageFile, RandomInsertionsRemovalsAndDefragmentationKeepEveryPage) {
    // The last page size is above a tenth of the cache.
    const struct {
        ByteOrder order;
        uint32_t pageSize, steps;
        const char* key;
    } cases[] = {{ByteOrder::kLittleEndian, 1024, 3000, ""},
                 {ByteOrder::kBigEndian, 1024, 1600, "key"},
                 {ByteOrder::kLittleEndian, 11'264, 400, ""}};
    for (const auto& c : cases) {
        CreateVolume(c.order);
        std::mt19937 random(c.steps);
        std::vector<uint32_t> model;
        std::map<uint32_t, uint32_t> tagOf;
        for (uint32_t round = 0; round < 8; ++round) {
            {
                // From the second round on, the size passed is 1024 whatever the case, so the
                // stored page size has to prevail; the length check below uses c.pageSize.
                TaggedFile file(Volume(), round == 0 ? c.pageSize : 1024);
                file.tagOf = tagOf;
                file.SetCiphers(MakeCipherPair(MakeKey(c.key)));
                file.Create();
                const KRT_StFileOpen open(file);
                ASSERT_EQ(file.Tags(), model);
                for (uint32_t step = 0; step < c.steps / 8; ++step) {
                    // The first four rounds insert about 80% of the time and grow the file; the
                    // last four insert about 20% and shrink it.
                    if (model.empty() || random() % 10 < (round < 4 ? 8u : 2u)) {
                        const uint32_t at = random() % (model.size() + 1);
                        file.Insert(at + 1, *model.insert(model.begin() + at, random()));
                    } else {
                        const uint32_t at = random() % model.size();
                        file.FreePage(at + 1);
                        model.erase(model.begin() + at);
                    }
                }
                if (round % 3 == 2) {
                    file.Defragment();
                    EXPECT_EQ(file.GetInventory().GetDisorder(), 0);
                    EXPECT_EQ(file.GetOpenCount(), 1u);
                }
                ASSERT_EQ(file.Tags(), model);
                // Looks the tags up by physical page, which fails if a move went by without its
                // hook.
                for (uint32_t i = 0; i < model.size(); ++i)
                    ASSERT_EQ(file.tagOf[file.GetInventory().GetPhysicalPage(i + 1)], model[i]);
                // An inventory entry takes 4 bytes, so 300 pages of 1024 bytes need 1200 bytes,
                // rounded up to 2 inventory pages. With the 1024 bytes in front, the file is then
                // 1024 + 302 * 1024 = 310,272 bytes long.
                const size_t inventoryPages =
                    std::max<size_t>(1, (model.size() * 4 + c.pageSize - 1) / c.pageSize);
                // A freed page leaves the file once the inventory without it is written back.
                file.WriteBack();
                EXPECT_EQ(file.GetLength(), 1024 + (inventoryPages + model.size()) * c.pageSize);
                tagOf = file.tagOf;
            }
            ExpectSound();
            Reopen();
        }
    }
}

TEST_F(PageFile, InventoryTakesOverTheFirstDataPageAndItsObjectFollows) {
    CreateVolume(ByteOrder::kBigEndian);
    TaggedFile file(Volume());
    file.Create();
    file.Open();
    for (uint32_t page = 1; page <= 256; ++page)
        file.Insert(page, page);
    file.GetInventory().MarkRunStart(1);
    KRT_PhysicalPage watcher(file);
    watcher.BindLogical(1);
    // One inventory page holds 1024 / 4 = 256 entries. The 257th needs a second one at physical
    // page 2, so the data page there, logical page 1, moves to the end: 2 + 257 = 259.
    file.Insert(257, 257);
    EXPECT_EQ(watcher.GetPageNumber(), 259u);

    GetMainCache()->FlushAll();
    const std::string stored = ReadVolume(VolumePath()).Find(1, 5, 1)->content;
    EXPECT_EQ(stored.substr(0, 2), std::string("\0\2", 2));
    // 0xC0000103 is page 259 with the top two bits set, the mark of the run start; the next entry
    // is plain page 3.
    EXPECT_EQ(stored.substr(1024, 8), std::string("\xC0\0\1\3\0\0\0\3", 8));
    // Page 2 now holds a single entry, 0x102 or page 258, and nothing of the data it held before.
    EXPECT_EQ(stored.substr(2048, 1024), std::string("\0\0\1\2", 4) + std::string(1020, '\0'));

    file.FreePage(1);
    EXPECT_FALSE(watcher.IsBound());
    EXPECT_EQ(file.GetInventoryPageCount(), 1);
}

TEST_F(PageFile, RemovingAPageRepairsItsRun) {
    // S starts a run, m continues it, and a dot is a single page.
    const struct {
        // A run needs a start and at least one member: a start or member left alone becomes a
        // single page, and a member whose start is removed becomes the start if others follow.
        std::string before;
        uint32_t removed;
        std::string after;
    } cases[] = {{"Sm.", 1, ".."}, {"Smm", 1, "Sm"}, {"SmSm", 2, ".Sm"}, {"Smm", 2, "Sm"}, {"Smm", 3, "Sm"}};
    TaggedFile file(Volume());
    KRT_InventoryPage& inventory = file.GetInventory();
    for (const auto& c : cases) {
        file.Create();
        file.Open();
        for (uint32_t page = 1; page <= c.before.size(); ++page) {
            file.Insert(page, page);
            if (c.before[page - 1] == 'S')
                inventory.MarkRunStart(page);
            else if (c.before[page - 1] == 'm')
                inventory.MarkRunMember(page);
        }
        file.FreePage(c.removed);
        file.Defragment();
        std::string after;
        for (uint32_t page = 1; page <= inventory.GetCount(); ++page)
            after += inventory.IsRunStart(page) ? 'S' : inventory.IsRunMember(page) ? 'm' : '.';
        EXPECT_EQ(after, c.after) << c.before;
        file.Delete();
    }
}

TEST_F(PageFile, FileWithoutItsKeyHasNoPagesUntilTheKeyComes) {
    const CipherPair ciphers = MakeCipherPair(MakeKey("key"));
    {
        TaggedFile file(Volume());
        file.SetCiphers(ciphers);
        file.Create();
        file.Open();
        file.Insert(1, 7);
    }
    TaggedFile file(Volume(), 1024, false);
    file.Open();
    EXPECT_EQ(file.GetPageCount(), 0u);
    EXPECT_EQ(ErrorOf([&] { file.page.BindLogical(1); }), ErrorCode::kInvPageVarChar);
    EXPECT_EQ(ErrorOf([&] { file.page.AppendPage(); }), ErrorCode::kInvPageVarChar);
    file.SetCiphers(ciphers);
    EXPECT_EQ(file.Tags(), std::vector<uint32_t>{7});
    // Page 0 is below the first, 2 is one past the last, and 257 would lie in a second inventory
    // page that does not exist.
    for (const uint32_t page : {0, 2, 257})
        EXPECT_EQ(ErrorOf([&] { file.page.BindLogical(page); }), ErrorCode::kInvPageVarChar);
}

TEST_F(PageFile, FailedDefragmentationLosesNothingAndLeavesNoCopy) {
    ErrorCode code{};
    // n counts up until no write is left to fail. The first pass runs whatever code starts as.
    for (uint64_t n = 1; n == 1 || code != ErrorCode::kNoError; ++n) {
        TaggedFile file(Volume());
        file.CreateWithFourPages();
        ASSERT_EQ(file.GetInventory().GetDisorder(), 100);
        platform::FailNthWrite(n);
        code = ErrorOf([&] { file.Defragment(); });
        platform::FailNthWrite(0);
        EXPECT_EQ(file.GetOpenCount(), 1u) << n;
        EXPECT_EQ(file.Tags(), (std::vector<uint32_t>{1, 2, 3, 4})) << n;
        ExpectSound();
        // A copy left behind would be a third file.
        EXPECT_EQ(ReadVolume(VolumePath()).files.size(), 2u) << n;
        file.Delete();
    }
}

TEST_F(PageFile, AKillDuringDefragmentationLeavesTheFileOrItsCopy) {
    ErrorCode code{};
    for (uint64_t n = 1; n == 1 || code != ErrorCode::kNoError; ++n) {
        CreateVolume();
        {
            // The copy gets a record below the file's.
            KRT_EmbededFile earlier(Volume(), 2, MakeKindWord(FileKind::kTable));
            earlier.Create();
            TaggedFile file(Volume());
            file.CreateWithFourPages();
            file.Flush();
            earlier.Delete();
            platform::FailNthWrite(n, true);
            code = ErrorOf([&] { file.Defragment(); });
        }
        ReopenAfterAKill();
        TaggedFile file(Volume());
        file.Open();
        EXPECT_EQ(file.Tags(), (std::vector<uint32_t>{1, 2, 3, 4})) << n;
    }
}

// The last page fills the freed one's place, and the file is cut only once the inventory that no longer
// names the last page is on disk; a new page is stored, and the file's length with it, before the inventory
// that names it. A kill in between leaves pages past the inventory's, which name none, in an index and in a
// VarChar file alike.
TEST_F(PageFile, AKillBetweenAPageAndTheInventoryLeavesTheOtherPages) {
    using Tags = std::vector<uint32_t>;
    const struct {
        bool isIndex;
        bool frees;
        Tags after;
    } cases[] = {{true, true, {1, 3, 4}},
                 {true, false, {1, 5, 2, 3, 4}},
                 {false, true, {1, 3, 4}},
                 {false, false, {1, 5, 2, 3, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.isIndex ? "index" : "VarChar") << (c.frees ? ", freed" : ", added"));
        ErrorCode code{};
        for (uint64_t n = 1; n == 1 || code != ErrorCode::kNoError; ++n) {
            CreateVolume();
            {
                TaggedFile file(Volume(), 1024, c.isIndex);
                file.CreateWithFourPages();
                file.Flush();
                if (c.frees)
                    file.FreePage(2);
                else
                    file.Insert(2, 5);
                // Armed after the change, so n counts the writes of Flush and not those that set
                // the file up.
                platform::FailNthWrite(n, true);
                code = ErrorOf([&] { file.Flush(); });
            }
            ReopenAfterAKill();
            TaggedFile file(Volume(), 1024, c.isIndex);
            file.Open();
            Tags tags;
            EXPECT_EQ(ErrorOf([&] { tags = file.Tags(); }), ErrorCode::kNoError) << n;
            // Both states are sound; which one is found depends on whether the inventory was
            // stored before the kill.
            EXPECT_TRUE(tags == (Tags{1, 2, 3, 4}) || tags == c.after)
                << n << ": " << tags.size() << " pages";
        }
    }
}

}  // namespace
}  // namespace quenlo
