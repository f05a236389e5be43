/*
 * Keeps record numbers as bits in a file, behind `mHeaderSize` bytes of header, with record 1 in
 * the lowest bit of the first byte. Searches step over uniform stretches eight bytes at a time and
 * then look at single bits. They share no position except `mFullBytes`: the bytes before it are
 * all 0xFF, and `FirstClear` moves it forward. Whatever clears bits, shortens the map or changes
 * how its bytes read must move it back.
 */
#include "core/volume/bit_set_file.h"

#include <bit>

#include "core/base/byte_order.h"
#include "core/sets/bit_set.h"

namespace quenlo {
namespace {

// Byte 2, bit 3 is record 2 * 8 + 3 + 1 = 20.
RecID RecordOf(uint32_t byteIndex, int bit) {
    return byteIndex * 8 + static_cast<uint32_t>(bit) + 1;
}

}  // namespace

void KRT_BitSetFile::SetBit(RecID record, bool value) {
    if (record == 0)
        return;
    const uint32_t index = (record - 1) / 8;
    const auto mask = static_cast<uint8_t>(1u << (record - 1) % 8);
    const bool inMap = index < GetMapLength();
    const uint8_t old = inMap ? LoadByte(index) : 0;
    const auto byte = static_cast<uint8_t>(value ? old | mask : old & ~mask);
    // Only inside the map can a write be spared; past its end even a zero byte is written.
    if (inMap && byte == old)
        return;
    WriteTo(uint64_t{mHeaderSize} + index, &byte, 1);
    if (!value)
        mFullBytes = std::min(mFullBytes, index);
}

// Returns the first position from `index` on whose byte differs from `filler`, or the map's length
// when there is none.
uint32_t KRT_BitSetFile::SkipBytes(uint32_t index, uint8_t filler) {
    const uint32_t end = GetMapLength();
    const uint64_t fillerWord = filler * uint64_t{0x0101010101010101};
    while (index < end) {
        const Bytes piece = Peek(uint64_t{mHeaderSize} + index);
        size_t same = 0;
        while (same + sizeof(uint64_t) <= piece.size() && Load<uint64_t>(&piece[same]) == fillerWord)
            same += sizeof(uint64_t);
        while (same < piece.size() && piece[same] == filler)
            ++same;
        index += static_cast<uint32_t>(same);
        if (same < piece.size())
            break;
    }
    return std::min(index, end);
}

RecID KRT_BitSetFile::NextSet(RecID after) {
    const uint32_t end = GetMapLength();
    uint32_t index = after / 8;
    if (index >= end)
        return 0;
    // Record `after` + 1 has bit number `after`, counted from 0. For 10 that is byte 1, bit 2, and
    // the mask drops records 9 and 10.
    if (const auto rest = static_cast<uint8_t>(LoadByte(index) & 0xFF << after % 8))
        return RecordOf(index, std::countr_zero(rest));
    index = SkipBytes(index + 1, 0);
    return index == end ? 0 : RecordOf(index, std::countr_zero(LoadByte(index)));
}

RecID KRT_BitSetFile::PrevSet(RecID before) {
    if (before == 0)
        return 0;
    // The candidates are the first `bits` bits.
    for (uint32_t bits = std::min(before - 1, GetMapLength() * 8); bits > 0;) {
        // The test against zero comes out the same in either byte order.
        if (bits % 64 == 0 && ReadNumber<uint64_t>(uint64_t{mHeaderSize} + bits / 8 - 8) == 0) {
            bits -= 64;
            continue;
        }
        const uint32_t index = (bits - 1) / 8;
        // With `bits` at 10 the mask is 0xFF >> 6 = 0x03, which keeps records 9 and 10.
        if (const auto rest = static_cast<uint8_t>(LoadByte(index) & 0xFF >> (7 - (bits - 1) % 8)))
            return RecordOf(index, 7 - std::countl_zero(rest));
        bits = index * 8;
    }
    return 0;
}

RecID KRT_BitSetFile::FirstClear() {
    mFullBytes = SkipBytes(mFullBytes, 0xFF);
    // The byte found has a clear bit, so countr_one is below 8: 0x07 in byte 0 gives 3, which is
    // record 4.
    return mFullBytes == GetMapLength() ? 0 : RecordOf(mFullBytes, std::countr_one(LoadByte(mFullBytes)));
}

void KRT_BitSetFile::Resize(uint32_t bitCount) {
    const auto mapLength = static_cast<uint32_t>((uint64_t{bitCount} + 7) / 8);
    // Left too high, the mark would hide clear bytes that a later growth adds below it.
    mFullBytes = std::min(mFullBytes, mapLength);
    SetLength(uint64_t{mHeaderSize} + mapLength);
}

KRT_BitSet KRT_BitSetFile::ToBitSet() {
    const uint32_t length = GetMapLength();
    if (length == 0)
        return KRT_BitSet();
    std::vector<uint8_t> map(length);
    ReadFrom(mHeaderSize, map.data(), length);
    return KRT_BitSet(length * 8, map);
}

bool KRT_BitSetFile::HoldsAll(const KRT_BitSet& records) {
    using Word = KRT_BitSet::Word;
    const uint32_t length = GetMapLength();
    // The map's bytes from `first` to the end of their block.
    Bytes piece;
    uint64_t first = 0;
    const auto reach = [&](uint64_t byte) {
        if (byte - first >= piece.size()) {
            first = byte;
            piece = Peek(mHeaderSize + byte, length - static_cast<uint32_t>(byte));
        }
    };
    return records.AllMemberWords([&](size_t index, Word word) {
        uint64_t byte = uint64_t{index} * sizeof(Word);
        // The map holds no record past its end, so a word that starts there fails at once.
        if (byte >= length)
            return false;
        reach(byte);
        // A word of the set covers eight bytes of the map, low byte first.
        if (byte + sizeof(Word) <= length && byte - first + sizeof(Word) <= piece.size())
            return (word & ~Load<Word>(&piece[byte - first], ByteOrder::kLittleEndian)) == 0;
        // A word that crosses the end of the piece or of the map is compared byte by byte. Its
        // zero bytes may lie past the map, since they name no record.
        for (; word != 0; ++byte, word >>= 8) {
            const auto wanted = static_cast<uint8_t>(word);
            if (wanted == 0)
                continue;
            if (byte >= length)
                return false;
            reach(byte);
            if ((wanted & ~piece[byte - first]) != 0)
                return false;
        }
        return true;
    });
}

void KRT_BitSetFile::SetCipher(CipherPtr cipher, bool decrypting) {
    KRT_EmbededFile::SetCipher(std::move(cipher), decrypting);
    // Under another cipher the stored bytes may read differently, so nothing is known to be full.
    mFullBytes = 0;
}

void KRT_BitSetFile::Reset() {
    KRT_EmbededFile::Reset();
    mFullBytes = 0;
}

}  // namespace quenlo
