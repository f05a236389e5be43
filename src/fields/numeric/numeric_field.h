#pragma once

// The value file of a number is an array without a header, in the byte order of its volume:
//
//   | record 1 | record 2 | ... | highest record |      each of the type's width
//
// Medium and UMedium take three bytes, low byte first on every volume.

#include <cstdint>

#include "core/base/field_types.h"
#include "fields/base/base_field.h"

namespace quenlo {

/// A column of the numeric family, whose width and number come from the row of `kType`.
template <FieldType kType>
class NumericField : public KRT_BaseField {
public:
    using Number = NumberOf<kType>;
    static constexpr uint32_t kWidth = InfoOf(kType).width;

    explicit NumericField(FieldSeed seed, FieldFlags flags = 0) : NumericField(seed, kType, flags) {}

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
    FoundRecords FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                 bool rightInclusive) override;

protected:
    /// For a type that is stored as this number.
    NumericField(FieldSeed seed, FieldType type, FieldFlags flags)
        : KRT_BaseField(seed, type, flags | FieldFlag::kStored, kWidth) {}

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

using BF_BYTE = NumericField<FieldType::kByte>;
using BF_SHORT = NumericField<FieldType::kShort>;
using BF_USHORT = NumericField<FieldType::kUShort>;
using BF_Medium = NumericField<FieldType::kMedium>;
using BF_UMedium = NumericField<FieldType::kUMedium>;
using BF_LONG = NumericField<FieldType::kLong>;
using BF_ULONG = NumericField<FieldType::kULong>;
using BF_LLong = NumericField<FieldType::kLLong>;
using BF_ULLong = NumericField<FieldType::kULLong>;
using BF_FLOAT = NumericField<FieldType::kFloat>;
using BF_DOUBLE = NumericField<FieldType::kDouble>;

extern template class NumericField<FieldType::kByte>;
extern template class NumericField<FieldType::kShort>;
extern template class NumericField<FieldType::kUShort>;
extern template class NumericField<FieldType::kMedium>;
extern template class NumericField<FieldType::kUMedium>;
extern template class NumericField<FieldType::kLong>;
extern template class NumericField<FieldType::kULong>;
extern template class NumericField<FieldType::kLLong>;
extern template class NumericField<FieldType::kULLong>;
extern template class NumericField<FieldType::kFloat>;
extern template class NumericField<FieldType::kDouble>;

}  // namespace quenlo
