/*
 * Takes bitmaps from global memory, which knows its own size, so the bytes start right at the
 * handle's address.
 */
#include "platform/bitmap.h"

#include "platform/win32/windows_api.h"

namespace quenlo::platform {

void BitmapDeleter::operator()(BitmapHandle handle) const {
    GlobalFree(handle);
}

BitmapBlock AllocateBitmap(size_t size) {
    return BitmapBlock(size <= INT32_MAX ? GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size) : nullptr);
}

LockedBitmap::LockedBitmap(BitmapHandle handle) : mHandle(handle) {
    if (void* start = mHandle != nullptr ? GlobalLock(mHandle) : nullptr)
        mBytes = {static_cast<uint8_t*>(start), GlobalSize(mHandle)};
}

LockedBitmap::~LockedBitmap() {
    // Without data there was no successful lock, so there is none to undo.
    if (mBytes.data() != nullptr)
        GlobalUnlock(mHandle);
}

}  // namespace quenlo::platform
