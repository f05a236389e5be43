#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quenlo {

/// The number of a record, counted from 1; 0 means none. It never changes while the record exists.
using RecID = uint32_t;

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

inline Bytes AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(Bytes bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// The type of a field. The codes are stored in the catalogue and seen by the host.
enum class FieldType : uint8_t {
    kUnknown = 0,
    kBoolean = 2,
    kByte = 3,
    kShort = 4,
    kUShort = 5,
    kLong = 6,
    kULong = 7,
    kFloat = 8,
    kDouble = 9,
    kString = 10,
    kDate = 12,
    kTime = 13,
    kDateTime = 14,
    kObjectPtr = 15,
    kText = 17,
    kPicture = 19,
    kBLOB = 21,
    kMedium = 22,
    kUMedium = 23,
    kFixedBinary = 24,
    kVarBinary = 25,
    kVarChar = 26,
    kLLong = 27,
    kULLong = 28,
    kRecID = 30,
};

}  // namespace quenlo
