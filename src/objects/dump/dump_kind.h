#pragma once

#include <cstdint>

namespace quenlo {

/// The numbers reach the host.
enum class DumpKind : uint8_t {
    kSQL = 1,  ///< For people and other tools; it cannot be loaded.
    kXML = 2,
};

}  // namespace quenlo
