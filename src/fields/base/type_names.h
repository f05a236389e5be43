#pragma once

#include <string_view>

#include "core/base/types.h"

namespace quenlo {

/// The name of a type in reports and dumps; empty when it has none.
std::string_view KRT_TypeCodeToName(FieldType type);

/// The type that is read under exactly this name, or `kUnknown`.
FieldType KRT_TypeNameToCode(std::string_view name);

/// String and VarChar.
constexpr bool IsStringType(FieldType type) {
    return type == FieldType::kString || type == FieldType::kVarChar;
}

/// FixedBinary and VarBinary.
constexpr bool IsBinaryType(FieldType type) {
    return type == FieldType::kFixedBinary || type == FieldType::kVarBinary;
}

/// BLOB, Text and Picture.
constexpr bool IsBlobType(FieldType type) {
    return type == FieldType::kBLOB || type == FieldType::kText || type == FieldType::kPicture;
}

/// String, VarChar and Text: the types that have a language.
constexpr bool HoldsCharacters(FieldType type) {
    return IsStringType(type) || type == FieldType::kText;
}

/// The string and binary types.
constexpr bool HasMaxLength(FieldType type) {
    return IsStringType(type) || IsBinaryType(type);
}

/// Date, Time and DateTime.
constexpr bool IsDateType(FieldType type) {
    return type == FieldType::kDate || type == FieldType::kTime || type == FieldType::kDateTime;
}

}  // namespace quenlo
