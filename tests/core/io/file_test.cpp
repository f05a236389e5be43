/*
 * Tests files that read and write through a shared block cache, from error numbers and line
 * reading to eviction and write-back. Writes land in cache blocks and reach the disk on a flush or
 * an eviction, so the tests compare what a file object reports with what ReadWholeFile finds on
 * disk. Blocks can be locked against eviction, and files can belong to write groups that stop
 * together when a write fails. Hooks in platform make chosen writes fail, and a ScopedCaches
 * object must exist before anything is written.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "core/io/file_win.h"
#include "platform/system.h"
#include "support/errors.h"
#include "support/volume_fixture.h"

namespace quenlo {
namespace {

struct Locker : KRT_BlockLocker {
    void BlockNotify(KRT_CacheBlock&) override { released = true; }
    bool released = false;
};

struct Group : KRT_WriteGroup {};

struct GroupedFile : KRT_FileWin {
    GroupedFile(const std::string& path, const Group* group) : KRT_FileWin(path), group(group) {}
    const KRT_WriteGroup* GetWriteGroup() const override { return group; }
    const Group* group;
};

class SystemFile : public testing::Test {
protected:
    void OpenWith(std::string_view content) {
        WriteWholeFile(mPath, content);
        mFile.Open();
    }

    // Members are destroyed from the bottom up, so mFile goes while its caches and directory still
    // exist; mPath needs mDir made first.
    TempDir mDir;
    std::string mPath = mDir.Path("file");
    ScopedCaches mCaches;
    KRT_FileWin mFile{mPath};
};

TEST(Caches, SizeLiesBetweenTheMinimumAndAnEighthOfMemory) {
    const struct {
        // An eighth of 8,000,000 is 1,000,000, which is both the default for 0 and the upper
        // bound. A request of 50,000 is raised to 102,400, but with 400,000 bytes of memory the
        // eighth, 50,000, wins over that minimum.
        uint32_t memory, requested, expected;
    } cases[] = {{8'000'000, 0, 1'000'000},
                 {8'000'000, 50'000, 102'400},
                 {8'000'000, 2'000'000, 1'000'000},
                 {400'000, 50'000, 50'000}};
    for (const auto& c : cases) {
        platform::ReplacePhysicalMemory(c.memory);
        const ScopedCaches caches(c.requested);
        EXPECT_EQ(GetMainCache()->GetCapacity(), c.expected);
    }
    platform::ReplacePhysicalMemory({});
    EXPECT_EQ(ErrorOf([] { KRT_FileWin("unused").Write("x", 1); }), ErrorCode::kCacheNotExists);
}

TEST_F(SystemFile, FailuresCarryTheSystemsNumbers) {
    EXPECT_EQ(ErrorOf([&] { mFile.Open(); }), ErrorCode{2});
    EXPECT_EQ(ErrorOf([&] { KRT_FileWin(mDir.Path("no/file")).Create(); }), ErrorCode{3});

    OpenWith("kept");
    KRT_FileWin rival(mPath);
    EXPECT_EQ(ErrorOf([&] { rival.Open(); }), ErrorCode{32});
    EXPECT_EQ(ErrorOf([&] { rival.Create(); }), ErrorCode{32});
    EXPECT_EQ(ErrorOf([&] { rival.Delete(); }), ErrorCode{32});
    // Closing first keeps the failure for a file in use, 32, from hiding the one for a
    // write-protected file, 5.
    mFile.Close();

    std::filesystem::permissions(mPath, std::filesystem::perms::owner_read);
    EXPECT_EQ(ErrorOf([&] { rival.Create(); }), ErrorCode{5});
    EXPECT_EQ(ErrorOf([&] { rival.Delete(); }), ErrorCode{5});
    mFile.Open();
    // The write goes to the cache and succeeds; the refusal shows when Flush reaches the disk.
    mFile.Write("lost", 4);
    EXPECT_EQ(ErrorOf([&] { mFile.Flush(); }), ErrorCode{5});
    EXPECT_EQ(ReadWholeFile(mPath), "kept");
}

// The hooks that tests fail writes with: the n-th alone, the n-th and all after it, or a few in a row.
TEST(FailingWrites, StrikeTheWritesTheySay) {
    const TempDir dir;
    platform::File file;
    ASSERT_EQ(file.Create(dir.Path("file")), platform::kOk);
    const uint8_t byte = 1;
    const auto outcomes = [&](int writes) {
        std::string struck;
        for (int i = 0; i < writes; ++i)
            struck += file.WriteAt(0, {&byte, 1}) == platform::kOk ? '.' : 'x';
        return struck;
    };
    // The count starts anew with the call, so earlier writes do not matter: 2 strikes the second
    // write from here.
    platform::FailNthWrite(2);
    EXPECT_EQ(outcomes(5), ".x...");
    platform::FailNthWrite(2, true);
    EXPECT_EQ(outcomes(5), ".xxxx");
    platform::FailWritesInARow(2, 3);
    EXPECT_EQ(outcomes(6), ".xxx..");
    platform::FailNthWrite(0);
    EXPECT_EQ(outcomes(2), "..");
}

TEST_F(SystemFile, UnwrittenBytesOutlastACloseAndSyncsAreNotRepeated) {
    OpenWith("");
    mFile.WriteTo(2, "abc", 3);
    mFile.Close();
    EXPECT_EQ(mFile.GetLength(), 5u);
    mFile.Open();
    char byte = 0;
    EXPECT_EQ(ErrorOf([&] { mFile.ReadFrom(5, &byte, 1); }), ErrorCode::kEndOfFile);

    const uint64_t syncs = platform::GetFileCounts().syncs;
    mFile.Flush();
    mFile.Flush();
    EXPECT_EQ(platform::GetFileCounts().syncs, syncs + 1);

    mFile.WriteTo(5, "de", 2);
    // ZeroFill stops at the end of the file, here 7 bytes long: it clears the 'e' at offset 6 and
    // adds nothing.
    mFile.ZeroFill(6, 50);
    mFile.WriteTo(0, "x", 1);
    mFile.Close();
    // FlushAll also stores the bytes of a file that is already closed.
    GetMainCache()->FlushAll();
    EXPECT_EQ(ReadWholeFile(mPath), std::string("x\0abcd\0", 7));
}

TEST_F(SystemFile, ReadLineTakesALineFeedFromTheNextBlockAndNeverOverruns) {
    OpenWith(std::string(1023, 'a') + "\r\nbc\r\nd");
    std::vector<char> line(2000);
    // The 1023 letters and the carriage return make 1024 bytes. The line feed, at offset 1024, is
    // consumed but not counted.
    EXPECT_EQ(mFile.ReadLine(line.data(), 2000, '\r'), 1024u);
    std::vector<char> tight(3);
    // "bc" and its carriage return fill the buffer exactly, with no room for a closing zero.
    EXPECT_EQ(mFile.ReadLine(tight.data(), 3, '\r'), 3u);
    EXPECT_EQ(mFile.ReadLine(line.data(), 2000, '\r'), 1u);
    EXPECT_EQ(line[0], 'd');
    EXPECT_EQ(mFile.ReadLine(line.data(), 2000, '\r'), 0u);
}

TEST_F(SystemFile, LockedBlocksStayAndOnlyTheyExceedTheBudget) {
    OpenWith(std::string(400'000, 'x'));
    KRT_Cache& cache = *GetMainCache();
    // Byte 5000 lies in the first range, so the block built for that range must take over this
    // unwritten change.
    mFile.WriteTo(5000, "y", 1);

    // Each range is longer than a block may otherwise be, and the first has a dirty block in its way.
    Locker lockers[12];
    std::vector<KRT_CacheBlock*> blocks;
    for (Locker& locker : lockers) {
        // Twelve ranges of 11,264 bytes come to 135,168 bytes, more than the cache may hold, and
        // the locks keep them all in.
        const uint64_t offset = blocks.size() * 11'264;
        blocks.push_back(&cache.GetRangeBlock(mFile, offset, 11'264, false));
        ASSERT_TRUE(blocks.back()->Holds(offset, 11'264));
        blocks.back()->Lock(locker);
    }
    EXPECT_EQ(*blocks[0]->At(5000), 'y');
    EXPECT_GT(cache.GetUsed(), cache.GetCapacity());
    EXPECT_LT(cache.GetPreferredBlockSize(), KRT_Cache::kDefaultPreferredBlockSize);

    for (size_t i = 1; i < blocks.size(); ++i)
        blocks[i]->Unlock(lockers[i]);
    for (uint64_t offset = 200'000; offset < 400'000; offset += 1000) {
        mFile.Peek(offset);
        ASSERT_LE(cache.GetUsed(), cache.GetCapacity());
    }
    EXPECT_FALSE(lockers[0].released);
    // Discarding drops even a locked block and tells its locker.
    mFile.DiscardBlocks();
    EXPECT_TRUE(lockers[0].released);
}

// An object that stays on its block between uses holds it only while nothing else needs the room, however
// many such objects there are.
TEST_F(SystemFile, IdleLockersLeaveTheBudgetAndHearWhenTheirBlocksGo) {
    struct IdleLocker : Locker {
        IdleLocker() { SetIdle(true); }
    };
    OpenWith(std::string(400'000, 'x'));
    KRT_Cache& cache = *GetMainCache();
    IdleLocker lockers[12];
    for (size_t i = 0; i < std::size(lockers); ++i)
        cache.GetRangeBlock(mFile, i * 11'264, 11'264, false).Lock(lockers[i]);
    EXPECT_LE(cache.GetUsed(), cache.GetCapacity());
    EXPECT_EQ(cache.GetPreferredBlockSize(), KRT_Cache::kDefaultPreferredBlockSize);
    // Room for the later ranges came at the cost of the first idle locker, which was notified; the
    // last still has its block.
    EXPECT_TRUE(lockers[0].released);
    EXPECT_FALSE(lockers[11].released);
    mFile.DiscardBlocks();
}

// The files of one database are written back in an order that a crash may stop anywhere: once one of them
// fails, those after it wait, as they would after a crash, while another database's files go on.
TEST(Caches, AFailedWriteBackEndsItsGroupsAndNoOther) {
    const TempDir dir;
    const ScopedCaches caches;
    const Group ours;
    const Group theirs;
    GroupedFile first(dir.Path("first"), &ours);
    GroupedFile second(dir.Path("second"), &ours);
    GroupedFile other(dir.Path("other"), &theirs);
    GroupedFile alone(dir.Path("alone"), nullptr);
    for (GroupedFile* file : {&first, &second, &other, &alone}) {
        file->Create();
        file->Open();
        file->WriteTo(0, "x", 1);
    }
    // Just one write fails, yet the other file of that group stays unwritten too, though its own
    // write would have succeeded.
    platform::FailNthWrite(1);
    EXPECT_EQ(ErrorOf([] { GetMainCache()->FlushAll(); }), ErrorCode{112});
    EXPECT_EQ(ReadWholeFile(second.GetPath()), "");
    EXPECT_EQ(ReadWholeFile(other.GetPath()), "x");
    EXPECT_EQ(ReadWholeFile(alone.GetPath()), "x");

    // The failed block was kept as changed, so a second flush stores it along with the one that
    // waited.
    GetMainCache()->FlushAll();
    EXPECT_EQ(ReadWholeFile(first.GetPath()), "x");
    EXPECT_EQ(ReadWholeFile(second.GetPath()), "x");
}

// An eviction that fails leaves its victim as it was, and the other changes of its group wait behind it, as
// a write-back would leave them; the file that needed the room takes another victim, and hears nothing of
// the failure.
TEST(Caches, AnEvictionPassesOverTheGroupWhoseWriteBackFailed) {
    const TempDir dir;
    std::filesystem::create_directory(dir.Path("failing"));
    const ScopedCaches caches;
    const Group ours;
    const Group theirs;
    // Failures are confined to this directory, so other can go on evicting its own blocks while
    // the group's writes fail.
    platform::StrikeOnlyUnder(dir.Path("failing"));
    GroupedFile first(dir.Path("failing/first"), &ours);
    GroupedFile second(dir.Path("failing/second"), &ours);
    GroupedFile other(dir.Path("other"), &theirs);
    for (GroupedFile* file : {&first, &second, &other}) {
        file->Create();
        file->Open();
    }
    first.WriteTo(0, "x", 1);
    second.WriteTo(0, "y", 1);
    platform::FailNthWrite(1, true);
    const std::string block(1000, 'o');
    // Writing four times the smallest capacity forces evictions, and none of the failed ones may
    // surface in these calls.
    for (uint32_t offset = 0; offset < 4 * ScopedCaches::kSmallest; offset += 1000)
        ASSERT_EQ(ErrorOf([&] { other.WriteTo(offset, block.data(), 1000); }), ErrorCode::kNoError) << offset;
    EXPECT_LE(GetMainCache()->GetUsed(), GetMainCache()->GetCapacity() + 2 * kCacheUnit);
    EXPECT_EQ(ReadWholeFile(first.GetPath()), "");
    EXPECT_EQ(ReadWholeFile(second.GetPath()), "");

    platform::FailNthWrite(0);
    platform::StrikeOnlyUnder({});
    GetMainCache()->FlushAll();
    EXPECT_EQ(ReadWholeFile(first.GetPath()), "x");
    EXPECT_EQ(ReadWholeFile(second.GetPath()), "y");
}

TEST(Caches, ALongScanLosesNoByteAndLeavesOtherFilesCached) {
    constexpr uint32_t kCapacity = 2 << 20;
    // The scan spans 6 MiB against a capacity of 2 MiB, so its early blocks have to be written out
    // and read back.
    constexpr uint32_t kLength = 3 * kCapacity;
    constexpr uint32_t kStep = 1000;
    const TempDir dir;
    const ScopedCaches caches(kCapacity);
    KRT_FileWin scanned(dir.Path("scanned"));
    KRT_FileWin other(dir.Path("other"));
    for (KRT_FileWin* file : {&scanned, &other}) {
        file->Create();
        file->Open();
    }

    // A change reaches the disk when its block is evicted.
    other.WriteTo(0, "x", 1);
    // Each slot stores its own offset, so a lost or misplaced block shows as a wrong number.
    for (uint32_t offset = 0; offset < kLength; offset += kStep)
        scanned.WriteTo(offset, &offset, sizeof(offset));
    EXPECT_EQ(std::filesystem::file_size(other.GetPath()), 0u);

    for (uint32_t offset = 0, stored = 0; offset < kLength; offset += kStep) {
        scanned.ReadFrom(offset, &stored, sizeof(stored));
        ASSERT_EQ(stored, offset);
    }
}

}  // namespace
}  // namespace quenlo
