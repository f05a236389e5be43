// The kernel fields of Boolean and the numbers. A setter fills the value buffer; the record is written when
// its table or cursor adds or updates it.

#pragma once

#include <cstdint>

#include "core/base/field_types.h"
#include "kernel/fields/field.h"

namespace quenlo {

/// A field of numbers of type `T`, by default that of the numeric family. Medium and UMedium keep the low 24
/// bits.
template <FieldType kTypeCode, class T = NumberOf<kTypeCode>>
class NumberField : public QNK_Field {
public:
    static constexpr FieldType kType = kTypeCode;

    /// A pointer is a record number, and so a ULong too.
    static constexpr bool Covers(FieldType type) {
        return type == kType || (kType == FieldType::kULong && type == FieldType::kObjectPtr);
    }

    explicit NumberField(std::string_view name, FieldFlags flags = 0) : QNK_Field(name, kType, flags) {}

    T GetValue() const {
        const KRT_BaseField* stored = Loaded();
        if (!stored)
            return 0;
        if constexpr (kType == FieldType::kMedium)
            return LoadMedium(stored->GetBuffer());
        else if constexpr (kType == FieldType::kUMedium)
            return LoadUMedium(stored->GetBuffer());
        else
            return stored->Get<T>();
    }

    void SetValue(T value) {
        KRT_BaseField* stored = GetStored();
        if (!stored)
            return;
        if constexpr (kType == FieldType::kMedium || kType == FieldType::kUMedium)
            StoreMedium(stored->GetBuffer(), static_cast<uint32_t>(value));
        else
            Store(stored->GetBuffer(), value);
        stored->MarkSet();
    }

protected:
    /// For a type that is held as this number.
    NumberField(std::string_view name, FieldType type, FieldFlags flags) : QNK_Field(name, type, flags) {}
};

/// The field of a type of the numeric family.
template <FieldType kType>
using NumberFieldOf = NumberField<kType>;

using QNK_Byte = NumberField<FieldType::kByte>;
using QNK_Short = NumberField<FieldType::kShort>;
using QNK_UShort = NumberField<FieldType::kUShort>;
using QNK_Medium = NumberField<FieldType::kMedium>;
using QNK_UMedium = NumberField<FieldType::kUMedium>;
using QNK_Long = NumberField<FieldType::kLong>;
using QNK_ULong = NumberField<FieldType::kULong>;
using QNK_LLong = NumberField<FieldType::kLLong>;
using QNK_ULLong = NumberField<FieldType::kULLong>;
using QNK_Float = NumberField<FieldType::kFloat>;
using QNK_Double = NumberField<FieldType::kDouble>;

class QNK_Boolean final : public NumberField<FieldType::kBoolean, uint8_t> {
public:
    using NumberField::NumberField;

    bool GetValue() const { return NumberField::GetValue() != 0; }
    void SetValue(bool value) { NumberField::SetValue(value ? 1 : 0); }

    /// The records that hold true, in a set sized by the highest record number.
    std::optional<KRT_BitSet> GetColumn() const;
    /// Overwrites the values from record 1 on with `bits`, low bit first. The current value stays.
    void SetColumn(Bytes bits);
};

}  // namespace quenlo
