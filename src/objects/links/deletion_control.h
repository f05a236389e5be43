#pragma once

#include <cstdint>

namespace quenlo {

/// What deleting a record does to the records that are linked to it. The codes are stored.
enum class DeletionControl : uint8_t {
    kSetNull = 0,   ///< They lose the link.
    kCascade = 1,   ///< They are deleted.
    kRestrict = 2,  ///< They keep it from being deleted.
};

}  // namespace quenlo
