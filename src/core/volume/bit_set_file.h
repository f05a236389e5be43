#pragma once

//   | the subclass's header | map: record n is bit (n - 1) % 8, low bit first, of byte (n - 1) / 8 |

#include "core/volume/embeded_file.h"

namespace quenlo {

class KRT_BitSet;

/// An embedded file that holds a bit for each record. Bits beyond the map count as clear, and the searches
/// return 0 for none. The file is open.
class KRT_BitSetFile : public KRT_EmbededFile {
public:
    KRT_BitSetFile(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord, uint16_t headerSize = 0)
        : KRT_EmbededFile(volume, owner, kindWord), mHeaderSize(headerSize) {}

    uint16_t GetHeaderSize() const { return mHeaderSize; }

    /// The length of the map in bytes.
    uint32_t GetMapLength() const {
        const uint64_t length = std::max<uint64_t>(GetLength(), mHeaderSize) - mHeaderSize;
        return static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX / 8));
    }

    /// Byte `index` of the map, counted from 0. Throws `kEndOfFile` beyond the map.
    uint8_t LoadByte(uint32_t index) {
        uint8_t byte;
        ReadFrom(uint64_t{mHeaderSize} + index, &byte, 1);
        return byte;
    }

    bool GetBit(RecID record) {
        const uint32_t bit = record - 1;
        return bit / 8 < GetMapLength() && (LoadByte(bit / 8) >> bit % 8 & 1) != 0;
    }

    /// Lengthens the map to the record's byte if need be. Record 0 is ignored.
    void SetBit(RecID record, bool value);

    RecID FirstSet() { return NextSet(0); }
    RecID LastSet() { return PrevSet(UINT32_MAX); }
    RecID NextSet(RecID after);
    RecID PrevSet(RecID before);

    /// The lowest clear bit within the map. It remembers how far the map is full, so the map of a file that
    /// uses this must change only through `SetBit` and `Resize`.
    RecID FirstClear();

    /// Makes the map just long enough for `bitCount` bits. Bytes gained are zeros.
    void Resize(uint32_t bitCount);

    /// The whole map, as a set of eight bits for each of its bytes.
    KRT_BitSet ToBitSet();
    /// Whether every member of `records` has its bit set here. Reads only the bytes under the set's members,
    /// so it costs what the set holds, not what the map does.
    bool HoldsAll(const KRT_BitSet& records);

    void SetCipher(CipherPtr cipher, bool decrypting) override;

protected:
    void Reset() override;

private:
    /// The first byte from `index` on that is not `filler`; the map's length when there is none.
    uint32_t SkipBytes(uint32_t index, uint8_t filler);

    uint16_t mHeaderSize;
    uint32_t mFullBytes = 0;  // The map's bytes before this one have no clear bit.
};

}  // namespace quenlo
