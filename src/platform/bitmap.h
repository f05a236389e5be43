#pragma once

// The blocks of memory in which packed bitmaps pass between the host and the engine. On Windows a handle
// names fixed global memory. On Linux it is the address of a `malloc` block: a 64-bit byte count, then the
// bitmap.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quenlo::platform {

using BitmapHandle = void*;

struct BitmapDeleter {
    void operator()(BitmapHandle handle) const;
};

/// A block of the engine's own; `release` it when it passes to the host.
using BitmapBlock = std::unique_ptr<void, BitmapDeleter>;

/// A new block of `size` zero bytes; null when there is no memory for it.
BitmapBlock AllocateBitmap(size_t size);

/// Gives access to the bytes of a block until the scope ends.
class LockedBitmap {
public:
    explicit LockedBitmap(BitmapHandle handle);
    LockedBitmap(const LockedBitmap&) = delete;
    LockedBitmap& operator=(const LockedBitmap&) = delete;
    ~LockedBitmap();  // NOLINT(performance-trivially-destructible): on Windows it unlocks the block.

    /// None when the handle is null or names no block.
    std::span<uint8_t> GetBytes() const { return mBytes; }

private:
    BitmapHandle mHandle;
    std::span<uint8_t> mBytes;
};

}  // namespace quenlo::platform
