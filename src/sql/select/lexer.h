#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sql/select/query.h"

namespace quenlo {

enum class SelectToken : uint8_t {
    kEnd,
    kValue,  ///< A quoted text, a number, or a word that is neither a keyword nor a field.
    kField,
    kTableStar,
    kTableStarStar,
    kUnknownTable,  ///< A name before a period that the FROM list does not have.
    kOperator,
    kComma,
    kLeftParen,
    kRightParen,
    kStar,
    kStarStar,
    kSemicolon,
    kStray,  ///< A character that begins no token, or a value that is too long.

    kAnd,
    kOr,
    kNot,
    kLike,
    kRegEx,
    kNoCase,
    kLeft,
    kIs,
    kNull,
    kFrom,
    kWhere,
    kOrderBy,
    kGroupBy,
    kAsc,
    kDesc,
    kDistinct,
    kAggregate,
    kReserved,  ///< A keyword that has no use but cannot be a name.
};

/// Splits a SELECT into tokens, one at a time, and looks its words up in the FROM list.
class SelectLexer {
public:
    /// `text` is the statement with blanks for its line breaks. Quoted values are taken from `verbatim`, the
    /// statement as given. The lexer stands before `offset` until `NextToken` is called.
    SelectLexer(std::string_view text, std::string_view verbatim, size_t offset)
        : mRest(text.substr(offset)), mVerbatim(verbatim) {}

    /// From the next token on, words are fields of these tables where they can be.
    void ResolveIn(const SQL_ObjectsArray& from) { mFrom = &from; }

    SelectToken NextToken() { return mToken = ReadToken(); }
    SelectToken Token() const { return mToken; }

    /// Moves on when the current token is `token`, and tells whether it was.
    bool Accept(SelectToken token);

    /// Of `kValue`; valid until the next token is read.
    std::string_view Value() const { return mValue; }

    /// Of `kOperator`.
    CompareOperator Operator() const { return mOperator; }

    /// What the last word that was looked up stands for; without a field when it named none.
    FieldReference Field() const { return mField; }

    /// Whether the current token is this very word, whatever it stands for.
    bool IsWord(std::string_view word) const;

private:
    SelectToken ReadToken();
    SelectToken ReadQuoted();
    SelectToken ReadNumber();
    SelectToken ReadSymbol();
    SelectToken ReadWord();
    SelectToken ResolveIdentifier();
    SelectToken ResolveQualified();

    SelectToken CheckedValue() const;
    bool Skip(std::string_view symbol) {
        if (!mRest.starts_with(symbol))
            return false;
        mRest.remove_prefix(symbol.size());
        return true;
    }

    std::string_view mRest;
    std::string_view mVerbatim;
    const SQL_ObjectsArray* mFrom = nullptr;

    SelectToken mToken = SelectToken::kEnd;
    std::string_view mWord;
    std::string_view mValue;  ///< Into the statement, or into `mQuoted`.
    std::string mQuoted;      ///< A quoted value without its quotes and escapes.
    CompareOperator mOperator = CompareOperator::kEqual;
    FieldReference mField;
};

}  // namespace quenlo
