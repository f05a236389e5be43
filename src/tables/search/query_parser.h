#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/sets/bit_set.h"

namespace quenlo {

class KRT_BaseField;

/// Finds the records whose value in one field meets a condition:
///
///     condition = term { (AND | OR) term }       strictly from left to right
///     term      = value                          of a text field: the values that begin with it
///               | "=" value | "==" pattern | NOT value | ["="] NULL | NOT NULL
///               | lower [[AND] upper] | upper
///     lower     = (">" | ">=") value
///     upper     = ("<" | "<=") value
///
/// A value is a word or stands in apostrophes. Whatever follows a complete condition is ignored.
class KRT_QueryParser {
public:
    /// `field` is in a table. `text` outlives the parser.
    KRT_QueryParser(KRT_BaseField& field, std::string_view text);

    /// To be called once. Nothing for a blank text, and for a lone pattern on a field that is not text. A
    /// malformed condition gives 380, 381 or 382.
    std::optional<KRT_BitSet> Run();

private:
    enum class Token : uint8_t {
        kValue,
        kEqual,
        kPattern,
        kGreater,
        kGreaterOrEqual,
        kLess,
        kLessOrEqual,
        kAnd,
        kOr,
        kNot,
        kNull,
        kEnd,
    };

    struct Range {
        std::optional<std::string> low;
        std::optional<std::string> high;
        bool lowIncluded = false;
        bool highIncluded = false;
    };

    void NextToken();
    Token ScanOperator(Token alone, Token withEquals);
    Token ScanWord();
    /// Returns the current token, which must be a value, and moves on.
    std::string TakeValue();

    std::optional<KRT_BitSet> ParseChain();
    std::optional<KRT_BitSet> ParseTerm();
    void ParseLowerBounds(Range& range);
    std::optional<KRT_BitSet> ParsePattern();
    KRT_BitSet ParseNot();
    KRT_BitSet ParseNull();

    bool IsTextField() const;
    KRT_BitSet Find(const Range& range);
    KRT_BitSet FindEqual(std::string_view value);

    KRT_BaseField& mField;
    std::string_view mRest;
    Token mToken = Token::kEnd;
    std::string mValue;
};

}  // namespace quenlo
