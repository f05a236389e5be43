/*
 * Runs files inside a volume against plain models in memory and against what `ReadVolume` finds on
 * disk. In the random run each `Subject` pairs a file with the byte string it must equal; the
 * steps change both or compare them, and now and then the whole volume is reopened. The shorter
 * tests take one topic each: zeros after growth, the key that a cipher change needs, length checks
 * in streams, and the searches of a bit set file.
 */
#include <random>

#include <gtest/gtest.h>

#include "core/sets/bit_set.h"
#include "core/volume/bit_set_file.h"
#include "core/volume/file_stream.h"
#include "support/errors.h"
#include "support/volume_checker.h"
#include "support/volume_fixture.h"

namespace quenlo {
namespace {

constexpr uint32_t kKind = MakeKindWord(FileKind::kTable, 2);

class RandomRun : public VolumeFixture, public testing::WithParamInterface<std::tuple<ByteOrder, bool>> {
protected:
    // The owner number names the file in the volume, so a rename has to update it. The ciphers are
    // kept because a new file object has to be given them again.
    struct Subject {
        std::unique_ptr<KRT_EmbededFile> file;
        uint32_t owner = 0;
        CipherPair ciphers;
        std::string model;
    };

    bool UsesKeys() const { return std::get<1>(GetParam()); }
    uint32_t Below(size_t limit) { return static_cast<uint32_t>(mRandom() % limit); }
    CipherPair NewCiphers() { return MakeCipherPair(MakeKey(UsesKeys() ? mKeys[Below(3)] : "")); }

    void Attach(Subject& s) {
        s.file = std::make_unique<KRT_EmbededFile>(Volume(), s.owner, kKind);
        s.file->SetCiphers(s.ciphers);
        // Create also runs on files that exist, after a reopening, and must leave their content,
        // since Compare reads it right afterwards.
        s.file->Create();
        Open(s);
    }

    // A file that has been enciphered may come back padded to a whole unit.
    void Open(Subject& s) {
        s.file->Open();
        // Any length but the exact or the rounded one leaves the model alone and fails in the next
        // Compare. The bytes added to the model are zeros, so the padding has to read as zeros.
        if (UsesKeys() && s.file->GetLength() == RoundUpToUnit(s.model.size()))
            s.model.resize(s.file->GetLength());
    }

    void Compare(Subject& s, size_t offset, size_t length) {
        ASSERT_EQ(s.file->GetLength(), s.model.size());
        const std::string expected = s.model.substr(offset, length);
        std::string actual(expected.size(), '?');
        s.file->ReadFrom(offset, actual.data(), static_cast<uint32_t>(actual.size()));
        ASSERT_TRUE(actual == expected) << "at " << offset;
    }

