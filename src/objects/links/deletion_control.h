#pragma once

#include <cstdint>

#include "core/base/error.h"

namespace quenlo {

/// What deleting a record does to the records that are linked to it. The codes are stored.
enum class DeletionControl : uint8_t {
    kSetNull = 0,   ///< They lose the link.
    kCascade = 1,   ///< They are deleted.
    kRestrict = 2,  ///< They keep it from being deleted.
};

/// Gives `kWrongParameterType` for a code that is none of the above.
inline void RequireDeletionControl(DeletionControl control) {
    Require(control <= DeletionControl::kRestrict, ErrorCode::kWrongParameterType);
}

}  // namespace quenlo
