#pragma once

// A volume is a header area followed by segments of one size, S, numbered from 1:
//
//   | header, 1,024 bytes | segments 1..F: the FAT | segments of embedded files, and free ones ...
//
//   header    0 u8  0                  12 u32 FAT segments, F       28 u32 password check, 2 words
//             1 u8  byte order         16 u32 files in use          36 u32 open flag
//             2 u16 files-table form   20 u32 files-table segment   40 u32 structure encrypted
//             4 u32 schema << 16 | format version                   44 u32 structure key change
//             8 u32 S                  24 u32 mode
//
//   FAT       a u32 for each segment: 0 free, 0xFFFFFFFF last of its chain, its own number for a segment of
//             the FAT, else the next segment of the chain
//
//   record    0 u32 first segment    8 u64 length    20 u16 kind
//             4 u32 segments        16 u32 owner     22 u16 sub-number
//             (20 bytes, with a u32 length, up to format version 393)
//
// The files table, an array of records, is the embedded file that record 0 describes.

#include <array>
#include <cstdint>

#include "core/base/byte_order.h"
#include "core/base/types.h"

namespace quenlo {

inline constexpr uint16_t kVolumeFormatVersion = 400;

/// What an embedded file holds. Kinds with bit 15 set are temporary: they are freed after a crash.
enum class FileKind : uint16_t {
    kFilesTable = 1,
    kStructure = 2,
    kTable = 3,  ///< The record map (sub-number 0) and the value files of a user table.
    kIndex = 5,
    kSortMap = 6,
    kBlob = 7,
    kNullMap = 10,
    kVarChar = 12,
    kSystemTable = 13,
    kSystemSecondFile = 14,
    kTemporaryTable = 0xFFFB,
    kTemporarySecondFile = 0xFFFC,
    kJoin = 0xFFFD,
    kLocks = 0xFFFE,
    kTemporaryCopy = 0xFFFF,
};

/// An embedded file is known by its owner's number and this word.
constexpr uint32_t MakeKindWord(FileKind kind, uint32_t subNumber = 0) {
    return static_cast<uint32_t>(kind) | subNumber << 16;
}

/// The two parts of a kind word.
constexpr FileKind KindOf(uint32_t kindWord) {
    return static_cast<FileKind>(kindWord & 0xFFFF);
}
constexpr uint16_t SubNumberOf(uint32_t kindWord) {
    return static_cast<uint16_t>(kindWord >> 16);
}

constexpr uint64_t MakeFileID(uint32_t owner, uint32_t kindWord) {
    return owner | uint64_t{kindWord} << 32;
}

/// The header of a volume, in the machine's byte order.
struct KRT_DataFileHeader {
    static constexpr uint32_t kSize = 48;
    static constexpr uint32_t kAreaSize = 1024;
    using Image = std::array<uint8_t, kSize>;

    uint8_t byteOrder = 0;  ///< Anything but 2 means big-endian.
    uint16_t filesTableForm = 0;
    uint16_t formatVersion = 0;
    uint16_t schemaVersion = 0;
    uint32_t segmentSize = 0;
    uint32_t fatSegmentCount = 0;
    uint32_t fileCount = 0;
    uint32_t filesTableSegment = 0;
    uint32_t mode = 0;
    std::array<uint32_t, 2> password{};
    uint32_t openFlag = 0;
    uint32_t structureEncrypted = 0;
    /// A change of the structure key in progress (`StructureKeyChange`). Older files have 0 there.
    uint32_t structureKeyChange = 0;

    ByteOrder GetByteOrder() const {
        return byteOrder == 2 ? ByteOrder::kLittleEndian : ByteOrder::kBigEndian;
    }

    static KRT_DataFileHeader Decode(const Image& image);
    Image Encode() const;
};

/// The description of an embedded file, in the machine's byte order. A free record is all zeros.
struct KRT_FilesTableRecord {
    static constexpr uint32_t kSize = 24;
    static constexpr uint32_t kOldSize = 20;

    uint32_t firstSegment = 0;
    uint32_t segmentCount = 0;
    uint64_t length = 0;
    uint32_t owner = 0;
    uint32_t kindWord = 0;

    uint64_t GetID() const { return MakeFileID(owner, kindWord); }
    bool IsInUse() const { return GetID() != 0; }
    bool IsTemporary() const { return (kindWord & 0x8000) != 0; }

    /// The size of `image`, `kSize` or `kOldSize`, says which form it has.
    static KRT_FilesTableRecord Decode(Bytes image, ByteOrder order);
    void Encode(MutableBytes image, ByteOrder order) const;
};

}  // namespace quenlo
