/*
 * Keeps a JPEG in a BLOB behind an 18-byte header and converts it to and from bitmaps. Storing
 * runs from SetPicture through DIBToJPEG to WritePicture, which builds the whole value in memory
 * and hands it to WriteData once. Reading runs from GetPicture through GetJPEG, which checks the
 * header before the JPEG is decoded.
 */
#include "fields/picture/picture_field.h"

#include <algorithm>

#include "core/base/scope_guard.h"
#include "core/text/text_helpers.h"
#include "fields/picture/jpeg.h"

namespace quenlo {
namespace {

constexpr uint32_t kPictureTag = 20;
constexpr uint16_t kBestQuality = 100;
constexpr std::string_view kStartOfImage = "\xFF\xD8";

// The places of the fields of a value.
constexpr uint32_t kTagAt = 0;
constexpr uint32_t kLengthAt = 4;
constexpr uint32_t kShortLengthAt = 8;
constexpr uint32_t kHeightAt = 14;
constexpr uint32_t kWidthAt = 16;
constexpr uint32_t kJPEGAt = 18;

/// Where the bytes begin that the length word counts.
constexpr uint32_t kCountedFrom = kShortLengthAt;

}  // namespace

platform::BitmapBlock BF_Picture::GetPicture() const {
    const std::optional<std::string> jpeg = GetJPEG();
    return jpeg ? KRT_DecompressJPEGToDIB(AsBytes(*jpeg)) : nullptr;
}

bool BF_Picture::SetPicture(platform::BitmapHandle bitmap, uint16_t quality) {
    return IgnoreFailure([&] { return IsWritable() && DIBToJPEG(bitmap, std::min(quality, kBestQuality)); })
        .value_or(false);
}

bool BF_Picture::DIBToJPEG(platform::BitmapHandle bitmap, uint16_t quality) {
    const platform::LockedBitmap locked(bitmap);
    const std::optional<DIB> dib = DIB::Parse(locked.GetBytes());
    if (!dib)
        return false;
    // Encoding comes before any write, so a bitmap that cannot be encoded leaves the stored value
    // as it was.
    const std::optional<std::vector<uint8_t>> jpeg = KRT_CompressDIBToJPEG(*dib, quality);
    if (jpeg)
        WritePicture(*jpeg, dib->GetWidth(), dib->GetHeight());
    return jpeg.has_value();
}

std::optional<std::string> BF_Picture::GetJPEG() const {
    std::string value = ReadAll();
    if (value.size() < kJPEGAt || Load<uint32_t>(&value[kTagAt], GetValueOrder()) != kPictureTag)
        return std::nullopt;
    // Added in 64 bits, so that a very large length word cannot wrap. For a JPEG of 1000 bytes the
    // word holds 1010, and 8 + 1010 gives 1018, the size of the value.
    const uint64_t end = uint64_t{kCountedFrom} + Load<uint32_t>(&value[kLengthAt], GetValueOrder());
    if (end < kJPEGAt || end > value.size())
        return std::nullopt;
    value.resize(static_cast<size_t>(end));
    // Without a marker `find` gives npos, and the erase then empties the string.
    value.erase(0, value.find(kStartOfImage, kJPEGAt));
    return value;
}

void BF_Picture::SetValueFromXML(std::string_view text) {
    if (text.empty())
        return;
    std::vector<uint8_t> value = KRT_HexTextToBinary(text);
    const ByteOrder other =
        GetValueOrder() == ByteOrder::kLittleEndian ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian;
    // Tag 20 read in the wrong order is 0x14000000, so a value already in this volume's order
    // fails the test and is stored as it came. The size check covers both words swapped below.
    if (value.size() >= kCountedFrom && Load<uint32_t>(&value[kTagAt], other) == kPictureTag) {
        for (const uint32_t word : {kTagAt, kLengthAt})
            Store(&value[word], Load<uint32_t>(&value[word], other), GetValueOrder());
    }
    WriteData(value);
}

void BF_Picture::WritePicture(Bytes jpeg, uint32_t width, uint32_t height) {
    std::vector<uint8_t> value(kJPEGAt + jpeg.size());
    Store(&value[kTagAt], kPictureTag, GetValueOrder());
    Store(&value[kLengthAt], static_cast<uint32_t>(value.size() - kCountedFrom), GetValueOrder());
    Store(&value[kShortLengthAt], static_cast<uint16_t>(jpeg.size()), ByteOrder::kLittleEndian);
    Store(&value[kHeightAt], static_cast<uint16_t>(height), ByteOrder::kLittleEndian);
    Store(&value[kWidthAt], static_cast<uint16_t>(width), ByteOrder::kLittleEndian);
    std::copy(jpeg.begin(), jpeg.end(), value.begin() + kJPEGAt);
    WriteData(value);
}

}  // namespace quenlo
