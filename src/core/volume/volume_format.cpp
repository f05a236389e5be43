/*
 * Turns the header and the files-table records into their stored bytes and back, field by field,
 * so that struct padding never reaches the disk. Each `Encode` must keep to the offsets that its
 * `Decode` reads. The header carries its own byte order, which is read before anything that
 * depends on it, while a record takes the order from the caller.
 */
#include "core/volume/volume_format.h"

namespace quenlo {

KRT_DataFileHeader KRT_DataFileHeader::Decode(const Image& image) {
    KRT_DataFileHeader header;
    header.byteOrder = image[1];
    const ByteOrder order = header.GetByteOrder();
    const auto word = [&](size_t offset) { return Load<uint32_t>(&image[offset], order); };
    header.filesTableForm = Load<uint16_t>(&image[2], order);
    // A word of 0x00020190 gives format version 400 here and schema version 2 from the upper half.
    header.formatVersion = static_cast<uint16_t>(word(4));
    header.schemaVersion = static_cast<uint16_t>(word(4) >> 16);
    header.segmentSize = word(8);
    header.fatSegmentCount = word(12);
    header.fileCount = word(16);
    header.filesTableSegment = word(20);
    header.mode = word(24);
    header.password = {word(28), word(32)};
    header.openFlag = word(36);
    header.structureEncrypted = word(40);
    header.structureKeyChange = word(44);
    return header;
}

KRT_DataFileHeader::Image KRT_DataFileHeader::Encode() const {
    Image image{0, byteOrder};
    Store(&image[2], filesTableForm, GetByteOrder());
    size_t offset = 4;
    // The order of this list is the layout: eleven words from offset 4 end at 48, the size of the
    // image.
    for (const uint32_t word : {formatVersion | uint32_t{schemaVersion} << 16, segmentSize, fatSegmentCount,
                                fileCount, filesTableSegment, mode, password[0], password[1], openFlag,
                                structureEncrypted, structureKeyChange}) {
        Store(&image[offset], word, GetByteOrder());
        offset += sizeof(word);
    }
    return image;
}

KRT_FilesTableRecord KRT_FilesTableRecord::Decode(Bytes image, ByteOrder order) {
    // Both forms end with the identity, at offset 16 of 24 bytes or 12 of 20.
    const Bytes identity = image.last(sizeof(uint64_t));
    KRT_FilesTableRecord record;
    record.firstSegment = Load<uint32_t>(&image[0], order);
    record.segmentCount = Load<uint32_t>(&image[4], order);
    record.length =
        image.size() == kSize ? Load<uint64_t>(&image[8], order) : Load<uint32_t>(&image[8], order);
    record.owner = Load<uint32_t>(&identity[0], order);
    record.kindWord = MakeKindWord(Load<FileKind>(&identity[4], order), Load<uint16_t>(&identity[6], order));
    return record;
}

void KRT_FilesTableRecord::Encode(MutableBytes image, ByteOrder order) const {
    const MutableBytes identity = image.last(sizeof(uint64_t));
    Store(&image[0], firstSegment, order);
    Store(&image[4], segmentCount, order);
    if (image.size() == kSize)
        Store(&image[8], length, order);
    else
        Store(&image[8], static_cast<uint32_t>(length), order);
    Store(&identity[0], owner, order);
    // Kind and sub-number are stored as two halves, not as one word: in big-endian, kind 3 with
    // sub-number 1 becomes 00 03 00 01, not 00 01 00 03.
    Store(&identity[4], static_cast<uint16_t>(kindWord), order);
    Store(&identity[6], SubNumberOf(kindWord), order);
}

}  // namespace quenlo
