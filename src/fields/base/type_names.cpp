/*
 * Looks types up in the table of field types; names given out come from `name`, names matched from
 * `readName`.
 */
#include "fields/base/type_names.h"

#include "core/base/field_types.h"

namespace quenlo {

std::string_view KRT_TypeCodeToName(FieldType type) {
    return InfoOf(type).name;
}

FieldType KRT_TypeNameToCode(std::string_view name) {
    for (const FieldTypeInfo& info : kFieldTypes) {
        if (info.readName == name)
            return info.type;
    }
    return FieldType::kUnknown;
}

}  // namespace quenlo
