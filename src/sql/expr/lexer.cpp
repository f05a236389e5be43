/*
 * Turns the front of the remaining text into one token per call. After the space, the first
 * character picks the scanner, and what the scanner reads is cut off `mRest`, which is thus the
 * only cursor. Quoted texts and numbers leave an item in `mLiteral`, and words leave a view in
 * `mName`, so a caller has to fetch them before the next such token replaces them.
 */
#include "sql/expr/lexer.h"

#include <algorithm>
#include <utility>

#include "core/text/ascii.h"
#include "core/text/number_text.h"
#include "core/text/text_helpers.h"
#include "sql/expr/literals.h"
#include "sql/expr/name_hash.h"

namespace quenlo {
namespace {

using enum FormulaToken;

// An operator stands before those that it begins with.
constexpr std::pair<std::string_view, FormulaToken> kOperators[] = {
    {"<<", kShiftLeft}, {"<=", kLessEqual}, {"<>", kNotEqual}, {">>", kShiftRight}, {">=", kGreaterEqual},
    {"!=", kNotEqual},  {"<", kLess},       {">", kGreater},   {"=", kEqual},       {"+", kPlus},
    {"-", kMinus},      {"*", kTimes},      {"/", kDivide},    {"%", kRemainder},   {"(", kOpen},
    {")", kClose},      {",", kComma},
};

}  // namespace

// `mLength` is taken from the shortened `mRest`, which therefore has to stay declared before it.
FormulaLexer::FormulaLexer(std::string_view text) : mRest(UpToNul(text)), mLength(mRest.size()) {}

FormulaToken FormulaLexer::Scan() {
    SkipSpace(mRest);
    if (mRest.empty())
        return kEnd;
    const char first = mRest.front();
    if (first == '\'') {
        mLiteral = std::make_unique<ENX_Item_Str>(KRT_ReadQuotedString(mRest));
        return kText;
    }
    if (IsDigit(first) || first == '.')
        return ScanNumber();
    return IsLetter(first) || first == '[' ? ScanWord() : ScanOperator();
}

FormulaToken FormulaLexer::ScanNumber() {
    // The token takes further points, which the value does not, and the exponent, which the value does.
    const size_t digitsAndPoints = std::min(mRest.find_first_not_of("0123456789."), mRest.size());
    // A copy is scanned so that both lengths can be compared: `1.2.3` gives 5 digits and points
    // against a value of 3 characters, `1e5` gives 1 against 3, and the longer one is removed.
    std::string_view afterValue = mRest;
    mLiteral = std::make_unique<ENX_Item_Double>(ScanDouble(afterValue).value_or(0));
    mRest.remove_prefix(std::max(digitsAndPoints, mRest.size() - afterValue.size()));
    return kNumber;
}

// Keywords set `mName` too, so the name has to be read before the next word is scanned.
FormulaToken FormulaLexer::ScanWord() {
    mName = KRT_ReadName(mRest);
    switch (NameHash(mName)) {
        case NameHash("AND"): return kAnd;
        case NameHash("OR"): return kOr;
        case NameHash("NOT"): return kNot;
        case NameHash("IS"): return kIs;
        case NameHash("NULL"): return kNull;
        default: return kName;
    }
}

FormulaToken FormulaLexer::ScanOperator() {
    for (const auto& [text, token] : kOperators) {
        if (mRest.starts_with(text)) {
            mRest.remove_prefix(text.size());
            return token;
        }
    }
    return kNone;
}

}  // namespace quenlo
