#pragma once

#include <memory>
#include <string_view>

#include "fields/base/base_field.h"

namespace quenlo {

/// A new column without flags, table or files; null when `type` has no field class. String and FixedBinary
/// hold 20 characters, VarChar and VarBinary 504. From the seed of a copy, whose field must be of `type`'s
/// class, it is a copy of that field (see `FieldSeed`).
std::unique_ptr<KRT_BaseField> KRT_MakeField(FieldSeed seed, FieldType type);

/// A copy of `field` with a value of its own, reading from `table` or else from the table of `field`. No
/// table holds it until one is given it. A `type` other than the column's becomes the type of all its copies;
/// null when it has no field class.
std::unique_ptr<KRT_BaseField> KRT_CloneField(const KRT_BaseField& field, FieldTable* table = nullptr,
                                              FieldType type = FieldType::kUnknown);

/// Makes an ObjectPtr field without a target.
using ObjectPtrMaker = std::unique_ptr<KRT_BaseField> (*)(FieldSeed seed);

/// The object layer calls it before it makes or loads a field.
void InstallObjectPtrMaker(ObjectPtrMaker maker);

}  // namespace quenlo
