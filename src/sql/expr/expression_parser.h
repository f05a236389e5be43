#pragma once

// From the weakest binding to the strongest:
//
//   expression  = and-term { OR and-term }
//   and-term    = null-test { AND null-test }
//   null-test   = comparison [ IS [ NOT ] NULL ]
//   comparison  = not-term [ ( = | < | > | <= | >= | <> | != ) not-term ]
//   not-term    = [ NOT ] shift
//   shift       = sum { ( << | >> ) sum }
//   sum         = product { ( + | - ) product }
//   product     = unary { ( * | / | % ) unary }
//   unary       = - unary | primary
//   primary     = ( expression ) | number | text | name ( arguments ) | name
//
// Stored formulas may rely on the parser's leniency: an operand may be missing and is then NULL, as is an
// unknown name; the ")" of a group is not checked; and what follows the first whole expression is ignored.

#include <string_view>

#include "core/base/error_code.h"
#include "sql/expr/function_item.h"
#include "sql/expr/lexer.h"

namespace quenlo {

class ENX_ExpressionParser {
public:
    /// These limits keep parsing, evaluation and destruction within the host's stack.
    static constexpr uint32_t kMaxNesting = 200;
    static constexpr uint32_t kMaxHeight = 1000;

    /// Names stand for the fields of `table`.
    explicit ENX_ExpressionParser(const FieldOwner& table) : mTable(table) {}

    /// The tree of `text`; never null. Throws `xENX_ParserError`, or a plain `kSyntax` for a comparison that
    /// lacks an operand.
    ItemPtr Parse(std::string_view text);

private:
    using Rule = ItemPtr (ENX_ExpressionParser::*)();

    // Each rule first steps over the current token, and leaves current the one after its construct. It gives
    // null for a missing operand.
    ItemPtr ParseExpression();
    ItemPtr ParseAnd();
    ItemPtr ParseNullTest();
    ItemPtr ParseComparison();
    ItemPtr ParseNot();
    ItemPtr ParseShift();
    ItemPtr ParseSum();
    ItemPtr ParseProduct();
    ItemPtr ParseUnary();

    template <class Connective>
    ItemPtr ParseChain(FormulaToken keyword, Rule operand);
    ItemPtr ParseOperators(FormulaToken first, FormulaToken last, Rule operand);
    ItemPtr ParseNested(Rule rule);

    /// Begins at the current token.
    ItemPtr ParsePrimary();
    ItemPtr ParseName();

    /// Begin at the "(" and leave current the token after the last argument. An unknown function gives null
    /// and reads nothing.
    ItemPtr ParseFunction(std::string_view name);
    Arguments ReadArguments(size_t min, size_t max);
    Arguments ReadArgumentList();

    FormulaToken NextToken() { return mLexer.NextToken(); }
    bool At(FormulaToken token) const { return mLexer.GetToken() == token; }
    void Expect(bool condition, ErrorCode code) const;
    void Append(Arguments& arguments, ItemPtr item) const;
    ItemPtr WithinHeight(ItemPtr item) const;

    template <class Item, class... Operands>
    ItemPtr Build(Operands... operands) const {
        return WithinHeight(std::make_unique<Item>(MakeArguments(std::move(operands)...)));
    }

    const FieldOwner& mTable;
    FormulaLexer mLexer;
    uint32_t mNesting = 0;
};

}  // namespace quenlo
