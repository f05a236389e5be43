#pragma once

// The value file of a number is an array without a header, in the byte order of its volume:
//
//   | record 1 | record 2 | ... | highest record |      each of the type's width
//
// Medium and UMedium take three bytes, low byte first on every volume.

#include <cstdint>

#include "fields/base/base_field.h"

namespace quenlo {

/// A column of `kWidth`-byte numbers, which compute as `Number`.
template <class Number, FieldType kType, uint32_t kWidth = sizeof(Number)>
class NumericField : public KRT_BaseField {
public:
    explicit NumericField(std::string_view name, FieldFlags flags = 0) : NumericField(name, kType, flags) {}

    Number GetNumber() const { return Decode(GetBuffer()); }
    /// Keeps the low bytes of a number that is too wide.
    void SetNumber(Number number) {
        Encode(GetBuffer(), number);
        MarkSet();
    }

    uint32_t GetMaxTextLength() const override;
    std::optional<std::string> ParseValue(std::string_view& text) override;
    bool HasNumberSlots() const override { return true; }
    const KeyTraits& GetKeyTraits() const override;
    /// NaN equals NaN and sorts below every number.
    int CompareValues(const void* a, const void* b) const override;
    /// An integer bound beyond the type's range lies below or above every value.
    KRT_BitSet FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                               bool rightInclusive) override;

protected:
    /// For a type that is stored as this number.
    NumericField(std::string_view name, FieldType type, FieldFlags flags)
        : KRT_BaseField(name, type, flags | FieldFlag::kStored, kWidth) {}

    uint32_t ReadValue(RecID record, void* out) override;
    void WriteValue(RecID record) override;
    void SwapBytes(void* value, uint32_t size) const override;
    void ConvertValue(KRT_BaseField& source) override;
    bool Evaluate(CompiledMethod& method, const MethodInput& input) override;
    IndexKind GetIndexKind() const override;

private:
    static constexpr bool kIsMedium = kWidth != sizeof(Number);

    static Number Decode(const void* bytes) {
        if constexpr (kType == FieldType::kMedium)
            return LoadMedium(bytes);
        else if constexpr (kType == FieldType::kUMedium)
            return LoadUMedium(bytes);
        else
            return Load<Number>(bytes);
    }

    static void Encode(void* bytes, Number number) {
        if constexpr (kIsMedium)
            StoreMedium(bytes, static_cast<uint32_t>(number));
        else
            Store(bytes, number);
    }
};

using BF_BYTE = NumericField<uint8_t, FieldType::kByte>;
using BF_SHORT = NumericField<int16_t, FieldType::kShort>;
using BF_USHORT = NumericField<uint16_t, FieldType::kUShort>;
using BF_Medium = NumericField<int32_t, FieldType::kMedium, 3>;
using BF_UMedium = NumericField<uint32_t, FieldType::kUMedium, 3>;
using BF_LONG = NumericField<int32_t, FieldType::kLong>;
using BF_ULONG = NumericField<uint32_t, FieldType::kULong>;
using BF_LLong = NumericField<int64_t, FieldType::kLLong>;
using BF_ULLong = NumericField<uint64_t, FieldType::kULLong>;
using BF_FLOAT = NumericField<float, FieldType::kFloat>;
using BF_DOUBLE = NumericField<double, FieldType::kDouble>;

extern template class NumericField<uint8_t, FieldType::kByte>;
extern template class NumericField<int16_t, FieldType::kShort>;
extern template class NumericField<uint16_t, FieldType::kUShort>;
extern template class NumericField<int32_t, FieldType::kMedium, 3>;
extern template class NumericField<uint32_t, FieldType::kUMedium, 3>;
extern template class NumericField<int32_t, FieldType::kLong>;
extern template class NumericField<uint32_t, FieldType::kULong>;
extern template class NumericField<int64_t, FieldType::kLLong>;
extern template class NumericField<uint64_t, FieldType::kULLong>;
extern template class NumericField<float, FieldType::kFloat>;
extern template class NumericField<double, FieldType::kDouble>;

}  // namespace quenlo
