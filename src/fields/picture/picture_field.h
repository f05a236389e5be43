#pragma once

// The value of a Picture:
//
//   | tag 20 (4) | length (4) | JPEG length (2) | 0 (4) | height (2) | width (2) | JPEG |
//
// The tag, and the length of all that follows that word, are in the byte order of the value file. The 16-bit
// words are little-endian, wrap, and are never read. Height and width are 0 after `PutJPEG`.

#include "fields/blob/blob_field.h"
#include "platform/bitmap.h"

namespace quenlo {

/// A BLOB column that holds a JPEG picture for each record.
class BF_Picture final : public BF_BLOB {
public:
    explicit BF_Picture(FieldSeed seed, FieldFlags flags = 0) : BF_BLOB(seed, FieldType::kPicture, flags) {}

    /// A new bitmap of 24 bits; null when the value is no picture or cannot be decoded.
    platform::BitmapBlock GetPicture() const;
    /// Stores a bitmap at a quality of up to 100. After any failure the answer is false and the value stays.
    bool SetPicture(platform::BitmapHandle bitmap, uint16_t quality);

    /// The JPEG from its start marker on, and empty without one; nothing when the value is no picture.
    std::optional<std::string> GetJPEG() const;
    /// Stores `jpeg` unchecked.
    void PutJPEG(Bytes jpeg) { WritePicture(jpeg, 0, 0); }

    /// A picture that was dumped from a volume of the other byte order is turned into this one's.
    void SetValueFromXML(std::string_view text) override;

private:
    bool DIBToJPEG(platform::BitmapHandle bitmap, uint16_t quality);
    void WritePicture(Bytes jpeg, uint32_t width, uint32_t height);
};

}  // namespace quenlo
