#pragma once

#include <cstddef>

namespace quenlo {

/// Follows what `operator new` hands out in this program, so that a test can bound the memory an operation
/// holds at its peak and not only what it leaves. One meter at a time.
class AllocationMeter {
public:
    AllocationMeter();
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;

    /// The most bytes held at one moment since construction, beyond those held before it.
    size_t GetPeak() const;

private:
    size_t mStart;
};

}  // namespace quenlo
