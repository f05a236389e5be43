#pragma once

#include <memory>
#include <string_view>

#include "core/base/types.h"

namespace quenlo {

class QNK_Field;

/// A declared field of the class for `type`, in no table and with default parameters; null when there is no
/// such class. The record number gets a `QNK_ULong`.
std::unique_ptr<QNK_Field> QNK_MakeField(std::string_view name, FieldType type);

/// Whether the kernel class of `declared` can read and write a stored field of type `stored`.
bool CanStandFor(FieldType declared, FieldType stored);

}  // namespace quenlo
