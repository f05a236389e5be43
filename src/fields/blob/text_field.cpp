/*
 * Gives a BLOB column the behaviour of text: bytes pass through a character mapping on their way
 * to and from a value file of the other byte order, and searches go to the keyed base class. An
 * empty text makes no key, so the index cannot find it. Searches whose bounds are all empty
 * therefore go to FindEmpty, which looks at data sizes instead.
 */
#include "fields/blob/text_field.h"

#include <vector>

#include "core/text/ascii.h"
#include "fields/string/char_mapping.h"

namespace quenlo {
namespace {

// A missing bound is not an empty one: it leaves that side open. A text that starts with a NUL
// counts as empty.
bool IsEmptyBound(TextBound bound) {
    return bound && UpToNul(*bound).empty();
}

}  // namespace

BF_TEXT::BF_TEXT(FieldSeed seed, FieldFlags flags) : TextKeyedField(seed, FieldType::kText, flags) {}

uint32_t BF_TEXT::ReadData(MutableBytes buffer, uint32_t offset) const {
    const uint32_t count = BF_BLOB::ReadData(buffer, offset);
    // Maps in place, and only the bytes that were read; the rest of the buffer stays as it was.
    if (GetValueOrder() != kNativeByteOrder)
        KRT_MapCharsFromOtherOrder(buffer.data(), buffer.data(), count);
    return count;
}

void BF_TEXT::WriteData(Bytes data, uint32_t offset) {
    if (GetValueOrder() == kNativeByteOrder) {
        BF_BLOB::WriteData(data, offset);
        return;
    }
    // The caller's bytes are read-only, so the mapping needs a copy. It has the same length, which
    // keeps `offset` valid.
    std::vector<uint8_t> mapped(data.size());
    KRT_MapCharsToOtherOrder(data.data(), mapped.data(), data.size());
    BF_BLOB::WriteData(mapped, offset);
}

void BF_TEXT::SetValue(const void* value) {
    TextKeyedField::SetValue(value);
    SetChanged(false);
}

std::optional<std::string> BF_TEXT::GetValueAsString(uint32_t maxLength) {
    RequireUnlocked();
    return IsNull() ? std::nullopt : std::optional(ReadAll(maxLength));
}

std::optional<std::string> BF_TEXT::ParseValue(std::string_view& text) {
    // Without a quote the whole text is taken. From abc'def it takes abc and leaves the text at
    // the quote.
    const std::string value(text.substr(0, text.find_first_of("'\"")));
    text.remove_prefix(value.size());
    return value;
}

std::string_view BF_TEXT::GetKeySource(uint32_t length, std::string& scratch) const {
    // The view returned points into `scratch`, so it lasts only until that is changed or
    // destroyed.
    scratch = ReadAll(length);
    return scratch;
}

std::string_view BF_TEXT::GetTextPiece(uint32_t offset, std::span<char> room) const {
    // A method computes its whole text for each piece.
    if (IsMethod())
        return TextKeyedField::GetTextPiece(offset, room);
    const uint32_t size = GetDataSize();
    // For a text of 600 bytes and room for 256, the offsets 0, 256 and 512 give 256, 256 and 88
    // bytes. From 600 on the piece is empty, and the test keeps the subtraction from wrapping.
    const uint32_t count =
        offset < size ? static_cast<uint32_t>(std::min<size_t>(size - offset, room.size())) : 0;
    if (count != 0)
        ReadData({reinterpret_cast<uint8_t*>(room.data()), count}, offset);
    return {room.data(), count};
}

KeyList BF_TEXT::MakeKeys() {
    return GetDataSize() == 0 ? KeyList() : TextKeyedField::MakeKeys();
}

KRT_BitSet BF_TEXT::FindEmpty() const {
    return FindWhere([](const BF_BLOB& copy) { return copy.GetDataSize() == 0; });
}

FoundRecords BF_TEXT::FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                      bool rightInclusive) {
    if (IsEmptyBound(left) && IsEmptyBound(right))
        return FindEmpty();
    return TextKeyedField::FindRangeByText(left, leftInclusive, right, rightInclusive);
}

KRT_ArraySet BF_TEXT::FindRangeSorted(const void* left, bool leftInclusive, const void* right,
                                      bool rightInclusive) {
    if (IsEmptyBound(BoundAt(left)) && IsEmptyBound(BoundAt(right)))
        return KRT_ArraySet(FindEmpty());
    return TextKeyedField::FindRangeSorted(left, leftInclusive, right, rightInclusive);
}

std::optional<KRT_BitSet> BF_TEXT::FindByPrefix(std::string_view prefix) {
    return IsEmptyBound(prefix) ? FindEmpty() : TextKeyedField::FindByPrefix(prefix);
}

void BF_TEXT::LoadProperties(FieldCatalogue& catalogue) {
    BF_BLOB::LoadProperties(catalogue);
    LoadLanguage(catalogue);
}

RecID BF_TEXT::SaveProperties() {
    const RecID item = BF_BLOB::SaveProperties();
    SaveLanguage();
    return item;
}

void BF_TEXT::ReadFromStream(KRT_FileStream& stream, uint32_t formatVersion) {
    // The language word follows the BLOB's own data, so this order must match the one in
    // WriteToStream.
    BF_BLOB::ReadFromStream(stream, formatVersion);
    ReadLanguageWord(stream);
}

void BF_TEXT::WriteToStream(KRT_FileStream& stream) const {
    BF_BLOB::WriteToStream(stream);
    WriteLanguageWord(stream);
}

}  // namespace quenlo
