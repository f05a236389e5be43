/*
 * Moves byte strings between the field's buffer, hexadecimal text, other columns and the value
 * file. Values from XML and from other columns go through SetBytes, which fills the buffer and
 * records the length; the getters calculate a method field before they read the buffer.
 */
#include "fields/binary/binary_field.h"

#include <cstring>

#include "core/text/text_helpers.h"
#include "core/volume/embeded_file.h"
#include "fields/base/type_names.h"
#include "fields/blob/blob_field.h"

namespace quenlo {
namespace {

/// The length in front of the bytes of a FixedBinary.
using SlotLength = uint16_t;

}  // namespace

template <class Base>
void BinaryField<Base>::SetBytes(Bytes bytes) {
    this->SetLength(this->Fill(bytes));
    this->MarkSet();
}

template <class Base>
std::optional<std::string> BinaryField<Base>::GetValueAsString(uint32_t maxLength) {
    this->RequireUnlocked();
    this->Calculate();
    return KRT_BinaryToHexText(GetBytes().first(std::min(maxLength, this->GetLength())), 0);
}

template <class Base>
std::optional<std::string> BinaryField<Base>::GetValueAsXML(uint32_t depth) {
    this->RequireUnlocked();
    this->Calculate();
    return this->BinaryToXML(GetBytes(), depth);
}

template <class Base>
void BinaryField<Base>::SetValueFromXML(std::string_view text) {
    SetBytes(KRT_HexTextToBinary(text));
}

template <class Base>
void BinaryField<Base>::ConvertValue(KRT_BaseField& source) {
    const FieldType type = source.GetType();
    // A blob is read only up to the maximum length, as SetBytes would cut the rest; a number gives
    // the raw bytes of its buffer.
    if (IsStringType(type))
        SetBytes(AsBytes(BF_STRING::TextOf(source)));
    else if (IsBlobType(type))
        SetBytes(AsBytes(static_cast<const BF_BLOB&>(source).ReadAll(this->GetMaxLength())));
    else
        SetBytes({source.GetBuffer(), IsBinaryType(type) ? source.GetLength() : source.GetValueSize()});
}

// The header declares these two extern, so a further base needs a line both there and here.
template class BinaryField<BF_STRING>;
template class BinaryField<BF_VarChar>;

BF_FixedBinary::BF_FixedBinary(FieldSeed seed, uint16_t maxLength, FieldFlags flags)
    : BinaryField(seed, FieldType::kFixedBinary, maxLength, flags, sizeof(SlotLength)) {}

uint32_t BF_FixedBinary::ReadValue(RecID record, void* out) {
    if (!GetValueFile())
        return 0;
    GetValueFile()->ReadFrom(SlotOffset(record, GetValueSize()), out, GetValueSize());
    auto* const slot = static_cast<uint8_t*>(out);
    // The cap keeps the move and the clearing below inside the slot, whatever length the file
    // holds.
    const uint32_t length = std::min(Load<SlotLength>(slot, GetValueFile()->GetByteOrder()), GetMaxLength());
    // Source and target overlap, hence memmove. With a maximum of 6 and a length of 3, bytes 2 to
    // 4 of the slot move to 0 to 2, and bytes 3 to 7 become zero.
    std::memmove(slot, slot + sizeof(SlotLength), length);
    std::memset(slot + length, 0, GetValueSize() - length);
    return length;
}

void BF_FixedBinary::WriteValue(RecID record) {
    KRT_EmbededFile& file = *GetValueFile();
    const uint64_t slot = SlotOffset(record, GetValueSize());
    file.WriteNumber(slot, static_cast<SlotLength>(GetLength()));
    // Writes the full maximum length, so that the zeros behind a short value cover what a longer
    // one left in the slot.
    file.WriteTo(slot + sizeof(SlotLength), GetBuffer(), GetMaxLength());
}

BF_VarBinary::BF_VarBinary(FieldSeed seed, uint16_t maxLength, FieldFlags flags)
    : BinaryField(seed, FieldType::kVarBinary, maxLength, flags) {}

}  // namespace quenlo
