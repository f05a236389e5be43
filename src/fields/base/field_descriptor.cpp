/*
 * Constructor and destructor stand here, where the types that the unique pointers delete are
 * complete.
 */
#include "fields/base/field_descriptor.h"

#include "core/volume/bit_set_file.h"
#include "fields/base/compiled_method.h"
#include "fields/base/field_index.h"

namespace quenlo {

KRT_FieldDescriptor::KRT_FieldDescriptor() = default;
KRT_FieldDescriptor::~KRT_FieldDescriptor() = default;

}  // namespace quenlo
