#pragma once

#include <string_view>

#include "kernel/table/base_object.h"

namespace quenlo {

/// A column definition of CREATE TABLE or ALTER TABLE. Its texts lie in the statement.
struct fieldInfo {
    std::string_view name;
    FieldType type = FieldType::kUnknown;
    /// The table that an ObjectPtr points to, which is looked up only when the column is created.
    std::string_view target;
    FieldOptions options;
    FieldFlags flags = FieldFlag::kNullable;
};

/// The type of that name, in any case, or `kUnknown`.
FieldType QNK_FieldTypeByName(std::string_view name);

/// Reads one definition off `text`, up to the first word that is no part of it.
fieldInfo ParseColumn(std::string_view& text);

/// Gives 602 for an unknown target and 349 for a name in use. A column whose flags cannot all be set is
/// dropped again.
void CreateColumn(QNK_BaseObject& table, const fieldInfo& column);

}  // namespace quenlo
