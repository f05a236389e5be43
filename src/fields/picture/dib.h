#pragma once

// A packed device-independent bitmap. All numbers are little-endian.
//
//   | header (40) | colour table: blue, green, red, 0 | rows, the bottom one first, each padded to 4 bytes |

#include <cstdint>
#include <optional>

#include "core/base/types.h"
#include "platform/bitmap.h"

namespace quenlo {

/// The bytes of a pixel as red, green and blue.
inline constexpr uint32_t kRGBSize = 3;

/// Access to the rows of a bitmap, whose bytes it does not own. Rows count from 0 at the top.
class DIB {
public:
    /// Nothing unless the bitmap has pixels, of 1, 4, 8, 16, 24 or 32 bits, and they all lie in `bytes`.
    static std::optional<DIB> Parse(MutableBytes bytes);

    uint32_t GetWidth() const { return mWidth; }
    uint32_t GetHeight() const { return mHeight; }

    /// Writes the pixels of a row to `rgb`. False when the colour of one lies outside the bitmap's bytes.
    bool ReadRow(uint32_t row, uint8_t* rgb) const;
    /// The reverse, for a bitmap of 24 bits.
    void WriteRow(uint32_t row, const uint8_t* rgb);

private:
    DIB() = default;

    uint8_t* GetRow(uint32_t row) const { return mPixels + (mHeight - 1 - row) * mStride; }

    Bytes mColours;  // From the colour table to the end of the bitmap.
    uint8_t* mPixels = nullptr;
    size_t mStride = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint16_t mBitCount = 0;
};

/// A new black bitmap of 24 bits; null when it is too large to be had.
platform::BitmapBlock KRT_CreateDIB(uint32_t width, uint32_t height);

}  // namespace quenlo
