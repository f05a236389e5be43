#pragma once

#include <optional>
#include <span>
#include <vector>

#include "sql/select/lexer.h"
#include "sql/select/query.h"

namespace quenlo {

/// Reads a WHERE clause into the conditions and the links of a query.
///
///     clause     := term { OR term }
///     term       := condition { AND condition }
///     condition  := NOT condition | ( clause ) | comparison
///
/// NOT is handed down to the comparisons as they are read, exchanging AND and OR on its way. Whatever has
/// been read is therefore a list of conditions that must all hold, each about one entry of the FROM list.
class WhereParser {
public:
    /// `lexer` stands on the token after WHERE.
    WhereParser(SelectLexer& lexer, Query& query) : mLexer(lexer), mQuery(query) {}

    /// Leaves the lexer on the token that ends the clause. Throws `QueryFault`.
    void ParseWhere();

private:
    using Conditions = std::vector<SQL_Condition>;

    /// The pieces of a comparison, which may come in any order.
    struct Pieces {
        FieldReference first;
        FieldReference second;
        Comparison comparison;
        bool hasOperator = false;  ///< Without one the comparison selects nothing.
        bool hasValue = false;
        bool mirrored = false;  ///< The value stands before the operator, and the field after it.
    };

    // Each of these three fills `into`, which is empty, with what has to hold: the query's own list is filled
    // in place and keeps its room for the next statement.

    /// A chain of operands that `connective`, AND or OR, joins.
    void ParseChain(SelectToken connective, bool negated, Conditions& into);
    void ParseCondition(bool negated, Conditions& into);
    void ParseComparison(bool negated, Conditions& into);
    void ParsePiece(Pieces& pieces);
    void ParsePattern(Pieces& pieces);
    void ParseLeft(Pieces& pieces);
    void ParseIsNull(Pieces& pieces);
    static void SetOperator(Pieces& pieces, CompareOperator op);
    void TakeValue(Pieces& pieces);

    /// What holds when all of `operands` do, or any, into the empty `into`. Both use them up.
    static void MakeConjunction(std::span<Conditions> operands, Conditions& into);
    void MakeAlternative(std::span<Conditions> operands, Conditions& into);

    /// Reads the next token, which has to be `token`.
    void Expect(SelectToken token, ErrorCode fault);
    [[noreturn]] void Fail(ErrorCode fault) const;

    SelectLexer& mLexer;
    Query& mQuery;
    uint32_t mDepth = 0;

    /// What any fault is reported as inside an operand of NOT, or a later one of AND or OR. The outermost
    /// counts.
    std::optional<ErrorCode> mOperandFault;

    // These two are reported only when the clause is otherwise well formed.
    bool mHasConditionalLink = false;
    bool mHasAlternativeOverItems = false;
};

}  // namespace quenlo
