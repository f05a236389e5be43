/*
 * Reads the raw bytes of a volume and checks that its header, FAT and files table agree. The
 * header gives the segment size and the FAT's extent; record 0 of the files table describes that
 * table itself, and its content leads to the other files. Following each chain marks its segments
 * as owned, so the last pass can find entries in use that no file reached. Lesser faults are
 * collected, while one that makes further reading impossible ends the check as an exception that
 * ReadVolume records.
 */
#include "support/volume_checker.h"

#include <algorithm>
#include <stdexcept>

#include "support/temp_dir.h"

namespace quenlo {
namespace {

constexpr uint64_t kHeaderArea = 1024;
constexpr uint64_t kRecordSize = 24;
constexpr uint64_t kEndOfChain = 0xFFFFFFFF;
// CheckCrashedVolume recognises these faults by this ending, so it has to stay the end of the
// message.
constexpr std::string_view kLeaked = " belongs to no file but is not free";

class Checker {
public:
    Checker(std::string bytes, CheckedVolume& result) : mBytes(std::move(bytes)), mResult(result) {}

    void Run() {
        CheckHeader();
        CheckFiles();
        // Covers all entries the FAT has room for, even past the end of the file: one FAT segment
        // of 1024 bytes holds 256, and with 10 segments in the file entries 11 to 256 must be 0.
        for (uint64_t segment = 1; segment <= mFatSegments * mSize / 4; ++segment) {
            const std::string name = "segment " + std::to_string(segment);
            if (segment <= mFatSegments)
                Expect(Entry(segment) == segment, name + " is not marked as part of the FAT");
            else if (segment > mSegments || !mOwned[segment])
                Expect(Entry(segment) == 0, name + std::string(kLeaked));
        }
    }

private:
    void Expect(bool holds, const std::string& fault) {
        if (!holds)
            mResult.faults.push_back(fault);
    }

    // For a rule without which nothing more can be read.
    static void Insist(bool holds, const std::string& fault) {
        if (!holds)
            throw std::runtime_error(fault);
    }

    uint64_t Number(std::string_view bytes, size_t offset, size_t width) const {
        uint64_t value = 0;
        // Byte 1 of the header picks the order: the bytes 01 02 give 0x0201 when it is 2,
        // otherwise 0x0102.
        for (size_t i = 0; i < width; ++i)
            value =
                value << 8 | static_cast<uint8_t>(bytes.at(offset + (mBytes[1] == 2 ? width - 1 - i : i)));
        return value;
    }

    uint64_t Entry(uint64_t segment) const { return Number(mBytes, kHeaderArea + (segment - 1) * 4, 4); }

    // Segments count from 1, so with 4096 bytes each segment 2 starts at 1024 + 4096 = 5120.
    std::string_view Segment(uint64_t segment) const {
        return std::string_view(mBytes).substr(kHeaderArea + (segment - 1) * mSize, mSize);
    }

    void CheckHeader() {
        Insist(mBytes.size() >= kHeaderArea, "no header");
        Expect(mBytes[0] == 0 && mBytes.find_first_not_of('\0', 44) >= kHeaderArea,
               "reserved bytes are not 0");
        mSize = Number(mBytes, 8, 4);
        // The size must be proven before it serves as a divisor below.
        Insist(mSize >= 1024 && mSize <= 65536 && mSize % 1024 == 0, "impossible segment size");
        Expect((mBytes.size() - kHeaderArea) % mSize == 0, "the file ends inside a segment");
        mSegments = (mBytes.size() - kHeaderArea) / mSize;
        mFatSegments = Number(mBytes, 12, 4);
        Insist(mFatSegments >= 1 && mFatSegments < mSegments, "impossible FAT size");
        Insist(mSegments <= mFatSegments * mSize / 4, "more segments than the FAT addresses");
        mOwned.resize(mSegments + 1);
    }

    void CheckFiles() {
        const uint64_t first = Number(mBytes, 20, 4);
        Insist(first > mFatSegments && first <= mSegments, "impossible files-table segment");
        ReadFile(Segment(first).substr(0, kRecordSize), 0);
        // A copy, because ReadFile appends to the same vector and may move its elements.
        const CheckedFile table = mResult.files[0];
        Expect(table.owner == 0 && table.kind == 1 && table.subNumber == 0 && table.segments[0] == first,
               "record 0 is not the files table");
        Expect(table.content.size() % kRecordSize == 0, "the files table ends inside a record");
        for (uint32_t index = 1; index < table.content.size() / kRecordSize; ++index) {
            const std::string record = table.content.substr(index * kRecordSize, kRecordSize);
            // A record of zeros is a free slot; it is skipped but keeps its index.
            if (record != std::string(kRecordSize, '\0'))
                ReadFile(record, index);
        }
        Expect(Number(mBytes, 16, 4) == mResult.files.size(), "the file count is wrong");
    }

    void ReadFile(std::string_view record, uint32_t index) {
        const std::string name = "record " + std::to_string(index);
        CheckedFile file;
        file.record = index;
        file.owner = static_cast<uint32_t>(Number(record, 16, 4));
        file.kind = static_cast<uint16_t>(Number(record, 20, 2));
        file.subNumber = static_cast<uint16_t>(Number(record, 22, 2));
        Expect(Number(record, 16, 8) != 0, name + " is free but not zeroed");
        Expect(!mResult.Find(file.owner, file.kind, file.subNumber), name + " repeats an identity");

        uint64_t segment = Number(record, 0, 4);
        do {
            Insist(segment > mFatSegments && segment <= mSegments, name + " has a broken chain");
            // This also ends a chain that loops, since its own segments are already marked.
            Insist(!mOwned[segment], name + " shares a segment");
            mOwned[segment] = true;
            file.segments.push_back(static_cast<uint32_t>(segment));
            file.content += Segment(segment);
            segment = Entry(segment);
        } while (segment != kEndOfChain);

        const uint64_t length = Number(record, 8, 8);
        Expect(Number(record, 4, 4) == file.segments.size(), name + " miscounts its segments");
        // Even an empty file has one segment; with 4096 bytes each, a length of 4096 needs one and
        // 4097 two.
        Insist(std::max<uint64_t>(1, (length + mSize - 1) / mSize) == file.segments.size(),
               name + " has a length that does not match its chain");
        // Drops the unused tail of the last segment.
        file.content.resize(length);
        mResult.files.push_back(std::move(file));
    }

    std::string mBytes;
    CheckedVolume& mResult;
    uint64_t mSize = 0;
    uint64_t mSegments = 0;
    uint64_t mFatSegments = 0;
    std::vector<bool> mOwned;
};

}  // namespace

const CheckedFile* CheckedVolume::Find(uint32_t owner, uint16_t kind, uint16_t subNumber) const {
    for (const CheckedFile& file : files) {
        if (file.owner == owner && file.kind == kind && file.subNumber == subNumber)
            return &file;
    }
    return nullptr;
}

CheckedVolume ReadVolume(const std::string& path) {
    CheckedVolume result;
    try {
        Checker(ReadWholeFile(path), result).Run();
    } catch (const std::runtime_error& fatal) {
        // Files read before the fatal fault stay in the result.
        result.faults.emplace_back(fatal.what());
    }
    return result;
}

std::vector<std::string> CheckCrashedVolume(const std::string& path) {
    std::vector<std::string> faults = CheckVolume(path);
    // Only segments left allocated without an owner are tolerated after a crash.
    std::erase_if(faults, [](const std::string& fault) { return fault.ends_with(kLeaked); });
    return faults;
}

}  // namespace quenlo
