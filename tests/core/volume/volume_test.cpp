/*
 * Tests whole volumes: their exact bytes, how the FAT and the files table grow, and what survives
 * damage, failed writes and kills. `Put`, `Write`, `Get` and `Delete` each make a file object of
 * their own, so a test names content by owner number alone. Images of closed volumes are patched
 * or cut and written back to set up a state. `KillAtEveryWrite` repeats a scenario with the disk
 * cut off one write later each time, interrupts the recovery too, and then checks the volume.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "core/volume/embeded_file.h"
#include "support/errors.h"
#include "support/volume_checker.h"
#include "support/volume_fixture.h"

namespace quenlo {
namespace {

using namespace std::string_literals;

constexpr uint32_t kKind = MakeKindWord(FileKind::kTable);

std::string Pattern(size_t length, uint32_t seed) {
    std::string text(length, '\0');
    // i * 7 repeats every 256 bytes and so in every segment of 1024; the i / 1024 term makes
    // neighbouring segments differ, so a segment in the wrong place shows up.
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(i * 7 + i / 1024 + seed);
    return text;
}

class Volumes : public VolumeFixture {
protected:
    void Put(uint32_t owner, std::string_view content, uint32_t kind = kKind) {
        KRT_EmbededFile file(Volume(), owner, kind);
        file.Create();
        file.Open();
        // Appends when the file exists, so two calls for one owner store their contents in a row.
        file.WriteTo(file.GetLength(), content.data(), static_cast<uint32_t>(content.size()));
        file.Flush();
    }

    /// Writes `content` at `offset` of the file that `owner` has, and flushes it.
    void Write(uint32_t owner, uint64_t offset, std::string_view content) {
        KRT_EmbededFile file(Volume(), owner, kKind);
        file.Open();
        file.WriteTo(offset, content.data(), static_cast<uint32_t>(content.size()));
        file.Flush();
    }

    std::string Get(uint32_t owner) {
        KRT_EmbededFile file(Volume(), owner, kKind);
        std::string content(file.GetLength(), '\0');
        file.ReadFrom(0, content.data(), static_cast<uint32_t>(content.size()));
        return content;
    }

    void Delete(uint32_t owner) { KRT_EmbededFile(Volume(), owner, kKind).Delete(); }
    bool Exists(uint32_t owner, uint32_t kind) { return KRT_EmbededFile(Volume(), owner, kind).Exists(); }
    // The header takes the first 1024 bytes and is no segment; a new volume of 3072 bytes has two,
    // the FAT and the files table.
    uint64_t SegmentCount() { return Volume().GetLength() / 1024 - 1; }

    std::string ClosedImage() {
        CloseVolume();
        return ReadWholeFile(VolumePath());
    }

    /// Fifty records fit one segment in the old form, and need two in the new.
    static constexpr uint32_t kOldFiles = 50;

    /// A volume of format 393, padded to `segments` with the last file. That one starts with "z".
    std::string OldImage(ByteOrder order, uint32_t segments = kOldFiles + 1) {
        CreateVolume(order);
        std::string image = ClosedImage();
        image.resize(1024 + segments * 1024);
        Store<uint32_t>(&image[4], 393, order);
        Store(&image[16], kOldFiles, order);
        for (uint32_t i = 0; i < kOldFiles; ++i) {
            char* record = &image[2048 + i * 20];
            const uint32_t count = i + 1 < kOldFiles ? 1 : segments - kOldFiles;
            Store(record, i + 2, order);
            Store(record + 4, count, order);
            // The first record is the table's own, 50 * 20 = 1000 bytes. The last file ends one
            // byte into its last segment: in a volume of 256 segments it has 206 of them and 205 *
            // 1024 + 1 bytes.
            Store<uint32_t>(record + 8, i == 0 ? kOldFiles * 20 : (count - 1) * 1024 + 1, order);
            Store(record + 12, i, order);
            Store<uint16_t>(record + 16, i == 0 ? 1 : 3, order);
        }
        for (uint32_t segment = 2; segment <= segments; ++segment) {
            const bool ends = segment <= kOldFiles || segment == segments;
            // The entry of segment n is at 1024 + (n - 1) * 4. Segments 2 to 50 each end a chain
            // of one; from 51 on, each leads to the next until the last.
            Store(&image[1020 + segment * 4], ends ? UINT32_MAX : segment + 1, order);
        }
        image[1024 + kOldFiles * 1024] = 'z';
        return image;
    }

    /// Opens `image` and runs `scenario` with only the first n writes reaching the disk, for every n. Each
    /// time the recovery is cut short likewise, and then the volume must be sound and pass `check`.
    void KillAtEveryWrite(const std::string& image, const std::function<void()>& scenario,
                          const std::function<void()>& check) {
        const auto survives = [&](uint64_t n, const std::function<void()>& action) {
            // Armed before Reopen, so that the writes made by opening the volume count as well.
            platform::FailNthWrite(n, true);
            const ErrorCode code = ErrorOf([&] {
                Reopen();
                action();
                CloseVolume();
            });
            // Comes before the failure is lifted, or whatever the volume still writes on its way
            // out would reach the disk.
            DropVolume();
            platform::FailNthWrite(0);
            return code == ErrorCode::kNoError;
        };
        // Ends with the first n that the scenario's writes do not reach. That complete run is
        // checked too.
        for (uint64_t n = 1, done = false; !done; ++n) {
            SCOPED_TRACE(n);
            WriteWholeFile(VolumePath(), image);
            done = survives(n, scenario);
            // Cuts the recovery short at its first to fourth write, by turns, so the next one has
            // to work on what a half-done recovery left.
            survives(1 + n % 4, [] {});
            Reopen();
            EXPECT_EQ(CheckCrashedVolume(VolumePath()), std::vector<std::string>{});
            check();
            CloseVolume();
            ASSERT_FALSE(HasFailure());
        }
    }

    void SetReadOnly(bool on) {
        using std::filesystem::perms;
        std::filesystem::permissions(VolumePath(), on ? perms::owner_read : perms::owner_all);
    }
};

TEST_F(Volumes, NewVolumeHasExactlyTheseBytes) {
    const std::string path = mDir.Path("new");
    const auto image = [](const std::string& header, const std::string& fat, const std::string& record) {
        // 9216 is the header plus two segments of 4096, so the table's record is at 1024 + 4096 =
        // 5120. The requested 5000 is lowered to 4096; further down, 0 gives 1024 and 100000 gives
        // 65536.
        std::string bytes(9216, '\0');
        return bytes.replace(0, header.size(), header).replace(1024, 8, fat).replace(5120, 24, record);
    };
    KRT_DataFile(path).Create(5000, 3, 0);
    EXPECT_EQ(ReadWholeFile(path),
              image("\0\2\x20\0\x90\1\1\0\0\x10\0\0\1\0\0\0\1\0\0\0\2\0\0\0\3"s, "\1\0\0\0\xFF\xFF\xFF\xFF"s,
                    "\2\0\0\0\1\0\0\0\x18\0\0\0\0\0\0\0\0\0\0\0\1\0\0\0"s));
    KRT_DataFile(path).Create(4096, 3, 1);
    EXPECT_EQ(ReadWholeFile(path),
              image("\0\1\0\x20\0\1\1\x90\0\0\x10\0\0\0\0\1\0\0\0\1\0\0\0\2\0\0\0\3"s,
                    "\0\0\0\1\xFF\xFF\xFF\xFF"s, "\0\0\0\2\0\0\0\1\0\0\0\0\0\0\0\x18\0\0\0\0\0\1\0\0"s));
    KRT_DataFile(path).Create(0, 1, 0);
    EXPECT_EQ(ReadWholeFile(path).size(), 3072u);
    KRT_DataFile(path).Create(100'000, 1, 0);
    EXPECT_EQ(ReadWholeFile(path).size(), 1024u + 2 * 65'536);
}

TEST_F(Volumes, FatGrowsByMovingTheSegmentBehindIt) {
    Put(1, Pattern(1024, 1));
    // The FAT is segment 1, the files table 2, file 1 has one and file 2 has 253, together 256. At
    // four bytes an entry this fills the one FAT segment, so the next file makes the FAT take
    // segment 2, and the table moves to 257.
    Put(2, Pattern(253 * 1024, 2));
    EXPECT_EQ(SegmentCount(), 256u);
    EXPECT_EQ(Volume().GetHeader().fatSegmentCount, 1u);
    Put(3, "");
    EXPECT_EQ(SegmentCount(), 258u);
    EXPECT_EQ(Volume().GetHeader().filesTableSegment, 257u);

    // The second growth moves the last segment of the very file that needs the room.
    Put(4, Pattern(254 * 1024, 4));
    // File 1 fills its only segment, number 3, which is also the one the FAT takes now. It moves
    // to 513, and the new bytes go to 514.
    Put(1, "more");
    ExpectSound();
    EXPECT_EQ(ReadVolume(VolumePath()).Find(1, 3)->segments, (std::vector<uint32_t>{513, 514}));
    Reopen();
    EXPECT_EQ(Get(1), Pattern(1024, 1) + "more");
    EXPECT_EQ(Get(2), Pattern(253 * 1024, 2));
}

TEST_F(Volumes, FilesTableGrowsWhileTheFatIsFull) {
    for (uint32_t owner = 1; owner <= 41; ++owner)
        Put(owner, "");
    // With its own, the table has 42 records, 42 * 24 = 1008 bytes, so the 43rd needs a second
    // segment. That is the 256th and last that the FAT has an entry for, and the new file needs
    // one more.
    Put(1, Pattern(213 * 1024, 1));
    ASSERT_EQ(SegmentCount(), 255u);
    Put(42, "the 43rd record");
    ExpectSound();
    Reopen();
    EXPECT_EQ(Get(42), "the 43rd record");
}

TEST_F(Volumes, RecordsAndSegmentsAreReusedLowestFirstAndCompactFillsHoles) {
    for (uint32_t owner = 1; owner <= 3; ++owner)
        Put(owner, Pattern(3000, owner));
    Delete(1);
    Put(4, "x");
    const CheckedVolume stored = ReadVolume(VolumePath());
    // Record 0 is the table's own. File 1 had segments 3 to 5, so the lowest free one is 3.
    // Compacting then closes the holes at 4 and 5, and 2 + 1 + 3 + 3 = 9 segments remain.
    EXPECT_EQ(stored.Find(4, 3)->record, 1u);
    EXPECT_EQ(stored.Find(4, 3)->segments, std::vector<uint32_t>{3});

    Volume().Compact();
    EXPECT_EQ(SegmentCount(), 9u);
    EXPECT_EQ(Get(3), Pattern(3000, 3));
    ExpectSound();
    for (const uint32_t owner : {3, 2, 4})
        Delete(owner);
    EXPECT_EQ(SegmentCount(), 2u);
}

TEST_F(Volumes, OnlyACrashFreesTemporaryFilesAndOnlyOnAWritableVolume) {
    const uint32_t temporary = MakeKindWord(FileKind::kJoin, 1);
    Put(1, Pattern(5000, 1), temporary);
    Put(2, "kept");
    Reopen();
    EXPECT_FALSE(Volume().HasCrashed());
    EXPECT_TRUE(Exists(1, temporary));

    // The bytes of a volume that is still open are those a crash would leave. They are written
    // back after the proper close, which would otherwise have the last word.
    const std::string whileOpen = ReadWholeFile(VolumePath());
    CloseVolume();
    WriteWholeFile(VolumePath(), whileOpen);
    SetReadOnly(true);
    Reopen();
    EXPECT_EQ(Get(2), "kept");
    EXPECT_EQ(ClosedImage(), whileOpen);

    SetReadOnly(false);
    Reopen();
    EXPECT_TRUE(Volume().HasCrashed());
    EXPECT_FALSE(Exists(1, temporary));
    EXPECT_EQ(Get(2), "kept");
    ExpectSound();
}

TEST_F(Volumes, OldFilesTableIsConvertedOnceAndReadAsItIsWhenReadOnly) {
    for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
        const std::string image = OldImage(order);
        WriteWholeFile(VolumePath(), image);

        SetReadOnly(true);
        Reopen();
        EXPECT_EQ(Get(kOldFiles - 1), "z");
        EXPECT_EQ(ClosedImage(), image);
        SetReadOnly(false);
        // The second round opens the volume that the first one converted and must find the same
        // table and content.
        for (int round = 0; round < 2; ++round) {
            Reopen();
            EXPECT_EQ(Volume().GetHeader().filesTableForm, 64);
            EXPECT_EQ(Volume().GetHeader().filesTableSegment, 2u);
            EXPECT_EQ(Get(kOldFiles - 1), "z");
            ExpectSound();
        }
    }
}

TEST_F(Volumes, BadVolumeIsRefusedUntouchedAndUnlocked) {
    const std::string sound = ClosedImage();
    const auto patched = [&](size_t offset, uint32_t word) {
        std::string image = sound;
        Store(&image[offset], word, ByteOrder::kLittleEndian);
        return image;
    };
    const std::pair<std::string, ErrorCode> cases[] = {
        {sound.substr(0, 43), ErrorCode::kEndOfFile},    {patched(4, 401), ErrorCode::kCantOpenNewVersion},
        {std::string(5000, '\0'), ErrorCode::kDataFile}, {sound.substr(0, 2500), ErrorCode::kDataFile},
        {patched(8, 1000), ErrorCode::kDataFile},        {patched(12, 9), ErrorCode::kDataFile},
        {patched(20, 3), ErrorCode::kDataFile},          {patched(1024, 0), ErrorCode::kDataFile},
        {patched(2056, 4800), ErrorCode::kDataFile}};
    KRT_DataFile volume(VolumePath());
    for (const auto& [image, code] : cases) {
        WriteWholeFile(VolumePath(), image);
        // A refused Open must give up the file, since the next round rewrites it and opens it
        // through the same object.
        EXPECT_EQ(ErrorOf([&] { volume.Open(); }), code);
        EXPECT_EQ(ReadWholeFile(VolumePath()), image);
    }
}

TEST_F(Volumes, DamagedChainIsNotFollowedAndHarmsNoOtherFile) {
    Put(1, Pattern(3000, 1));
    Put(2, Pattern(3000, 2));
    const std::string sound = ClosedImage();
    // Segment 3 leads to: nothing, the FAT, itself, the other file, beyond the volume, the end.
    for (const uint32_t entry : {0u, 1u, 3u, 6u, 200u, UINT32_MAX}) {
        std::string image = sound;
        // Offset 1032 is the entry of segment 3: 1024 + (3 - 1) * 4. File 1 has segments 3 to 5
        // and file 2 has 6 to 8.
        Store(&image[1032], entry, ByteOrder::kLittleEndian);
        WriteWholeFile(VolumePath(), image);
        Reopen();
        EXPECT_EQ(ErrorOf([&] { Get(1); }), ErrorCode::kDataFile) << entry;
        EXPECT_EQ(ErrorOf([&] { Put(1, Pattern(3000, 1)); }), ErrorCode::kDataFile) << entry;
        // Deleting must work despite the broken chain and may not free segments of file 2, which
        // file 3 could then overwrite.
        Delete(1);
        Put(3, Pattern(5000, 3));
        Reopen();
        EXPECT_EQ(Get(2), Pattern(3000, 2)) << entry;
        CloseVolume();
    }
}

TEST_F(Volumes, GrowthBeyondFourGiBIsRefusedWithNothingChanged) {
    KRT_EmbededFile file(Volume(), 1, kKind);
    file.Create();
    file.Open();
    EXPECT_EQ(ErrorOf([&] { file.SetLength(UINT32_MAX); }), ErrorCode::kDataFile);
    // The offset needs its 64 bits: cut to 32 it would be 0, and the write would fit.
    EXPECT_EQ(ErrorOf([&] { file.WriteTo(uint64_t{1} << 40, "x", 1); }), ErrorCode::kDataFile);
    EXPECT_TRUE(file.IsEmpty());
    EXPECT_EQ(SegmentCount(), 3u);
}

TEST_F(Volumes, EveryFailedWriteIsReportedAndCanBeRetried) {
    const std::string content = Pattern(300'000, 1);
    for (uint64_t n = 1;; ++n) {
        CreateVolume();
        Put(2, Pattern(4000, 2));
        KRT_EmbededFile file(Volume(), 1, kKind);
        const auto scenario = [&] {
            file.Create();
            file.Open();
            file.WriteTo(0, content.data(), static_cast<uint32_t>(content.size()));
            file.Flush();
            Delete(2);
            Volume().Compact();
        };
        const platform::FileCounts before = platform::GetFileCounts();
        // Only the one write fails, and the same objects then run the scenario again without a
        // reopening.
        platform::FailNthWrite(n);
        const ErrorCode code = ErrorOf(scenario);
        platform::FailNthWrite(0);
        if (code == ErrorCode::kNoError) {
            const platform::FileCounts after = platform::GetFileCounts();
            // A run without an error must have made fewer than n writes and syncs; otherwise the
            // failure took place and was not reported.
            EXPECT_LT(after.writes + after.syncs - before.writes - before.syncs, n);
            break;
        }
        ASSERT_EQ(code, ErrorCode{platform::kDiskFull}) << n;
        scenario();
        ExpectSound();
        ASSERT_EQ(Get(1), content) << n;
    }
}

TEST_F(Volumes, AKillWhileTheFatGrowsLosesNothing) {
    // The FAT takes over the files table, a file's first segment, a later one, and a free one.
    Put(1, Pattern(2000, 1));
    Put(2, "");
    Put(3, "next");
    const std::string filling = Pattern(1050 * 1024, 4);
    const auto scenario = [&] {
        Put(4, filling.substr(0, 800 * 1024));
        Delete(2);
        Put(4, filling.substr(800 * 1024));
        EXPECT_EQ(Volume().GetHeader().fatSegmentCount, 5u);
    };
    KillAtEveryWrite(ClosedImage(), scenario, [&] {
        EXPECT_EQ(Get(1), Pattern(2000, 1));
        EXPECT_EQ(Get(3), "next");
        // An early cut leaves file 4 short or absent, and the empty string that Get gives then is
        // a prefix too.
        EXPECT_TRUE(filling.starts_with(Get(4)));
    });
}

// A write-back that changes a file's last bytes and adds new ones after them, as one run of blocks: the old
// bytes may name the new ones (an index page its new neighbour, an inventory a new page), so they change only
// once the new ones are on disk and counted.
TEST_F(Volumes, AKillWhileAFileGrowsChangesNoOldByteBeforeTheNewOnesCount) {
    const std::string before = Pattern(1500, 1);
    const std::string after = Pattern(5000, 2);
    Put(1, before);
    Put(2, "next");
    const auto scenario = [&] { Write(1, 0, after); };
    KillAtEveryWrite(ClosedImage(), scenario, [&] {
        const std::string found = Get(1);
        // Three states pass: all old, all new, or the new length with the first 1500 bytes old and
        // the 3500 behind them new. New bytes at the start of a file that still has its old length
        // fail.
        EXPECT_TRUE(found == before || found == after ||
                    (found.size() == after.size() && found.starts_with(before) &&
                     found.ends_with(after.substr(before.size()))))
            << found.size()
            << " bytes, of the new ones at the start: " << found.starts_with(after.substr(0, 10));
        EXPECT_EQ(Get(2), "next");
    });
}

// A growth whose length failed to be stored: the write-back that tries again stores the new bytes, the
// length and then the old ones, as the first try would have, and what it has written counts once it returns.
TEST_F(Volumes, AGrowthTriedAgainAfterAFailureIsStoredWhenTheTryReturns) {
    const std::string before = Pattern(1500, 1);
    const std::string after = Pattern(5000, 2);
    ErrorCode code{};
    for (uint64_t n = 1; n == 1 || code != ErrorCode::kNoError; ++n) {
        SCOPED_TRACE(n);
        CreateVolume();
        Put(1, before);
        Put(2, "next");
        {
            KRT_EmbededFile file(Volume(), 1, kKind);
            file.Open();
            file.WriteTo(0, after.data(), static_cast<uint32_t>(after.size()));
            platform::FailNthWrite(n);
            code = ErrorOf([&] { file.Flush(); });
            platform::FailNthWrite(0);
            file.Flush();
            // Blocks all further writes before `file` is destroyed, so what the volume holds
            // afterwards was on disk when the second Flush returned.
            platform::FailNthWrite(1, true);
        }
        DropVolume();
        platform::FailNthWrite(0);
        Reopen();
        EXPECT_EQ(CheckCrashedVolume(VolumePath()), std::vector<std::string>{});
        const std::string found = Get(1);
        EXPECT_TRUE(found == after) << found.size() << " bytes";
        EXPECT_EQ(Get(2), "next");
    }
}

// A file's start says how much of the rest counts (an index's header its entry count, its inventory where
// each page lies), so a run of blocks from the start that the volume holds in two places changes the start
// only once the rest is on disk.
TEST_F(Volumes, AKillWhileARunFromTheStartIsWrittenInTwoPlacesChangesTheStartLast) {
    const std::string before = Pattern(3000, 1);
    const std::string after = Pattern(3000, 2);
    Put(1, before.substr(0, 1500));
    Put(2, "next");
    // File 2 has taken segment 5, so file 1 continues at 6: its bytes 0 to 2047 lie in segments 3
    // and 4, the rest apart from them. That is why the check below splits at 2048.
    Write(1, 1500, std::string_view(before).substr(1500));
    const auto scenario = [&] { Write(1, 0, after); };
    KillAtEveryWrite(ClosedImage(), scenario, [&] {
        const std::string found = Get(1);
        ASSERT_EQ(found.size(), after.size());
        EXPECT_TRUE(found.starts_with(before.substr(0, 2048)) || found == after)
            << "the start is new while " << (found.ends_with(before.substr(2048)) ? "the rest is old" : "?");
        EXPECT_EQ(Get(2), "next");
    });
}

TEST_F(Volumes, AKillWhileFilesShrinkGoOrAreCompactedLosesNothing) {
    // The files table and the survivors lie behind the holes, and their chains cross units of the FAT.
    Put(1, Pattern(9000, 1));
    Put(2, Pattern(3000, 2));
    Put(3, Pattern(600 * 1024, 3));
    // With 49 files and its own record the table needs 50 * 24 = 1200 bytes, so it has two
    // segments.
    for (uint32_t owner = 4; owner < 50; ++owner)
        Put(owner, owner < 48 ? "" : Pattern(3000, owner));
    const auto scenario = [&] {
        Delete(49);
        {
            KRT_EmbededFile file(Volume(), 3, kKind);
            file.Open();
            file.SetLength(5000);
        }
        Delete(1);
        Volume().Compact();
    };
    KillAtEveryWrite(ClosedImage(), scenario, [&] {
        EXPECT_EQ(Get(2), Pattern(3000, 2));
        // The cut may fall before or after the new length is stored, so either content passes.
        // Owners 1 and 49 are not looked at, as they may or may not be gone.
        EXPECT_TRUE(Get(3) == Pattern(600 * 1024, 3) || Get(3) == Pattern(5000, 3));
        EXPECT_EQ(Get(48), Pattern(3000, 48));
    });
}

TEST_F(Volumes, AKillWhileAnOldFilesTableIsConvertedLosesNothing) {
    // In the second volume the FAT is full, so it has to grow under the old table.
    for (const uint32_t segments : {kOldFiles + 1, 256u}) {
        // Opening alone converts the table, so the scenario is empty. 256 segments use up a FAT of
        // one segment, while the new table needs two segments where the old one had one.
        KillAtEveryWrite(
            OldImage(ByteOrder::kBigEndian, segments), [] {},
            [&] {
                EXPECT_EQ(Volume().GetHeader().fileCount, kOldFiles);
                EXPECT_TRUE(Get(kOldFiles - 1).starts_with('z'));
            });
    }
}

}  // namespace
}  // namespace quenlo
