#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quenlo {

/// The order of the bytes of a stored number. The values are the ones in a volume's header.
enum class ByteOrder : uint8_t {
    kBigEndian = 1,
    kLittleEndian = 2,
};

inline constexpr ByteOrder kNativeByteOrder =
    std::endian::native == std::endian::little ? ByteOrder::kLittleEndian : ByteOrder::kBigEndian;

/// `value`, an integer or a floating-point number, with its bytes reversed.
template <class T>
constexpr T SwapBytes(T value) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    if constexpr (sizeof(T) == 1)
        return value;
    else if constexpr (sizeof(T) == 2)
        return std::bit_cast<T>(__builtin_bswap16(std::bit_cast<uint16_t>(value)));
    else if constexpr (sizeof(T) == 4)
        return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
    else
        return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
}

/// The number stored in `order` at `source`, which need not be aligned.
template <class T>
inline T Load(const void* source, ByteOrder order = kNativeByteOrder) {
    T value;
    std::memcpy(&value, source, sizeof(T));
    return order == kNativeByteOrder ? value : SwapBytes(value);
}

/// Stores `value` in `order` at `target`, which need not be aligned.
template <class T>
inline void Store(void* target, T value, ByteOrder order = kNativeByteOrder) {
    if (order != kNativeByteOrder)
        value = SwapBytes(value);
    std::memcpy(target, &value, sizeof(T));
}

/// The three bytes at `source`, low byte first, as the value buffers of Medium and UMedium fields hold them.
inline uint32_t LoadUMedium(const void* source) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16;
}

inline int32_t LoadMedium(const void* source) {
    return static_cast<int32_t>(LoadUMedium(source) << 8) >> 8;
}

/// Stores the low three bytes of `value`, low byte first.
inline void StoreMedium(void* target, uint32_t value) {
    auto* bytes = static_cast<uint8_t*>(target);
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
}

}  // namespace quenlo
