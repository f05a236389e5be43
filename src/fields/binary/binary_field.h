#pragma once

// The value file of a FixedBinary is an array of slots, with the length in the volume's byte order:
//
//   | length (2) | the bytes | zeros up to the maximum length |
//
// A VarBinary is stored as a VarChar is. The bytes of neither are ever mapped.

#include "fields/varchar/varchar_field.h"

namespace quenlo {

/// A column of byte strings up to a maximum length. The buffer holds `GetLength` bytes and zeros behind them.
/// Only Unique gives it an index, whose keys end at the first zero byte.
template <class Base>
class BinaryField : public Base {
public:
    /// The bytes in the buffer; a method field does not compute them. Valid until the value changes.
    Bytes GetBytes() const { return {this->GetBuffer(), this->GetLength()}; }
    /// Cuts `bytes` to the maximum length.
    void SetBytes(Bytes bytes);

    void SetValue(const void* value) override { SetBytes(AsBytes(KeyText(value))); }

    /// At most `maxLength` bytes in hexadecimal; NULL gives the empty text.
    std::optional<std::string> GetValueAsString(uint32_t maxLength = UINT32_MAX) override;
    std::optional<std::string> GetValueAsXML(uint32_t depth) override;
    /// Plain text is no form of a binary value: the bytes stay, and only count as set.
    void SetValueFromText(std::string_view /*text*/) override { this->MarkSet(); }
    void SetValueFromXML(std::string_view text) override;

protected:
    using Base::Base;

private:
    void ConvertValue(KRT_BaseField& source) override;
    FlagRules GetFlagRules() const override { return {.refused = FieldFlag::kIndexed | FieldFlag::kByWords}; }
};

extern template class BinaryField<BF_STRING>;
extern template class BinaryField<BF_VarChar>;

class BF_FixedBinary final : public BinaryField<BF_STRING> {
public:
    BF_FixedBinary(FieldSeed seed, uint16_t maxLength, FieldFlags flags = 0);

private:
    uint32_t ReadValue(RecID record, void* out) override;
    void WriteValue(RecID record) override;
};

class BF_VarBinary final : public BinaryField<BF_VarChar> {
public:
    BF_VarBinary(FieldSeed seed, uint16_t maxLength, FieldFlags flags = 0);

private:
    uint32_t ReadValue(RecID record, void* out) override { return ReadItem(record, out); }
    void WriteValue(RecID record) override { WriteItem(record, GetBytes()); }
};

}  // namespace quenlo
