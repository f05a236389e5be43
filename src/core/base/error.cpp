/*
 * Throws plain `xKRT_Exception` objects that carry a code and no message.
 */
#include "core/base/error.h"

namespace quenlo {

void Throw(ErrorCode code) {
    throw xKRT_Exception(code);
}

void ThrowSystemError(int32_t number) {
    Throw(static_cast<ErrorCode>(number));
}

}  // namespace quenlo