    void Write(Subject& s) {
        std::string bytes(1 + Below(Below(4) == 0 ? 60'000 : 40), '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(mRandom());
        // May start up to 2999 bytes past the end. The model's resize fills the gap with zeros,
        // and the file has to match: with 100 bytes and a write at 3000, bytes 100 to 2999 read as
        // zero.
        const uint32_t offset = Below(s.model.size() + 3000);
        s.file->WriteTo(offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
        s.model.resize(std::max(s.model.size(), offset + bytes.size()));
        s.model.replace(offset, bytes.size(), bytes);
    }

    void ReopenAll() {
        ExpectSound();
        const CheckedVolume stored = ReadVolume(VolumePath());
        for (Subject& s : mSubjects) {
            std::string content = stored.Find(s.owner, 3, 2)->content.substr(0, s.model.size());
            // Past the last whole cipher block, a shrunk file's bytes cannot be deciphered from its content.
            if (s.ciphers.decryptor) {
                content.resize(content.size() / 8 * 8);
                s.ciphers.decryptor->ProcessBuffer(
                    {reinterpret_cast<uint8_t*>(content.data()), content.size()});
            }
            // The part compared must be a prefix that lacks fewer than eight bytes: of 21
            // enciphered bytes 16 are compared, and 16 + 8 > 21.
            EXPECT_TRUE(s.model.starts_with(content) && content.size() + 8 > s.model.size());
            // The file objects were made from the volume that is about to be reopened, so they go
            // first.
            s.file.reset();
        }
        Reopen();
        for (Subject& s : mSubjects) {
            Attach(s);
            Compare(s, 0, s.model.size());
        }
    }

    void Step(Subject& s) {
        const uint32_t choice = Below(100);
        if (choice < 45) {
            Write(s);
        } else if (choice < 70) {
            Compare(s, Below(s.model.size() + 1), Below(9000));
        } else if (choice < 85) {
            // Lands within about 1500 bytes of the present length: for 10000 that is 8500 to
            // 11499, for 100 it is 0 to 2999. One time in four, a length below 200000 is drawn
            // instead.
            const size_t near = s.model.size() - std::min<size_t>(s.model.size(), 1500) + Below(3000);
            s.model.resize(Below(4) == 0 ? Below(200'000) : near);
            s.file->SetLength(s.model.size());
        } else if (choice < 90) {
            s.file->Close();
            Open(s);
        } else if (choice < 92) {
            const CipherPair next = NewCiphers();
            if (UsesKeys())
                s.file->ChangeCipher(s.ciphers.decryptor, next.encryptor, next.decryptor);
            s.ciphers = next;
        } else if (choice < 94) {
            // A name in use is refused, even the file's own, which the random pick may hit. The
            // fresh number then has to work.
            ASSERT_FALSE(s.file->Rename(mSubjects[Below(mSubjects.size())].owner, kKind));
            ASSERT_TRUE(s.file->Rename(s.owner = ++mLastOwner, kKind));
        } else if (choice < 96) {
            s.file->Delete();
            s.model.clear();
            Attach(s);
        } else if (choice < 98) {
            Volume().Compact();
        } else if (choice < 99) {
            s.file->Flush();
        } else {
            ReopenAll();
        }
    }

    const char* mKeys[3] = {"one", "two", ""};
    std::mt19937 mRandom{static_cast<uint32_t>(std::get<0>(GetParam()))};
    std::vector<Subject> mSubjects{6};
    uint32_t mLastOwner = 0;
};

TEST_P(RandomRun, FilesMatchByteStrings) {
    CreateVolume(std::get<0>(GetParam()));
    for (Subject& s : mSubjects) {
        s.owner = ++mLastOwner;
        s.ciphers = NewCiphers();
        Attach(s);
    }
    for (int step = 0; step < 2500; ++step) {
        Step(mSubjects[Below(mSubjects.size())]);
        ASSERT_LE(GetMainCache()->GetUsed(), ScopedCaches::kSmallest);
        // An ASSERT in a helper leaves only that helper, so the loop itself has to look for
        // failures.
        ASSERT_FALSE(HasFailure()) << "step " << step;
    }
    ReopenAll();
    EXPECT_GT(Volume().GetHeader().fatSegmentCount, 2u);
}

INSTANTIATE_TEST_SUITE_P(EmbeddedFiles, RandomRun,
                         testing::Combine(testing::Values(ByteOrder::kLittleEndian, ByteOrder::kBigEndian),
                                          testing::Bool()));

using EmbeddedFile = VolumeFixture;

TEST_F(EmbeddedFile, LargeGrowthIntoUsedSegmentsReadsAsZeros) {
    KRT_EmbededFile file(Volume(), 1, kKind), keeper(Volume(), 2, kKind);
    file.Create();
    file.Open();
    file.Write(std::string(50'000, 'x').data(), 50'000);
    // Puts the x bytes on disk, so that the segments freed by SetLength(10) hold old content when
    // the growth takes them again. The last non-zero byte must then be the tenth, at index 9.
    file.Flush();
    keeper.Create();
    file.SetLength(10);
    file.SetLength(2'000'000);
    ExpectSound();
    EXPECT_EQ(ReadVolume(VolumePath()).Find(1, 3, 2)->content.find_last_not_of('\0'), 9u);
}

TEST_F(EmbeddedFile, ChangeCipherNeedsThePresentKey) {
    const CipherPair right = MakeCipherPair(MakeKey("right")), wrong = MakeCipherPair(MakeKey("wrong"));
    KRT_EmbededFile file(Volume(), 1, kKind);
    file.Create();
    // The first argument has to match the decryptor in use. The file has none yet, so the call
    // changes nothing, and it raises no error.
    file.ChangeCipher(wrong.decryptor, wrong.encryptor, wrong.decryptor);
    EXPECT_EQ(file.GetDecryptor(), nullptr);
    file.SetCiphers(right);
    file.ChangeCipher(nullptr, nullptr, nullptr);
    file.ChangeCipher(wrong.decryptor, nullptr, nullptr);
    EXPECT_EQ(file.GetDecryptor(), right.decryptor);
}

TEST_F(EmbeddedFile, StreamChecksStoredLengths) {
    CreateVolume(ByteOrder::kBigEndian);
    KRT_FileStream stream(Volume(), 1, kKind);
    stream.Open();
    EXPECT_FALSE(stream.IsOpen());
    stream.Create();
    stream.Open();
    stream.SetWriteThrough(true);
    EXPECT_EQ(stream.PutString("hello"), 9u);
    stream.Put<uint32_t>(1);
    // Four bytes of length, five of text and four of the number make 13. The size is given because
    // the literal holds zeros.
    EXPECT_EQ(ReadVolume(VolumePath()).Find(1, 3, 2)->content, std::string("\0\0\0\5hello\0\0\0\1", 13));

    stream.SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { stream.GetString(4); }), ErrorCode::kAssertionFail);
    stream.SetPosition(0);
    EXPECT_EQ(stream.GetString(5), "hello");
    // Reads the 1 at offset 9 as a length, but no byte follows it.
    EXPECT_EQ(ErrorOf([&] { stream.GetString(); }), ErrorCode::kAssertionFail);
}

TEST_F(EmbeddedFile, BitSetFileMatchesASet) {
    KRT_BitSetFile file(Volume(), 1, kKind, 8);
    file.Create();
    file.Open();
    EXPECT_EQ(file.FirstSet() + file.LastSet() + file.FirstClear(), 0u);
    file.SetBit(20, true);
    file.Flush();
    // Record 20 is bit 19: byte 19 / 8 = 2 of the map, bit 19 % 8 = 3, hence 0x08. Behind the
    // eight bytes that precede the map, that is offset 10.
    EXPECT_EQ(ReadVolume(VolumePath()).Find(1, 3, 2)->content, std::string(10, '\0') + '\x08');

    std::set<RecID> model{20};
    std::mt19937 random(1);
    for (int step = 0; step < 3000; ++step) {
        // A dense start for the search for clear bits, and a sparse rest for the other searches.
        const RecID record = 1 + random() % (step % 20 == 0 ? 30'000 : 100);
        const bool value = random() % 16 != 0;
        file.SetBit(record, value);
        if (value)
            model.insert(record);
        else
            model.erase(record);
        if (step % 500 == 499) {
            const uint32_t bits = 8 * (random() % 2000);
            file.Resize(bits);
            model.erase(model.upper_bound(bits), model.end());
        }
        const RecID probe = random() % 31'000;
        const auto next = model.upper_bound(probe), from = model.lower_bound(probe);
        ASSERT_EQ(file.GetBit(probe), model.contains(probe));
        ASSERT_EQ(file.NextSet(probe), next == model.end() ? 0 : *next);
        ASSERT_EQ(file.PrevSet(probe), from == model.begin() ? 0 : *std::prev(from));
        RecID clear = 1;
        while (model.contains(clear))
            ++clear;
        // A map with every bit set has no clear one, and the search gives 0 rather than a record
        // past its end.
        ASSERT_EQ(file.FirstClear(), clear > file.GetMapLength() * 8 ? 0 : clear);
        if (step % 100 == 99) {
            // Some members, and now and then a probe that may be none.
            KRT_BitSet records(31'000);
            for (const RecID member : model) {
                if (random() % 2 == 0)
                    records.Add(member);
            }
            if (step % 200 == 199)
                records.Add(probe);
            // Without the probe, `records` holds members alone. With it the answer hangs on the
            // probe, except for 0, which a bit set does not store.
            ASSERT_EQ(file.HoldsAll(records), step % 200 != 199 || probe == 0 || model.contains(probe));
        }
    }
    EXPECT_EQ(file.LastSet(), *model.rbegin());
    EXPECT_EQ(file.ToBitSet().Count(), model.size());
}

}  // namespace
}  // namespace quenlo
