#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenlo {

enum class CompareOperator : uint8_t {
    kEqual = 5,
    kLess = 6,
    kGreater = 7,
    kLessOrEqual = 8,
    kGreaterOrEqual = 9,
    kNotEqual = 10,
    kLike = 11,
    kRegEx = 12,
    kIsNull = 13,
    kIsNotNull = 14,
    kLeft = 15,
};

/// The `<` or `<=` that closes a range.
struct UpperBound {
    std::string value;
    bool inclusive = false;
};

/// A condition of a WHERE clause on one field.
struct Comparison {
    CompareOperator op = CompareOperator::kEqual;
    std::string value;
    bool caseSensitive = true;            ///< For LIKE and REGEX.
    std::optional<UpperBound> upTo = {};  ///< For `>` and `>=`.
};

/// One end of a range, as text; nothing is an open end.
using TextBound = std::optional<std::string_view>;

}  // namespace quenlo
