// Replaces the array forms of the global allocation functions of the whole program. They hand out what the
// plain forms do, so that a release through either form meets the allocation it belongs to.

#include "fields/failing_allocation.h"

#include <atomic>
#include <new>

namespace quenlo {
namespace {

std::atomic<size_t> gFailingSize{0};

}  // namespace

void FailNextArrayAllocation(size_t size) {
    gFailingSize = size;
}

}  // namespace quenlo

void* operator new[](size_t size) {
    size_t armed = size;
    if (size != 0 && quenlo::gFailingSize.compare_exchange_strong(armed, 0))
        throw std::bad_alloc();
    return ::operator new(size);
}
void operator delete[](void* pointer) noexcept {
    ::operator delete(pointer);
}
void operator delete[](void* pointer, size_t /*size*/) noexcept {
    ::operator delete(pointer);
}
