// Replaces the plain, array and non-throwing forms of the global allocation functions of the whole program.
// All hand out blocks of `malloc`, so that a release through any form meets the allocation it belongs to.

#include "fields/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace quenlo {
namespace {

std::atomic<size_t> gFailingSize{0};
/// How many more allocations of that size go through before one fails.
std::atomic<int> gToPass{0};

/// How many more allocations of any size go through before one fails; negative for none.
std::atomic<int> gAnyToPass{-1};
std::atomic<bool> gAnyFailed{false};

bool IsAnyFailing() {
    int left = gAnyToPass.load();
    while (left >= 0 && !gAnyToPass.compare_exchange_weak(left, left - 1)) {
    }
    if (left != 0)
        return false;
    gAnyFailed = true;
    return true;
}

}  // namespace

bool FailNthAllocation(int nth) {
    const bool failed = gAnyFailed.exchange(false);
    gAnyToPass = nth - 1;
    return failed;
}

void FailNextArrayAllocation(size_t size, int nth) {
    gToPass = nth - 1;
    gFailingSize = size;
}

}  // namespace quenlo

void* operator new(size_t size) {
    if (quenlo::IsAnyFailing())
        throw std::bad_alloc();
    void* const block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size) {
    using namespace quenlo;
    if (size != 0 && size == gFailingSize && gToPass.fetch_sub(1) == 0) {
        gFailingSize = 0;
        throw std::bad_alloc();
    }
    return ::operator new(size);
}
// The standard library takes these for its temporary buffers; none of them fails on purpose.
void* operator new(size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* pointer, const std::nothrow_t& /*tag*/) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t& /*tag*/) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer, size_t /*size*/) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer) noexcept {
    ::operator delete(pointer);
}
void operator delete[](void* pointer, size_t /*size*/) noexcept {
    ::operator delete(pointer);
}
