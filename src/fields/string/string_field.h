#pragma once

// The value file of a String is an array of slots of the maximum length plus one:
//
//   | characters | 0 | zeros, or the rest of a binary value |
//
// On a volume of the other byte order every byte of a slot is mapped (see char_mapping.h).

#include <algorithm>
#include <vector>

#include "fields/string/text_keyed_field.h"

namespace quenlo {

/// A column of texts up to a maximum length. The buffer holds the text and zeros behind it. Whatever is too
/// long is cut without notice.
class BF_STRING : public TextKeyedField<KRT_BaseField> {
public:
    BF_STRING(FieldSeed seed, uint16_t maxLength, FieldFlags flags = 0);

    uint16_t GetMaxLength() const { return GetSettings().maxLength; }
    /// Rewrites the stored values, cutting those that no longer fit. A pending edit stays, cut the same way.
    void SetMaxLength(uint16_t length, bool save);

    /// The text in the buffer; a method field does not compute it. Valid until the value changes.
    std::string_view GetString() const { return TextOf(*this); }
    /// Takes `text` up to its first NUL.
    void SetString(std::string_view text);

    /// The buffer as a little-endian 16-bit count followed by that many bytes, of which the maximum length
    /// less two fit. `GetBinaryValue` returns how many it copied.
    uint16_t GetBinaryValue(MutableBytes out);
    void SetBinaryValue(Bytes data);

    /// The text in the buffer of any String or VarChar field.
    static std::string_view TextOf(const KRT_BaseField& field) {
        return reinterpret_cast<const char*>(field.GetBuffer());
    }

    uint32_t GetMaxTextLength() const override { return GetMaxLength(); }
    void SetValueFromText(std::string_view text) override { SetString(text); }
    /// Reads up to the next quote of either kind, and skips one quote on each side.
    std::optional<std::string> ParseValue(std::string_view& text) override;

    void LoadProperties(FieldCatalogue& catalogue) override;
    void TakeStoredMaxLength(FieldCatalogue& catalogue) override;
    RecID SaveProperties() override;
    void ReadFromStream(KRT_FileStream& stream, uint32_t formatVersion) override;
    void WriteToStream(KRT_FileStream& stream) const override;

protected:
    /// The buffer has `spareBytes` more than the maximum length.
    BF_STRING(FieldSeed seed, FieldType type, uint16_t maxLength, FieldFlags flags, uint8_t spareBytes);

    uint32_t ReadValue(RecID record, void* out) override;
    void WriteValue(RecID record) override;
    void ConvertValue(KRT_BaseField& source) override;
    bool Evaluate(CompiledMethod& method, const MethodInput& input) override;
    IndexKind GetIndexKind() const override;
    std::string_view GetKeySource(uint32_t length, std::string& scratch) const override;
    uint16_t GetKeyLimit() const override { return GetMaxLength(); }

    /// Puts what fits of `bytes` at the start of the buffer, zeroes the rest, and returns how many fitted.
    uint32_t Fill(Bytes bytes);
    /// `text` in the character set of the value file. Valid until the next call.
    Bytes ToStoredChars(Bytes text);
    /// The reverse, in place.
    void FromStoredChars(MutableBytes text) const;

private:
    /// Sets the length of a column whose stored values, if any, have it already.
    void TakeMaxLength(uint16_t length);

    uint8_t mSpareBytes;
    /// This field is the one through which a column gets another maximum length.
    bool mIsResizing = false;
    std::vector<uint8_t> mMappedChars;
};

}  // namespace quenlo
