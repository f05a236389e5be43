#pragma once

// The text of a field's value buffer, and back. A buffer holds its number in the machine's byte order, a
// Medium or UMedium in three bytes, a DateTime as `PackedDateTime`, and a String or VarChar NUL-terminated.
// Text, BLOB, Picture and the binary types have no text form here. Dates follow the current date format.

#include <span>
#include <string>
#include <string_view>

#include "core/base/types.h"

namespace quenlo {

/// Parses `text` into `value`, which has room for the type; a string is cut to fit. Nothing is reported: text
/// that is no number gives 0, except that an LLong or ULLong then stays as it was.
void KRT_TextToValue(MutableBytes value, FieldType type, std::string_view text);

/// The text of `value`; empty for a type without a text form.
std::string KRT_ValueToText(Bytes value, FieldType type);

/// Writes as much of that text as fits into `text` with a NUL behind it, and returns its length.
size_t KRT_ValueToText(Bytes value, FieldType type, std::span<char> text);

}  // namespace quenlo
