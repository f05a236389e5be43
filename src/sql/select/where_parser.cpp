#include "sql/select/where_parser.h"

#include <algorithm>
#include <iterator>

#include "core/base/scope_guard.h"
#include "fields/base/type_names.h"
#include "sql/select/query_links.h"

namespace quenlo {
namespace {

using enum SelectToken;

constexpr uint32_t kMaxDepth = 1000;

/// The operator that says the same with its operands exchanged.
CompareOperator Mirrored(CompareOperator op) {
    using enum CompareOperator;
    switch (op) {
        case kLess: return kGreater;
        case kGreater: return kLess;
        case kLessOrEqual: return kGreaterOrEqual;
        case kGreaterOrEqual: return kLessOrEqual;
        default: return op;
    }
}

void NegateCondition(ConditionNode& leaf) {
    using enum CompareOperator;
    CompareOperator& op = leaf.comparison->op;
    switch (op) {
        case kEqual: op = kNotEqual; break;
        case kNotEqual: op = kEqual; break;
        case kLess: op = kGreaterOrEqual; break;
        case kGreaterOrEqual: op = kLess; break;
        case kGreater: op = kLessOrEqual; break;
        case kLessOrEqual: op = kGreater; break;
        default: leaf.negated = true;
    }
}

/// Whether a range of the field finds just what its two halves have in common. It does not where a record has
/// many keys, nor in the types that give equal or empty bounds a meaning of their own.
bool HasPlainRanges(const KRT_BaseField& field) {
    return !field.HasFlag(FieldFlag::kByWords) && field.GetType() != FieldType::kBoolean &&
           !IsBlobType(field.GetType());
}

bool IsPattern(const ConditionNode& node) {
    return node.comparison &&
           (node.comparison->op == CompareOperator::kLike || node.comparison->op == CompareOperator::kRegEx);
}

bool IsHalfRange(const ConditionNode& node, CompareOperator exclusive, CompareOperator inclusive) {
    return node.comparison && !node.comparison->upTo &&
           (node.comparison->op == exclusive || node.comparison->op == inclusive);
}

bool AreEndsOfRange(const ConditionNode& lower, const ConditionNode& upper) {
    using enum CompareOperator;
    return IsHalfRange(lower, kGreater, kGreaterOrEqual) && IsHalfRange(upper, kLess, kLessOrEqual) &&
           lower.field == upper.field && HasPlainRanges(*lower.field);
}

/// Adds a condition to a list of which all must hold. The two ends of a range, side by side, become one
/// condition: each alone would walk its half of the index, however narrow the range.
void AddCondition(std::vector<SQL_Condition>& all, SQL_Condition added) {
    if (!all.empty() && all.back().item == added.item) {
        ConditionNode& last = all.back().node;
        if (AreEndsOfRange(added.node, last))
            std::swap(added.node, last);
        if (AreEndsOfRange(last, added.node)) {
            Comparison& upper = *added.node.comparison;
            last.comparison->upTo = {std::move(upper.value), upper.op == CompareOperator::kLessOrEqual};
            return;
        }
    }
    all.push_back(std::move(added));
}

}  // namespace

void WhereParser::ParseWhere() {
    ParseChain(kOr, false, mQuery.conditions);

    // A statement that went on here would run with half its condition, and may be a DELETE.
    const SelectToken next = mLexer.Token();
    if (next != kEnd && next != kOrderBy && next != kSemicolon && next != kGroupBy && !mLexer.IsWord("GROUP"))
        Fail(ErrorCode::kWrongExpression);
    if (mHasConditionalLink)
        Fail(ErrorCode::kWrongLink);
    if (mHasAlternativeOverItems)
        Fail(ErrorCode::kWrongExpression);
}

// This and `ParseCondition` recur once for each level of nesting, and hold no node themselves: the deepest
// clause has to fit into a small part of the host's stack.
void WhereParser::ParseChain(SelectToken connective, bool negated, Conditions& into) {
    const auto parseOperand = [&](Conditions& operand) {
        if (connective == kOr)
            ParseChain(kAnd, negated, operand);
        else
            ParseCondition(negated, operand);
    };
    const size_t linkCount = mQuery.links.size();
    parseOperand(into);
    if (mLexer.Token() != connective)
        return;

    // The first operand moves out element by element, so that `into` keeps its room for the result.
    std::vector<Conditions> operands(1);
    operands.front().assign(std::make_move_iterator(into.begin()), std::make_move_iterator(into.end()));
    into.clear();
    const ScopedValue operandFault(mOperandFault, {mOperandFault.value_or(ErrorCode::kWrongExpression)});
    while (mLexer.Accept(connective))
        parseOperand(operands.emplace_back());

    if (connective == kOr && mQuery.links.size() > linkCount)
        mHasConditionalLink = true;
    if ((connective == kOr) != negated)
        MakeAlternative(operands, into);
    else
        MakeConjunction(operands, into);
}

void WhereParser::MakeConjunction(std::span<Conditions> operands, Conditions& into) {
    for (Conditions& operand : operands) {
        for (SQL_Condition& condition : operand)
            AddCondition(into, std::move(condition));
    }
    // A pattern is matched record by record, so it goes last, when the other conditions have left few.
    std::stable_partition(into.begin(), into.end(),
                          [](const SQL_Condition& condition) { return !IsPattern(condition.node); });
}

void WhereParser::MakeAlternative(std::span<Conditions> operands, Conditions& into) {
    std::optional<uint32_t> item;
    ConditionNode any;
    any.kind = ConditionNode::Kind::kOr;
    for (Conditions& operand : operands) {
        ConditionNode all;
        all.kind = ConditionNode::Kind::kAnd;
        for (SQL_Condition& condition : operand) {
            mHasAlternativeOverItems |= item.value_or(condition.item) != condition.item;
            item = condition.item;
            all.children.push_back(std::move(condition.node));
        }
        any.children.push_back(std::move(all.children.size() == 1 ? all.children.front() : all));
    }
    into.push_back({item.value_or(0), std::move(any)});
}

void WhereParser::ParseCondition(bool negated, Conditions& into) {
    if (mLexer.Token() != kNot && mLexer.Token() != kLeftParen) {
        ParseComparison(negated, into);
        return;
    }

    const ScopedValue depth(mDepth, mDepth + 1);
    if (mDepth > kMaxDepth)
        throw QueryFault{ErrorCode::kWrongExpression};

    if (mLexer.Accept(kNot)) {
        const ScopedValue operandFault(mOperandFault,
                                       {mOperandFault.value_or(ErrorCode::kExpectedExpression)});
        const size_t linkCount = mQuery.links.size();
        ParseCondition(!negated, into);
        mHasConditionalLink |= mQuery.links.size() > linkCount;
        return;
    }
    mLexer.NextToken();
    ParseChain(kOr, negated, into);
    if (!mLexer.Accept(kRightParen))
        Fail(mLexer.Token() == kUnknownTable ? ErrorCode::kSqlTableNotFound : ErrorCode::kExpectedRightParen);
}

void WhereParser::ParseComparison(bool negated, Conditions& into) {
    Pieces pieces;
    while (pieces.first.field == nullptr || (!pieces.hasValue && pieces.second.field == nullptr))
        ParsePiece(pieces);

    if (!pieces.hasValue) {
        if (!pieces.hasOperator || pieces.comparison.op != CompareOperator::kEqual ||
            !AddWrittenLink(mQuery, pieces.first, pieces.second))
            Fail(ErrorCode::kWrongLink);
        return;
    }
    // Made in place: a node is costly to move, and a point query has little else to do.
    SQL_Condition& added = into.emplace_back();
    added.item = pieces.first.item;
    ConditionNode& leaf = added.node;
    leaf.field = pieces.first.field;
    if (pieces.hasOperator) {
        leaf.comparison = std::move(pieces.comparison);
        if (pieces.mirrored)
            leaf.comparison->op = Mirrored(leaf.comparison->op);
        if (negated)
            NegateCondition(leaf);
    }
}

void WhereParser::ParsePiece(Pieces& pieces) {
    switch (mLexer.Token()) {
        case kOperator:
            // `a < > 5` and `a => 5` must not pass for `a > 5`.
            if (pieces.hasOperator && pieces.comparison.op != mLexer.Operator())
                Fail(ErrorCode::kWrongExpression);
            SetOperator(pieces, mLexer.Operator());
            mLexer.NextToken();
            break;
        case kField:
            (pieces.first.field == nullptr ? pieces.first : pieces.second) = mLexer.Field();
            mLexer.NextToken();
            break;
        case kValue: TakeValue(pieces); break;
        case kLike:
        case kRegEx: ParsePattern(pieces); break;
        case kLeft: ParseLeft(pieces); break;
        case kIs: ParseIsNull(pieces); break;
        case kNot: Fail(ErrorCode::kExpectedExpression);  // As in `a NOT LIKE p`.
        default: Fail(ErrorCode::kWrongExpression);
    }
}

void WhereParser::ParsePattern(Pieces& pieces) {
    SetOperator(pieces, mLexer.Token() == kLike ? CompareOperator::kLike : CompareOperator::kRegEx);
    Expect(kValue, ErrorCode::kWrongExpression);
    TakeValue(pieces);
    pieces.comparison.caseSensitive = !mLexer.Accept(kNoCase);
}

// LEFT(field, n) = value is a search for the prefix `value`, whatever n is.
void WhereParser::ParseLeft(Pieces& pieces) {
    Expect(kLeftParen, ErrorCode::kExpectedLeftParen);
    Expect(kField, ErrorCode::kSqlFieldNotFound);
    pieces.first = mLexer.Field();
    Expect(kComma, ErrorCode::kExpectedComma);
    Expect(kValue, ErrorCode::kExpectedValue);
    Expect(kRightParen, ErrorCode::kExpectedRightParen);
    if (mLexer.NextToken() != kOperator || mLexer.Operator() != CompareOperator::kEqual)
        Fail(ErrorCode::kWrongExpression);
    Expect(kValue, ErrorCode::kExpectedValue);
    SetOperator(pieces, CompareOperator::kLeft);
    TakeValue(pieces);
}

void WhereParser::ParseIsNull(Pieces& pieces) {
    mLexer.NextToken();
    SetOperator(pieces, mLexer.Accept(kNot) ? CompareOperator::kIsNotNull : CompareOperator::kIsNull);
    pieces.hasValue = true;
    if (!mLexer.Accept(kNull))
        Fail(ErrorCode::kExpectedNull);
}

void WhereParser::SetOperator(Pieces& pieces, CompareOperator op) {
    pieces.comparison.op = op;
    pieces.hasOperator = true;
    pieces.mirrored = pieces.hasValue;
}

void WhereParser::TakeValue(Pieces& pieces) {
    // `1e3 < a` and `5 != a` each hold two values, and neither of them is what was meant.
    if (pieces.hasValue)
        Fail(ErrorCode::kWrongExpression);
    pieces.comparison.value.assign(mLexer.Value());
    pieces.hasValue = true;
    mLexer.NextToken();
}

void WhereParser::Expect(SelectToken token, ErrorCode fault) {
    const SelectToken found = mLexer.NextToken();
    if (found != token)
        Fail(found == kStray || found == kSemicolon ? ErrorCode::kWrongExpression : fault);
}

void WhereParser::Fail(ErrorCode fault) const {
    throw QueryFault{mOperandFault.value_or(fault)};
}

}  // namespace quenlo
