// Replaces the global allocation functions of the whole program. Each block carries its size in front, so
// that a release knows what it gives back.

#include "tables/index/allocation_meter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace quenlo {
namespace {

// A whole unit of the strictest ordinary alignment, though the size needs less, so that the
// address behind it is aligned as malloc's own. Where the unit is 16, a request for 100 bytes
// takes 116 and counts as 100.
constexpr size_t kHeader = alignof(std::max_align_t);

std::atomic<size_t> gHeld{0};
std::atomic<size_t> gPeak{0};

void* TryAllocate(size_t size) noexcept {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr)
        return nullptr;
    *static_cast<size_t*>(block) = size;
    // fetch_add gives the total from before, so the size is added once more.
    const size_t held = gHeld.fetch_add(size) + size;
    size_t peak = gPeak.load();
    // A failed exchange loads the current peak into `peak`, so the loop ends once this total is
    // stored or another thread has stored one at least as high.
    while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
    }
    return static_cast<std::byte*>(block) + kHeader;
}

void* Allocate(size_t size) {
    void* pointer = TryAllocate(size);
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}

void Release(void* pointer) noexcept {
    // Deleting null is allowed, and there is no header in front of it to read.
    if (pointer == nullptr)
        return;
    void* block = static_cast<std::byte*>(pointer) - kHeader;
    gHeld.fetch_sub(*static_cast<size_t*>(block));
    std::free(block);
}

}  // namespace

AllocationMeter::AllocationMeter() : mStart(gHeld.load()) {
    // Starts the peak at the present level, so GetPeak begins at 0 and cannot fall below it.
    // Releases lower gHeld alone.
    gPeak = mStart;
}

size_t AllocationMeter::GetPeak() const {
    return gPeak.load() - mStart;
}

}  // namespace quenlo

void* operator new(size_t size) {
    return quenlo::Allocate(size);
}
void* operator new[](size_t size) {
    return quenlo::Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return quenlo::TryAllocate(size);
}
void* operator new[](size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return quenlo::TryAllocate(size);
}
void operator delete(void* pointer) noexcept {
    quenlo::Release(pointer);
}
void operator delete[](void* pointer) noexcept {
    quenlo::Release(pointer);
}
void operator delete(void* pointer, size_t /*size*/) noexcept {
    quenlo::Release(pointer);
}
void operator delete[](void* pointer, size_t /*size*/) noexcept {
    quenlo::Release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t& /*tag*/) noexcept {
    quenlo::Release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t& /*tag*/) noexcept {
    quenlo::Release(pointer);
}
