#pragma once

// An index divides its keys into buckets, each with a root of its own. A bucket function never decreases as
// the key grows. Stored indexes depend on these functions and on each type's bucket count.

#include <cstdint>

#include "core/base/byte_order.h"

namespace quenlo {

/// The bucket of a key, which is in the machine's byte order and need not be aligned.
using BucketFunction = uint8_t (*)(const void* key);

struct KeyTraits {
    BucketFunction bucketOf = nullptr;  ///< Null puts every key into bucket 0.
    uint16_t bucketCount = 0;
};

/// Flipping it in a signed key's high byte puts the buckets of negative keys first.
inline constexpr uint8_t kBucketSignBit = 0x80;

inline uint8_t KRT_BucketOfByte(const void* key) {
    return Load<uint8_t>(key);
}

inline uint8_t KRT_BucketOfUShort(const void* key) {
    return static_cast<uint8_t>(Load<uint16_t>(key) >> 8);
}

inline uint8_t KRT_BucketOfShort(const void* key) {
    return KRT_BucketOfUShort(key) ^ kBucketSignBit;
}

/// Reads three bytes.
inline uint8_t KRT_BucketOfMedium(const void* key) {
    return static_cast<uint8_t>(LoadUMedium(key) >> 16) ^ kBucketSignBit;
}

inline uint8_t KRT_BucketOfULong(const void* key) {
    return static_cast<uint8_t>(Load<uint32_t>(key) >> 24);
}

inline uint8_t KRT_BucketOfLong(const void* key) {
    return KRT_BucketOfULong(key) ^ kBucketSignBit;
}

/// A UMedium key is bucketed as the ULong of the same value, so all lie in bucket 0.
inline uint8_t BucketOfUMedium(const void* key) {
    const uint32_t widened = LoadUMedium(key);
    return KRT_BucketOfULong(&widened);
}

}  // namespace quenlo
