#pragma once

// Lengths and buffers of the texts that formulas compute. Lengths are added and multiplied in 64 bits.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

namespace quenlo {

/// `length` as the bound of a text: none below 0, and the largest one in place of an overflow.
constexpr uint32_t LengthBound(int64_t length) {
    return static_cast<uint32_t>(std::clamp<int64_t>(length, 0, UINT32_MAX));
}

/// `length`, if a text that long can be made on every build. Else fails as if memory had run out.
inline size_t CheckedLength(uint64_t length) {
    if (length >= INT32_MAX)
        throw std::bad_alloc();
    return static_cast<size_t>(length);
}

/// Puts the NUL behind the first `length` characters, and returns `length`.
inline size_t EndText(std::span<char> buffer, size_t length) {
    buffer[length] = '\0';
    return length;
}

/// The front of `buffer` that takes at most `length` characters and the NUL.
inline std::span<char> Limited(std::span<char> buffer, uint64_t length) {
    return length < buffer.size() ? buffer.first(static_cast<size_t>(length) + 1) : buffer;
}

/// A buffer that an item keeps from record to record, so that it seldom allocates.
class ScratchText {
public:
    /// Room for exactly `length` characters and the NUL. It holds anything, and is valid until the next call.
    std::span<char> Reserve(uint64_t length) {
        const size_t size = CheckedLength(length) + 1;
        if (size > mCapacity) {
            mBytes = std::make_unique_for_overwrite<char[]>(size);
            mCapacity = size;
        }
        return {mBytes.get(), size};
    }

private:
    std::unique_ptr<char[]> mBytes;
    size_t mCapacity = 0;
};

}  // namespace quenlo
