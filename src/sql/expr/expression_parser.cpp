/*
 * Parses a formula by recursive descent, with a method for each level of precedence from OR down
 * to a single operand, and builds the tree of items on the way back. The methods share mLexer:
 * ParseUnary steps past the token in front of an operand, and a rule returns with the token behind
 * its text as the current one. A missing operand comes back as a null item, which the caller
 * handles or passes on.
 */
#include "sql/expr/expression_parser.h"

#include "core/base/error.h"
#include "core/base/scope_guard.h"
#include "fields/base/field_owner.h"
#include "sql/expr/arithmetic.h"
#include "sql/expr/comparison.h"
#include "sql/expr/field_item.h"
#include "sql/expr/logic.h"
#include "sql/functions/function_table.h"

namespace quenlo {
namespace {

using enum FormulaToken;

ItemPtr MakeOperator(FormulaToken token, Arguments operands) {
    switch (token) {
        case kShiftLeft: return std::make_unique<ENX_Item_Func_ShiftLeft>(std::move(operands));
        case kShiftRight: return std::make_unique<ENX_Item_Func_ShiftRight>(std::move(operands));
        case kPlus: return std::make_unique<ENX_Item_Func_Plus>(std::move(operands));
        case kMinus: return std::make_unique<ENX_Item_Func_Minus>(std::move(operands));
        case kTimes: return std::make_unique<ENX_Item_Func_Mult>(std::move(operands));
        case kDivide: return std::make_unique<ENX_Item_Func_Div>(std::move(operands));
        // Only kRemainder is left here, since ParseOperators passes on no token outside the three
        // ranges that its callers name.
        default: return std::make_unique<ENX_Item_Func_Mod>(std::move(operands));
    }
}

}  // namespace

ItemPtr ENX_ExpressionParser::Parse(std::string_view text) {
    mLexer = FormulaLexer(text);
    ItemPtr root = ParseExpression();
    return root ? std::move(root) : std::make_unique<ENX_Item>();
}

// "a OR b OR c" becomes one item with three arguments, so a long chain adds a single level of
// height.
template <class Connective>
ItemPtr ENX_ExpressionParser::ParseChain(FormulaToken keyword, Rule operand) {
    ItemPtr first = (this->*operand)();
    if (!At(keyword))
        return first;
    Arguments operands = MakeArguments(std::move(first));
    while (At(keyword))
        Append(operands, (this->*operand)());
    return WithinHeight(std::make_unique<Connective>(std::move(operands)));
}

// Groups from the left: 10 - 4 - 3 is (10 - 4) - 3, which gives 3. The test by range needs the
// operators of one level to be neighbours in FormulaToken.
ItemPtr ENX_ExpressionParser::ParseOperators(FormulaToken first, FormulaToken last, Rule operand) {
    ItemPtr left = (this->*operand)();
    for (FormulaToken token = mLexer.GetToken(); token >= first && token <= last; token = mLexer.GetToken()) {
        ItemPtr right = (this->*operand)();
        left = WithinHeight(MakeOperator(token, MakeArguments(std::move(left), std::move(right))));
    }
    return left;
}

ItemPtr ENX_ExpressionParser::ParseNested(Rule rule) {
    // Parentheses, function arguments and repeated minus signs recurse through here, so this limit
    // bounds the stack that they use.
    Expect(mNesting < kMaxNesting, ErrorCode::kSyntax);
    const ScopedValue deeper(mNesting, mNesting + 1);
    return (this->*rule)();
}

ItemPtr ENX_ExpressionParser::ParseExpression() {
    return ParseChain<ENX_Item_Func_Cmp_Or>(kOr, &ENX_ExpressionParser::ParseAnd);
}

ItemPtr ENX_ExpressionParser::ParseAnd() {
    return ParseChain<ENX_Item_Func_Cmp_And>(kAnd, &ENX_ExpressionParser::ParseNullTest);
}

ItemPtr ENX_ExpressionParser::ParseNullTest() {
    ItemPtr operand = ParseComparison();
    if (!At(kIs))
        return operand;
    const bool negated = NextToken() == kNot;
    if (negated)
        NextToken();
    Expect(At(kNull), ErrorCode::kExpectedNull);
    NextToken();
    if (negated)
        return Build<ENX_Item_Func_Cmp_IsNotNull>(std::move(operand));
    return Build<ENX_Item_Func_Cmp_IsNull>(std::move(operand));
}

ItemPtr ENX_ExpressionParser::ParseComparison() {
    ItemPtr left = ParseNot();
    const FormulaToken token = mLexer.GetToken();
    if (!IsComparison(token))
        return left;
    ItemPtr right = ParseNot();
    return WithinHeight(ENX_MakeComparison(std::move(left), std::move(right), token));
}

// For "NOT x" the first ParseShift finds no operand and returns null with kNot still current; the
// second steps past it. NOT binds tighter than a comparison: "NOT a = b" compares NOT a with b.
ItemPtr ENX_ExpressionParser::ParseNot() {
    // A term in front of NOT is dropped.
    ItemPtr term = ParseShift();
    if (At(kNot))
        return Build<ENX_Item_Func_Cmp_Not>(ParseShift());
    return term;
}

// Shifts bind looser than sums: 1 shifted left by 2 + 1 gives 8.
ItemPtr ENX_ExpressionParser::ParseShift() {
    return ParseOperators(kShiftLeft, kShiftRight, &ENX_ExpressionParser::ParseSum);
}

ItemPtr ENX_ExpressionParser::ParseSum() {
    return ParseOperators(kPlus, kMinus, &ENX_ExpressionParser::ParseProduct);
}

ItemPtr ENX_ExpressionParser::ParseProduct() {
    return ParseOperators(kTimes, kRemainder, &ENX_ExpressionParser::ParseUnary);
}

ItemPtr ENX_ExpressionParser::ParseUnary() {
    if (NextToken() == kMinus)
        return Build<ENX_Item_Func_Neg>(ParseNested(&ENX_ExpressionParser::ParseUnary));
    return ParsePrimary();
}

ItemPtr ENX_ExpressionParser::ParsePrimary() {
    ItemPtr operand;
    switch (mLexer.GetToken()) {
        case kOpen: operand = ParseNested(&ENX_ExpressionParser::ParseExpression); break;
        case kNumber:
        case kText: operand = mLexer.TakeLiteral(); break;
        // ParseName has already moved past the name, so it must not reach the NextToken below.
        case kName: return ParseName();
        default: return nullptr;
    }
    NextToken();
    return operand;
}

ItemPtr ENX_ExpressionParser::ParseName() {
    const std::string_view name = mLexer.GetName();
    if (NextToken() != kOpen) {
        const KRT_BaseField* field = mTable.FindField(name);
        return field ? ENX_MakeFieldItem(*field) : nullptr;
    }
    ItemPtr call = ParseFunction(name);
    // An unknown function leaves the open parenthesis as the current token and so fails here with
    // kExpectedRightParen.
    Expect(At(kClose), ErrorCode::kExpectedRightParen);
    NextToken();
    return call;
}

ItemPtr ENX_ExpressionParser::ParseFunction(std::string_view name) {
    const Function* function = FindFunction(name);
    if (!function)
        return nullptr;
    Arguments arguments;
    if (function->maxArguments == 1)
        arguments = MakeArguments(ParseNested(&ENX_ExpressionParser::ParseExpression));
    else if (function->maxArguments == ENX_Item_Func::kMaxArguments)
        arguments = ReadArgumentList();
    else
        arguments = ReadArguments(function->minArguments, function->maxArguments);
    return WithinHeight(function->make(std::move(arguments)));
}

Arguments ENX_ExpressionParser::ReadArguments(size_t min, size_t max) {
    Arguments arguments;
    for (;;) {
        arguments.push_back(ParseNested(&ENX_ExpressionParser::ParseExpression));
        if (At(kClose))
            break;
        Expect(At(kComma), ErrorCode::kExpectedComma);
        // With a maximum of 2, the comma after the second argument fails here, before a third is
        // parsed.
        Expect(arguments.size() < max, ErrorCode::kExpectedRightParen);
    }
    Expect(arguments.size() >= min, ErrorCode::kNotEnoughParameters);
    return arguments;
}

Arguments ENX_ExpressionParser::ReadArgumentList() {
    Arguments arguments;
    // The end of the text stops the list without an error; ParseName then reports the missing
    // parenthesis.
    while (!mLexer.IsAtEnd()) {
        Append(arguments, ParseNested(&ENX_ExpressionParser::ParseExpression));
        if (mLexer.IsAtEnd() || At(kClose))
            break;
        Expect(At(kComma), ErrorCode::kExpectedComma);
    }
    return arguments;
}

void ENX_ExpressionParser::Expect(bool condition, ErrorCode code) const {
    // The error carries the lexer's current position, so a check belongs before the lexer moves
    // on.
    if (!condition)
        throw xENX_ParserError(code, mLexer.GetPosition());
}

void ENX_ExpressionParser::Append(Arguments& arguments, ItemPtr item) const {
    Expect(arguments.size() < ENX_Item_Func::kMaxArguments, ErrorCode::kSyntax);
    arguments.push_back(std::move(item));
}

// Operators joined in a loop add height without nesting: 1 + 1 + 1 already has two levels of sums.
// The height therefore needs a limit apart from mNesting. `item` must not be null.
ItemPtr ENX_ExpressionParser::WithinHeight(ItemPtr item) const {
    Expect(item->GetHeight() <= kMaxHeight, ErrorCode::kSyntax);
    return item;
}

}  // namespace quenlo
