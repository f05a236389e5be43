/*
 * Stores the size of each bitmap ahead of its bytes, where LockedBitmap finds it again from the
 * handle alone.
 */
#include "platform/bitmap.h"

#include <cstdlib>

namespace quenlo::platform {

void BitmapDeleter::operator()(BitmapHandle handle) const {
    std::free(handle);
}

BitmapBlock AllocateBitmap(size_t size) {
    BitmapBlock block(size <= INT32_MAX ? std::calloc(1, sizeof(uint64_t) + size) : nullptr);
    if (block)
        *static_cast<uint64_t*>(block.get()) = size;
    return block;
}

LockedBitmap::LockedBitmap(BitmapHandle handle) : mHandle(handle) {
    // Adding 1 steps over the eight bytes of the count.
    if (auto* count = static_cast<uint64_t*>(mHandle))
        mBytes = {reinterpret_cast<uint8_t*>(count + 1), static_cast<size_t>(*count)};
}

LockedBitmap::~LockedBitmap() = default;

}  // namespace quenlo::platform
