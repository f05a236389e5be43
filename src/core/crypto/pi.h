#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenlo {

/// The first `wordCount` 32-bit words of the fraction of pi, most significant first: 0x243F6A88,
/// 0x85A308D3... The time grows with the square of the count; a thousand words take some milliseconds.
std::vector<uint32_t> FractionOfPi(size_t wordCount);

}  // namespace quenlo
