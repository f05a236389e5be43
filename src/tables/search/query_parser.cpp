/*
 * Evaluates a search condition while reading it, without building a tree. The scanner holds one
 * token of lookahead in mToken, with its text in mValue, and the parse methods query the field as
 * soon as a term is complete. ParseChain combines the sets that ParseTerm returns, and ParseTerm
 * chooses the form of a term by its current token. Each parse method expects its first token to be
 * current already, which is why Run scans once before anything else.
 */
#include "tables/search/query_parser.h"

#include <utility>

#include "core/text/ascii.h"
#include "core/text/text_helpers.h"
#include "fields/base/base_field.h"
#include "fields/base/type_names.h"

namespace quenlo {

KRT_QueryParser::KRT_QueryParser(KRT_BaseField& field, std::string_view text)
    : mField(field), mRest(UpToNul(text)) {}

std::optional<KRT_BitSet> KRT_QueryParser::Run() {
    NextToken();
    return mToken == Token::kEnd ? std::nullopt : ParseChain();
}

void KRT_QueryParser::NextToken() {
    SkipSpace(mRest);
    switch (mRest.empty() ? '\0' : mRest.front()) {
        case '\0': mToken = Token::kEnd; break;
        case '<': mToken = ScanOperator(Token::kLess, Token::kLessOrEqual); break;
        case '>': mToken = ScanOperator(Token::kGreater, Token::kGreaterOrEqual); break;
        case '=': mToken = ScanOperator(Token::kEqual, Token::kPattern); break;
        case '\'':
            mValue = KRT_ReadQuotedString(mRest);
            mToken = Token::kValue;
            break;
        default: mToken = ScanWord();
    }
}

KRT_QueryParser::Token KRT_QueryParser::ScanOperator(Token alone, Token withEquals) {
    // The rest begins with the operator here, so substr(1) stays in range. For ">=5" two
    // characters go and "5" remains; in "> =5" the space makes them two operators.
    const bool hasEquals = mRest.substr(1).starts_with('=');
    mRest.remove_prefix(hasEquals ? 2 : 1);
    return hasEquals ? withEquals : alone;
}

// At a comma or a parenthesis the word is empty, time after time, so the condition ends there.
KRT_QueryParser::Token KRT_QueryParser::ScanWord() {
    static constexpr std::pair<std::string_view, Token> kKeywords[] = {
        {"AND", Token::kAnd}, {"OR", Token::kOr}, {"NOT", Token::kNot}, {"NULL", Token::kNull}};

    // Without a delimiter the word is the whole rest. An apostrophe inside a word does not end it,
    // and a quoted 'and' never gets here, so it stays a value.
    mValue = mRest.substr(0, mRest.find_first_of(" ,()=><"));
    mRest.remove_prefix(mValue.size());
    for (const auto& [keyword, token] : kKeywords) {
        if (EqualsNoCase(mValue, keyword))
            return token;
    }
    return Token::kValue;
}

std::string KRT_QueryParser::TakeValue() {
    if (mToken != Token::kValue)
        throw xKRT_NeedValue();
    // The value must be taken out first, because scanning the next word overwrites mValue.
    std::string value = std::exchange(mValue, {});
    NextToken();
    return value;
}

// AND does not bind tighter than OR: "a OR b AND c" is computed as (a OR b) AND c.
std::optional<KRT_BitSet> KRT_QueryParser::ParseChain() {
    std::optional<KRT_BitSet> records = ParseTerm();
    for (;;) {
        // One token at most is skipped, so a second stray value ends the condition.
        if (mToken == Token::kValue)
            NextToken();
        if (mToken != Token::kAnd && mToken != Token::kOr)
            return records;
        const auto combine = mToken == Token::kAnd ? &KRT_BitSet::MakeIntersection : &KRT_BitSet::MakeUnion;
        NextToken();
        // A term without an answer counts as the empty set once it is combined. On a field that is
        // not text, "==x OR 5" gives the records equal to 5, whereas "==x" alone gives nothing.
        const KRT_BitSet none = mField.GetTable()->MakeEmptySet();
        const KRT_BitSet term = ParseTerm().value_or(none);
        records = combine(records ? *records : none, term);
    }
}

std::optional<KRT_BitSet> KRT_QueryParser::ParseTerm() {
    Range range;
    ParseLowerBounds(range);
    switch (mToken) {
        case Token::kEqual:
            NextToken();
            if (mToken == Token::kNull)
                return ParseNull();
            // Behind a lower bound the value is consumed but not searched: ">5 =7" finds what ">5"
            // finds.
            if (const std::string value = TakeValue(); !range.low)
                return FindEqual(value);
            break;
        case Token::kValue:
            if (const std::string value = TakeValue(); !range.low)
                return IsTextField() ? mField.FindByPrefix(value) : FindEqual(value);
            break;
        case Token::kLess:
        case Token::kLessOrEqual:
            range.highIncluded = mToken == Token::kLessOrEqual;
            NextToken();
            range.high = TakeValue();
            break;
        case Token::kPattern: return ParsePattern();
        case Token::kNot: return ParseNot();
        case Token::kNull: return ParseNull();
        default: break;
    }
    // A bound that was not given stays empty. For ">5 <=9" low is 5, high is 9 and only
    // highIncluded is set.
    return Find(range);
}

// An AND behind a lower bound belongs to the term, and announces its upper bound.
void KRT_QueryParser::ParseLowerBounds(Range& range) {
    while (mToken == Token::kGreater || mToken == Token::kGreaterOrEqual) {
        range.lowIncluded |= mToken == Token::kGreaterOrEqual;
        NextToken();
        range.low = TakeValue();
    }
    if (mToken != Token::kAnd)
        return;
    if (!range.low)
        throw xKRT_NeedLeftBound();
    NextToken();
    // The operator stays current, so that the switch in ParseTerm reads the upper bound. An AND
    // here cannot start another term: ">5 AND =7" is refused.
    if (mToken != Token::kLess && mToken != Token::kLessOrEqual)
        throw xKRT_NeedRightBound();
}

// This term and the next leave their value for the chain to skip.
std::optional<KRT_BitSet> KRT_QueryParser::ParsePattern() {
    NextToken();
    // The type is tested before the value, so a pattern on another kind of field is not an error
    // even when its value is missing.
    if (!IsTextField())
        return std::nullopt;
    if (mToken != Token::kValue)
        throw xKRT_NeedValue();
    return mField.FindLike(mValue, true);
}

KRT_BitSet KRT_QueryParser::ParseNot() {
    NextToken();
    if (mToken == Token::kNull) {
        NextToken();
        return mField.FindRange(nullptr, false, nullptr, false).ToBitSet();
    }
    if (mToken != Token::kValue)
        throw xKRT_NeedValue();
    // NOT excludes equal values only, also in a text field, where the bare value would have meant
    // a prefix.
    KRT_BitSet others = mField.GetTable()->GetExistingRecords();
    others.Subtract(FindEqual(mValue));
    return others;
}

KRT_BitSet KRT_QueryParser::ParseNull() {
    NextToken();
    return mField.FindNulls();
}

bool KRT_QueryParser::IsTextField() const {
    return IsStringType(mField.GetType()) || mField.GetType() == FieldType::kText;
}

KRT_BitSet KRT_QueryParser::Find(const Range& range) {
    return mField.FindRangeByText(range.low, range.lowIncluded, range.high, range.highIncluded).ToBitSet();
}

KRT_BitSet KRT_QueryParser::FindEqual(std::string_view value) {
    return mField.FindRangeByText(value, true, value, true).ToBitSet();
}

}  // namespace quenlo
