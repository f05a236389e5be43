/*
 * Writes the number first, then the engine's text for it in brackets.
 */
#include "support/errors.h"

#include <ostream>

namespace quenlo {

std::ostream& operator<<(std::ostream& out, ErrorCode code) {
    return out << static_cast<int32_t>(code) << " (" << ErrorText(code) << ')';
}

}  // namespace quenlo
