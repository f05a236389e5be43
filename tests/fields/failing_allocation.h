#pragma once

#include <cstddef>

namespace quenlo {

/// Makes the `nth` next `new[]` of exactly `size` bytes in this program throw `std::bad_alloc`, once, so that
/// a test can fail one chosen buffer. Every other allocation goes on as usual.
void FailNextArrayAllocation(size_t size, int nth = 1);

/// Makes the `nth` next allocation of any size and form in this program throw `std::bad_alloc`, once; 0 fails
/// none. Returns whether the one asked for before came and failed.
bool FailNthAllocation(int nth);

}  // namespace quenlo
