#pragma once

#include "objects/table/base_object.h"

namespace quenlo {

/// A field that is set up by `parameters` and in no table yet; null when `type` has no field class. A
/// maximum length that the type cannot have gives 627, a deletion control outside 0 to 2 310.
std::unique_ptr<KRT_BaseField> MakeNewField(std::string_view name, FieldType type,
                                            const FieldParameters& parameters);

/// The same for a field that is to replace `old`, with `size` as in `ENX_BaseObject::ChangeFieldType`.
std::unique_ptr<KRT_BaseField> MakeRetypedField(const KRT_BaseField& old, FieldType type, uint32_t size);

}  // namespace quenlo
