#pragma once

#include <cstdint>
#include <string_view>

#include "sql/expr/item.h"
#include "sql/expr/token.h"

namespace quenlo {

/// Cuts a formula into tokens, one at a time. The text must outlive the lexer.
class FormulaLexer {
public:
    /// A NUL ends `text`.
    explicit FormulaLexer(std::string_view text = {});

    /// Makes the next token current. It never gets past a character that begins no token.
    FormulaToken NextToken() { return mToken = Scan(); }
    FormulaToken GetToken() const { return mToken; }

    /// The word of the last `kName`, without brackets.
    std::string_view GetName() const { return mName; }
    /// The literal of a `kNumber` or `kText`.
    ItemPtr TakeLiteral() { return std::move(mLiteral); }

    /// The offset of the first byte that has not been read.
    int32_t GetPosition() const { return static_cast<int32_t>(mLength - mRest.size()); }
    bool IsAtEnd() const { return mRest.empty(); }

private:
    FormulaToken Scan();
    FormulaToken ScanNumber();
    FormulaToken ScanWord();
    FormulaToken ScanOperator();

    std::string_view mRest;
    size_t mLength;
    FormulaToken mToken = FormulaToken::kNone;
    std::string_view mName;
    ItemPtr mLiteral;
};

}  // namespace quenlo
