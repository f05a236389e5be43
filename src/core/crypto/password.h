#pragma once

#include <cstdint>
#include <string_view>

namespace quenlo {

/// What a database stores of its password: two words of 31 bits, both 0 when it has none.
struct PasswordHash {
    uint32_t first = 0;
    uint32_t second = 0;

    bool operator==(const PasswordHash&) const = default;
};

/// The hash of `password`, in which blanks and tabs do not count. It is never the pair of no password.
PasswordHash KRT_HashPassword(std::string_view password);

}  // namespace quenlo
