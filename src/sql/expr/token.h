/*
 * Numbers the tokens of a formula and tells which of them compare two operands. The order of the
 * values matters, because the comparisons are recognised as one unbroken range.
 */
#pragma once

#include <cstdint>

namespace quenlo {

enum class FormulaToken : uint8_t {
    kNone = 0,  ///< Before the first token, and at a character that begins none.
    kAnd = 2,
    kOr = 3,
    kNot = 4,
    kEqual = 5,
    kLess = 6,
    kGreater = 7,
    kLessEqual = 8,
    kGreaterEqual = 9,
    kNotEqual = 10,
    kNull = 13,
    kEnd = 16,
    kComma = 17,
    kShiftLeft = 20,
    kShiftRight = 21,
    kPlus = 22,
    kMinus = 23,
    kTimes = 24,
    kDivide = 25,
    kRemainder = 26,
    kOpen = 27,
    kClose = 28,
    kIs = 36,
    kName = 50,
    kNumber = 51,
    kText = 53,
};

// Holds for 5 to 10 only: `kNot` at 4 and `kNull` at 13 stay outside, and a token inserted between
// would count as a comparison.
constexpr bool IsComparison(FormulaToken token) {
    return token >= FormulaToken::kEqual && token <= FormulaToken::kNotEqual;
}

}  // namespace quenlo
