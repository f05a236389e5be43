/*
 * Finds the pixels of a packed bitmap, converts rows between its blue-green-red order and RGB, and
 * builds new 24-bit bitmaps. `Parse` checks the header and sizes once, and the row methods rely on
 * that without checking the row number. What it leaves open is the colour index of each pixel,
 * which `ReadRow` tests itself.
 */
#include "fields/picture/dib.h"

#include "core/base/byte_order.h"

namespace quenlo {
namespace {

constexpr ByteOrder kOrder = ByteOrder::kLittleEndian;

// The places of the header's fields.
constexpr size_t kHeaderSizeAt = 0;
constexpr size_t kWidthAt = 4;
constexpr size_t kHeightAt = 8;
constexpr size_t kPlanesAt = 12;
constexpr size_t kBitCountAt = 14;
constexpr size_t kImageSizeAt = 20;
constexpr size_t kXResolutionAt = 24;
constexpr size_t kYResolutionAt = 28;
constexpr size_t kColoursUsedAt = 32;

constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kColourSize = 4;
constexpr uint16_t kTrueColourBits = 24;
constexpr uint32_t kPixelsPerMetre = 2953;

// Rounds the bits of a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words
// or 12 bytes. The 64-bit product cannot overflow for any width.
uint64_t StrideOf(uint32_t width, uint16_t bitCount) {
    return (uint64_t{bitCount} * width + 31) / 32 * 4;
}

bool HasColourTable(uint16_t bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8;
}

// A count of 0 means a full table at the low depths, so 16 colours for 4 bits, and no table at the
// others. A count given at a higher depth still matters, as the pixels start behind that table.
uint32_t KRT_DIBColourCount(const uint8_t* header, uint16_t bitCount) {
    const auto used = Load<uint32_t>(header + kColoursUsedAt, kOrder);
    return used == 0 && HasColourTable(bitCount) ? 1U << bitCount : used;
}

/// Turns blue, green, red into red, green, blue, or back.
void CopyReversed(const uint8_t* from, uint8_t* to) {
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
}

/// The eight bits of a colour whose five are the lowest of `bits`.
uint8_t Widen(uint32_t bits) {
    // 31 becomes 255, but 0 becomes 7, so black does not stay fully black.
    return static_cast<uint8_t>((bits & 31) * 8 + 7);
}

}  // namespace

std::optional<DIB> DIB::Parse(MutableBytes bytes) {
    if (bytes.size() < kHeaderSize)
        return std::nullopt;
    const auto width = Load<int32_t>(&bytes[kWidthAt], kOrder);
    const auto height = Load<int32_t>(&bytes[kHeightAt], kOrder);
    const auto bitCount = Load<uint16_t>(&bytes[kBitCountAt], kOrder);
    const bool knownDepth = HasColourTable(bitCount) || bitCount == 16 || bitCount == 24 || bitCount == 32;
    // Negative heights, which mark bitmaps stored top row first, are refused because `GetRow`
    // counts from the bottom. A positive width also keeps the stride from being 0 in the division
    // below.
    if (width <= 0 || height <= 0 || !knownDepth)
        return std::nullopt;

    DIB dib;
    dib.mWidth = static_cast<uint32_t>(width);
    dib.mHeight = static_cast<uint32_t>(height);
    const uint64_t pixelsAt =
        kHeaderSize + uint64_t{kColourSize} * KRT_DIBColourCount(bytes.data(), bitCount);
    const uint64_t stride = StrideOf(dib.mWidth, bitCount);
    // The first test keeps the subtraction from wrapping, and dividing avoids a product of stride
    // and height that could overflow.
    if (pixelsAt > bytes.size() || (bytes.size() - pixelsAt) / stride < dib.mHeight)
        return std::nullopt;
    // Reaches past the table into the pixels, so an index beyond the colour count fails only when
    // it leaves the bitmap.
    dib.mColours = bytes.subspan(kHeaderSize);
    dib.mPixels = bytes.data() + pixelsAt;
    dib.mStride = static_cast<size_t>(stride);
    dib.mBitCount = bitCount;
    return dib;
}

bool DIB::ReadRow(uint32_t row, uint8_t* rgb) const {
    const uint8_t* pixels = GetRow(row);
    for (size_t x = 0; x < mWidth; ++x, rgb += kRGBSize) {
        const size_t bit = x * mBitCount;
        const uint8_t* pixel = pixels + bit / 8;
        if (mBitCount >= kTrueColourBits) {
            CopyReversed(pixel, rgb);
        } else if (mBitCount == 16) {
            const auto bits = Load<uint16_t>(pixel, kOrder);
            // Five bits each for red, green and blue from the top down; `Widen` masks off the
            // unused highest bit.
            rgb[0] = Widen(bits >> 10);
            rgb[1] = Widen(bits >> 5);
            rgb[2] = Widen(bits);
        } else {
            // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 is shifted by 4 and
            // pixel 1 by 0.
            const size_t colour = (*pixel >> (8 - mBitCount - bit % 8)) & ((1U << mBitCount) - 1);
            // On failure the pixels before this one have already been written to `rgb`.
            if ((colour + 1) * kColourSize > mColours.size())
                return false;
            CopyReversed(&mColours[colour * kColourSize], rgb);
        }
    }
    return true;
}

void DIB::WriteRow(uint32_t row, const uint8_t* rgb) {
    uint8_t* pixels = GetRow(row);
    for (size_t at = 0; at < size_t{mWidth} * kRGBSize; at += kRGBSize)
        CopyReversed(rgb + at, pixels + at);
}

platform::BitmapBlock KRT_CreateDIB(uint32_t width, uint32_t height) {
    const uint64_t stride = StrideOf(width, kTrueColourBits);
    // Keeps header and pixels within `INT32_MAX` bytes, so the cast below loses nothing. A height
    // of 0 must skip the division.
    if (height != 0 && stride > (INT32_MAX - kHeaderSize) / height)
        return nullptr;
    const auto imageSize = static_cast<uint32_t>(stride * height);
    platform::BitmapBlock block = platform::AllocateBitmap(kHeaderSize + imageSize);
    if (!block)
        return nullptr;

    const platform::LockedBitmap locked(block.get());
    uint8_t* header = locked.GetBytes().data();
    // The colour count and the pixels are not written here, so the block has to arrive zeroed:
    // `Parse` would look for the pixels further on if the count were not 0.
    Store(header + kHeaderSizeAt, kHeaderSize, kOrder);
    Store(header + kWidthAt, width, kOrder);
    Store(header + kHeightAt, height, kOrder);
    Store(header + kPlanesAt, uint16_t{1}, kOrder);
    Store(header + kBitCountAt, kTrueColourBits, kOrder);
    Store(header + kImageSizeAt, imageSize, kOrder);
    Store(header + kXResolutionAt, kPixelsPerMetre, kOrder);
    Store(header + kYResolutionAt, kPixelsPerMetre, kOrder);
    return block;
}

}  // namespace quenlo
