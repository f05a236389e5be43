#pragma once

// The BLOB file of the older formats, which is only read. Its numbers are always little-endian.
//
//   file          | block size (4) | zeros up to 1,024 | block 1 | block 2 | ...
//   first block   | length (4) | k (4) | the numbers of k further blocks (4 each) | data |
//
// A further block holds data only.

#include "core/volume/embeded_file.h"

namespace quenlo {

/// A value is named by its first block. A damaged one gives `kEndOfBLOB` or `kEndOfFile`.
class KRT_oldBLOBFile final : public KRT_EmbededFile {
public:
    /// `blockSize` is for `Create`.
    KRT_oldBLOBFile(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord, uint32_t blockSize)
        : KRT_EmbededFile(volume, owner, kindWord), mBlockSize(blockSize) {}

    void Create() override;
    /// An impossible block size gives `kField`.
    void Open() override;

    uint32_t GetDataLength(uint32_t first);
    /// Fills `buffer` with the start of the value, as far as that reaches.
    void ReadData(uint32_t first, MutableBytes buffer);

private:
    uint64_t PositionOf(uint32_t block) const;
    uint32_t ReadWord(uint64_t position);

    uint32_t mBlockSize;
};

}  // namespace quenlo
