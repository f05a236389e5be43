#include "fields/base/type_names.h"

namespace quenlo {
namespace {

struct TypeName {
    FieldType type;
    std::string_view written;
    std::string_view read = written;
};

// The codes given as numbers have a name but no field class.
constexpr TypeName kTypeNames[] = {
    {FieldType{1}, "Enum"},
    {FieldType::kBoolean, "Boolean"},
    {FieldType::kByte, "Byte"},
    {FieldType::kShort, "Short"},
    {FieldType::kUShort, "UShort"},
    {FieldType::kLong, "Long"},
    {FieldType::kULong, "ULong"},
    {FieldType::kFloat, "Float"},
    {FieldType::kDouble, "Double"},
    {FieldType::kString, "String"},
    {FieldType::kDate, "Date"},
    {FieldType::kTime, "Time"},
    {FieldType::kDateTime, "DateTime"},
    {FieldType::kObjectPtr, "ObjectPtr"},
    {FieldType::kText, "Text"},
    {FieldType{18}, "Sound"},
    {FieldType::kPicture, "Picture"},
    {FieldType{20}, "Movie"},
    {FieldType::kBLOB, "BLOB"},
    {FieldType::kMedium, "Medium"},
    {FieldType::kUMedium, "UMedium"},
    {FieldType::kFixedBinary, "FixedBinary"},
    {FieldType::kVarBinary, "VarBinary"},
    {FieldType::kVarChar, "VarChar"},
    {FieldType::kLLong, "Long Long"},
    {FieldType::kULLong, "ULong Long"},
    {FieldType{29}, "Long Double", "LDouble"},
    {FieldType::kRecID, "", "ID"},
};

}  // namespace

std::string_view KRT_TypeCodeToName(FieldType type) {
    for (const TypeName& entry : kTypeNames) {
        if (entry.type == type)
            return entry.written;
    }
    return "";
}

FieldType KRT_TypeNameToCode(std::string_view name) {
    for (const TypeName& entry : kTypeNames) {
        if (entry.read == name)
            return entry.type;
    }
    return FieldType::kUnknown;
}

}  // namespace quenlo
