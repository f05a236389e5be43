#pragma once

// A volume of the other byte order also keeps its texts in another character set. The two sets share the
// bytes below 0x80 and are permutations of each other above.

#include <cstddef>

namespace quenlo {

/// Copy `length` characters out of, or into, the set of such a volume. `source` may be `destination`.
void KRT_MapCharsFromOtherOrder(const void* source, void* destination, size_t length);
void KRT_MapCharsToOtherOrder(const void* source, void* destination, size_t length);

}  // namespace quenlo
