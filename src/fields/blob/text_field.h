#pragma once

#include "fields/blob/blob_field.h"
#include "fields/string/text_keyed_field.h"

namespace quenlo {

extern template class TextKeyedField<BF_BLOB>;

/// A column of texts of any length, stored as a BLOB is, with the characters mapped when the value file has
/// the other byte order. Its index holds the words or the first 255 characters of each text; an empty text
/// has no key.
class BF_TEXT final : public TextKeyedField<BF_BLOB> {
public:
    /// Indexed, Unique and Nullable are dropped from `flags`; `SetFlags` takes them.
    explicit BF_TEXT(FieldSeed seed, FieldFlags flags = 0);

    uint32_t ReadData(MutableBytes buffer, uint32_t offset = 0) const override;
    void WriteData(Bytes data, uint32_t offset = 0) override;

    /// A key is only the start of a text, so it does not count as a change that an update would store.
    void SetValue(const void* value) override;
    /// The text itself; nothing for NULL.
    std::optional<std::string> GetValueAsString(uint32_t maxLength = UINT32_MAX) override;
    /// Reads up to the next quote of either kind, and skips none.
    std::optional<std::string> ParseValue(std::string_view& text) override;

    /// Two empty bounds, like an empty prefix, give the records that are NULL or empty.
    FoundRecords FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                 bool rightInclusive) override;
    KRT_ArraySet FindRangeSorted(const void* left, bool leftInclusive, const void* right,
                                 bool rightInclusive) override;
    std::optional<KRT_BitSet> FindByPrefix(std::string_view prefix) override;

    void LoadProperties(FieldCatalogue& catalogue) override;
    RecID SaveProperties() override;
    void ReadFromStream(KRT_FileStream& stream, uint32_t formatVersion) override;
    void WriteToStream(KRT_FileStream& stream) const override;

private:
    KeyList MakeKeys() override;
    /// Unique is enforced by `CountValue` alone.
    IndexKind GetIndexKind() const override { return IndexKind::kString; }
    std::string_view GetKeySource(uint32_t length, std::string& scratch) const override;
    uint16_t GetKeyLimit() const override { return kMaxKeyLength; }
    std::string_view GetTextPiece(uint32_t offset, std::span<char> room) const override;

    KRT_BitSet FindEmpty() const;
};

}  // namespace quenlo
