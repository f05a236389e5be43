// Replaces the array forms of the global allocation functions of the whole program. They hand out what the
// plain forms do, so that a release through either form meets the allocation it belongs to.

#include "fields/failing_allocation.h"

#include <atomic>
#include <new>

namespace quenlo {
namespace {

std::atomic<size_t> gFailingSize{0};
/// How many more allocations of that size go through before one fails.
std::atomic<int> gToPass{0};

}  // namespace

void FailNextArrayAllocation(size_t size, int nth) {
    gToPass = nth - 1;
    gFailingSize = size;
}

}  // namespace quenlo

void* operator new[](size_t size) {
    using namespace quenlo;
    if (size != 0 && size == gFailingSize && gToPass.fetch_sub(1) == 0) {
        gFailingSize = 0;
        throw std::bad_alloc();
    }
    return ::operator new(size);
}
void operator delete[](void* pointer) noexcept {
    ::operator delete(pointer);
}
void operator delete[](void* pointer, size_t /*size*/) noexcept {
    ::operator delete(pointer);
}
