#pragma once

// One row for each type code: what the layers would otherwise each list for themselves.

#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/base/types.h"

namespace quenlo {

/// What a type of the numeric family computes with. Boolean and the dates are not of the family.
enum class NumberKind : uint8_t { kNone, kUnsigned, kSigned, kFloat };

// The code leads, as it does in each row of the table below; the padding costs a few bytes a type.
struct FieldTypeInfo {  // NOLINT(clang-analyzer-optin.performance.Padding)
    FieldType type;
    /// In reports and dumps; empty when it has none.
    std::string_view name;
    /// What the host's classes and creators and SQL column definitions call it; empty for a code without
    /// a field class.
    std::string_view className = name;
    NumberKind number = NumberKind::kNone;
    /// Of a number of the family: its bytes in a value file.
    uint8_t width = 0;
    /// What a dump gives for it.
    std::string_view readName = name;
};

// The codes given as numbers have a name but no field class.
// clang-format off
inline constexpr FieldTypeInfo kFieldTypes[] = {
    {.type = FieldType{1}, .name = "Enum", .className = {}},
    {.type = FieldType::kBoolean, .name = "Boolean"},
    {.type = FieldType::kByte, .name = "Byte", .number = NumberKind::kUnsigned, .width = 1},
    {.type = FieldType::kShort, .name = "Short", .number = NumberKind::kSigned, .width = 2},
    {.type = FieldType::kUShort, .name = "UShort", .number = NumberKind::kUnsigned, .width = 2},
    {.type = FieldType::kLong, .name = "Long", .number = NumberKind::kSigned, .width = 4},
    {.type = FieldType::kULong, .name = "ULong", .number = NumberKind::kUnsigned, .width = 4},
    {.type = FieldType::kFloat, .name = "Float", .number = NumberKind::kFloat, .width = 4},
    {.type = FieldType::kDouble, .name = "Double", .number = NumberKind::kFloat, .width = 8},
    {.type = FieldType::kString, .name = "String"},
    {.type = FieldType::kDate, .name = "Date"},
    {.type = FieldType::kTime, .name = "Time"},
    {.type = FieldType::kDateTime, .name = "DateTime"},
    {.type = FieldType::kObjectPtr, .name = "ObjectPtr"},
    {.type = FieldType::kText, .name = "Text"},
    {.type = FieldType{18}, .name = "Sound", .className = {}},
    {.type = FieldType::kPicture, .name = "Picture"},
    {.type = FieldType{20}, .name = "Movie", .className = {}},
    {.type = FieldType::kBLOB, .name = "BLOB"},
    {.type = FieldType::kMedium, .name = "Medium", .number = NumberKind::kSigned, .width = 3},
    {.type = FieldType::kUMedium, .name = "UMedium", .number = NumberKind::kUnsigned, .width = 3},
    {.type = FieldType::kFixedBinary, .name = "FixedBinary"},
    {.type = FieldType::kVarBinary, .name = "VarBinary"},
    {.type = FieldType::kVarChar, .name = "VarChar"},
    {.type = FieldType::kLLong, .name = "Long Long", .className = "LLong", .number = NumberKind::kSigned, .width = 8},
    {.type = FieldType::kULLong, .name = "ULong Long", .className = "ULLong", .number = NumberKind::kUnsigned, .width = 8},
    {.type = FieldType{29}, .name = "Long Double", .className = {}, .readName = "LDouble"},
    {.type = FieldType::kRecID, .name = "", .className = {}, .readName = "ID"},
};
// clang-format on

inline constexpr FieldTypeInfo kNoFieldType{.type = FieldType::kUnknown, .name = "", .className = {}};

/// The index in `kFieldTypes` of each code's first row, or `kNoRow`: a type is asked about wherever a field
/// is made or read, so its row is found without a search.
inline constexpr uint8_t kNoRow = UINT8_MAX;
static_assert(std::size(kFieldTypes) < kNoRow);
inline constexpr auto kFieldTypeRows = [] {
    std::array<uint8_t, size_t{UINT8_MAX} + 1> rows{};
    rows.fill(kNoRow);
    for (size_t row = std::size(kFieldTypes); row-- != 0;)
        rows[static_cast<uint8_t>(kFieldTypes[row].type)] = static_cast<uint8_t>(row);
    return rows;
}();

/// The row of `type`; `kNoFieldType` for a code that has none.
constexpr const FieldTypeInfo& InfoOf(FieldType type) {
    const uint8_t row = kFieldTypeRows[static_cast<uint8_t>(type)];
    return row != kNoRow ? kFieldTypes[row] : kNoFieldType;
}

/// The types of the numeric family.
constexpr bool IsNumberType(FieldType type) {
    return InfoOf(type).number != NumberKind::kNone;
}

template <FieldType kType>
consteval auto NumberTypeOf() {
    constexpr FieldTypeInfo kInfo = InfoOf(kType);
    constexpr bool kSigned = kInfo.number == NumberKind::kSigned;
    static_assert(kInfo.number != NumberKind::kNone);
    if constexpr (kInfo.number == NumberKind::kFloat)
        return std::type_identity<std::conditional_t<kInfo.width == 4, float, double>>{};
    else if constexpr (kInfo.width == 1)
        return std::type_identity<std::conditional_t<kSigned, int8_t, uint8_t>>{};
    else if constexpr (kInfo.width == 2)
        return std::type_identity<std::conditional_t<kSigned, int16_t, uint16_t>>{};
    else if constexpr (kInfo.width <= 4)
        return std::type_identity<std::conditional_t<kSigned, int32_t, uint32_t>>{};
    else
        return std::type_identity<std::conditional_t<kSigned, int64_t, uint64_t>>{};
}

/// What a number of the family computes as: a Medium as 32 bits.
template <FieldType kType>
using NumberOf = typename decltype(NumberTypeOf<kType>())::type;

template <class Base, template <FieldType> class Family, class Name, size_t... kRows>
std::unique_ptr<Base> MakeNumberFieldOf(FieldType type, const Name& name,
                                        std::index_sequence<kRows...> /*rows*/) {
    std::unique_ptr<Base> field;
    const auto tryRow = [&](auto code) {
        if constexpr (IsNumberType(code.value)) {
            if (code.value == type)
                field = std::make_unique<Family<code.value>>(name);
        }
        return field != nullptr;
    };
    (tryRow(std::integral_constant<FieldType, kFieldTypes[kRows].type>{}) || ...);
    return field;
}

/// A new `Family<type>` named `name` for a type of the numeric family; null for any other type.
template <class Base, template <FieldType> class Family, class Name>
std::unique_ptr<Base> MakeNumberField(FieldType type, const Name& name) {
    return MakeNumberFieldOf<Base, Family>(type, name, std::make_index_sequence<std::size(kFieldTypes)>{});
}

}  // namespace quenlo
