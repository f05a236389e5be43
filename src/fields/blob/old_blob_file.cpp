/*
 * Reads values that are spread over numbered blocks of equal size behind a header area. Open takes
 * the block size from the file, and every block position is computed from it, so it comes before
 * GetDataLength and ReadData. Lengths and lists that do not fit end in an error code.
 */
#include "fields/blob/old_blob_file.h"

#include <algorithm>

#include "core/base/scope_guard.h"

namespace quenlo {
namespace {

constexpr uint32_t kHeaderAreaSize = 1024;
constexpr uint32_t kMinBlockSize = 33;
constexpr uint32_t kWordSize = 4;
constexpr uint32_t kValueHeaderSize = 2 * kWordSize;

}  // namespace

void KRT_oldBLOBFile::Create() {
    if (Exists())
        return;
    KRT_EmbededFile::Create();
    // The base class opens the file, because this class's Open would read a block size that is not
    // written yet.
    KRT_EmbededFile::Open();
    const ScopeGuard close([&] { Close(); });
    uint8_t header[kHeaderAreaSize] = {};
    Store(header, mBlockSize, ByteOrder::kLittleEndian);
    WriteTo(0, header, sizeof(header));
    Flush();
}

void KRT_oldBLOBFile::Open() {
    KRT_EmbededFile::Open();
    if (GetOpenCount() != 1)
        return;
    ScopeGuard close([&] { Close(); });
    mBlockSize = ReadWord(0);
    Require(mBlockSize >= kMinBlockSize, ErrorCode::kField);
    close.Dismiss();
}

uint64_t KRT_oldBLOBFile::PositionOf(uint32_t block) const {
    Require(block != 0, ErrorCode::kEndOfBLOB);
    // Blocks count from 1: with blocks of 512 bytes, block 3 starts at 1024 + 2 * 512 = 2048.
    return kHeaderAreaSize + uint64_t{block - 1} * mBlockSize;
}

uint32_t KRT_oldBLOBFile::ReadWord(uint64_t position) {
    uint8_t word[kWordSize];
    ReadFrom(position, word, kWordSize);
    return Load<uint32_t>(word, ByteOrder::kLittleEndian);
}

uint32_t KRT_oldBLOBFile::GetDataLength(uint32_t first) {
    const uint32_t length = ReadWord(PositionOf(first));
    Require(length <= GetLength(), ErrorCode::kEndOfBLOB);
    return length;
}

void KRT_oldBLOBFile::ReadData(uint32_t first, MutableBytes buffer) {
    const uint64_t list = PositionOf(first) + kValueHeaderSize;
    const uint32_t further = ReadWord(list - kWordSize);
    // Without this the room computed below could wrap. A block of 33 bytes takes at most 25 / 4 =
    // 6 numbers, which leave 33 - 8 - 24 = 1 byte for data.
    Require(further <= (mBlockSize - kValueHeaderSize) / kWordSize, ErrorCode::kEndOfBLOB);

    buffer = buffer.first(std::min<size_t>(buffer.size(), GetDataLength(first)));
    const auto take = [&](uint64_t position, uint32_t room) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(buffer.size(), room));
        if (count != 0)
            ReadFrom(position, buffer.data(), count);
        buffer = buffer.subspan(count);
    };
    take(list + further * kWordSize, mBlockSize - kValueHeaderSize - further * kWordSize);
    for (uint32_t i = 0; i < further && !buffer.empty(); ++i)
        take(PositionOf(ReadWord(list + i * kWordSize)), mBlockSize);
    // Bytes still wanted here mean that the listed blocks hold less than the stored length.
    Require(buffer.empty(), ErrorCode::kEndOfBLOB);
}

}  // namespace quenlo
