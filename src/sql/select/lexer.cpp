#include "sql/select/lexer.h"

#include <algorithm>
#include <array>

#include "core/text/ascii.h"
#include "core/text/text_helpers.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

using enum SelectToken;

constexpr size_t kMaxValueLength = 65535;

constexpr std::pair<std::string_view, SelectToken> kKeywords[] = {
    {"AND", kAnd},          {"AS", kReserved},      {"ASC", kAsc},       {"AVG", kAggregate},
    {"BETWEEN", kReserved}, {"COUNT", kReserved},   {"DESC", kDesc},     {"DISTINCT", kDistinct},
    {"FROM", kFrom},        {"GROUP BY", kGroupBy}, {"IN", kReserved},   {"IS", kIs},
    {"LEFT", kLeft},        {"LIKE", kLike},        {"MAX", kAggregate}, {"MIN", kAggregate},
    {"NO_CASE", kNoCase},   {"NOT", kNot},          {"NULL", kNull},     {"OR", kOr},
    {"REGEX", kRegEx},      {"SELECT", kReserved},  {"WHERE", kWhere},
};

// In both tables a symbol stands before its own prefixes.
constexpr std::pair<std::string_view, CompareOperator> kOperators[] = {
    {"=", CompareOperator::kEqual},           {"<>", CompareOperator::kNotEqual},
    {"<=", CompareOperator::kLessOrEqual},    {"<", CompareOperator::kLess},
    {">=", CompareOperator::kGreaterOrEqual}, {">", CompareOperator::kGreater},
};

constexpr std::pair<std::string_view, SelectToken> kPunctuation[] = {
    {",", kComma}, {"(", kLeftParen}, {")", kRightParen}, {"**", kStarStar}, {"*", kStar}, {";", kSemicolon},
};

bool IsNumberCharacter(char c) {
    return IsDigit(c) || c == '+' || c == '-' || c == '.';
}

/// A word of up to eight letters in upper case, as one number, so that the lexer compares each word with
/// all keywords at little cost. Longer words give 0.
constexpr uint64_t PackWord(std::string_view word) {
    if (word.size() > sizeof(uint64_t))
        return 0;
    uint64_t packed = 0;
    for (const char c : word)
        packed = packed << 8 | static_cast<uint8_t>(ToUpper(c));
    return packed;
}

constexpr auto kPackedKeywords = [] {
    std::array<uint64_t, std::size(kKeywords)> packed{};
    for (size_t i = 0; i < packed.size(); ++i)
        packed[i] = PackWord(kKeywords[i].first);
    return packed;
}();

/// The keyword that a word is, or `kValue`.
SelectToken FindKeyword(std::string_view word) {
    const uint64_t packed = PackWord(word);
    if (packed == 0)
        return kValue;
    const auto found = std::find(kPackedKeywords.begin(), kPackedKeywords.end(), packed);
    return found != kPackedKeywords.end() ? kKeywords[found - kPackedKeywords.begin()].second : kValue;
}

}  // namespace

bool SelectLexer::Accept(SelectToken token) {
    if (mToken != token)
        return false;
    NextToken();
    return true;
}

bool SelectLexer::IsWord(std::string_view word) const {
    return EqualsNoCase(mWord, word);
}

SelectToken SelectLexer::ReadToken() {
    mWord = {};
    SkipSpace(mRest);
    if (mRest.empty())
        return kEnd;
    if (mRest.front() == '\'')
        return ReadQuoted();
    if (IsNumberCharacter(mRest.front()))
        return ReadNumber();
    return IsNameDelimiter(mRest.front()) ? ReadSymbol() : ReadWord();
}

SelectToken SelectLexer::ReadQuoted() {
    std::string_view rest = mVerbatim.substr(mVerbatim.size() - mRest.size());
    mValue = KRT_ReadQuotedString(rest);
    mRest.remove_prefix(mRest.size() - rest.size());
    return CheckedValue();
}

SelectToken SelectLexer::ReadNumber() {
    mValue.assign(mRest.begin(), std::find_if_not(mRest.begin(), mRest.end(), IsNumberCharacter));
    mRest.remove_prefix(mValue.size());
    return CheckedValue();
}

SelectToken SelectLexer::ReadSymbol() {
    for (const auto& [symbol, compareOperator] : kOperators) {
        if (Skip(symbol)) {
            mOperator = compareOperator;
            return kOperator;
        }
    }
    for (const auto& [symbol, token] : kPunctuation) {
        if (Skip(symbol))
            return token;
    }
    mRest.remove_prefix(1);
    return kStray;
}

SelectToken SelectLexer::ReadWord() {
    mWord = KRT_ReadName(mRest);
    if (const SelectToken keyword = FindKeyword(mWord); keyword != kValue)
        return keyword;
    if (std::string_view rest = mRest; IsWord("ORDER") && EqualsNoCase(KRT_ReadName(rest), "BY")) {
        mRest = rest;
        return kOrderBy;
    }
    if (mFrom != nullptr) {
        const std::string_view afterWord = mRest;
        if (const SelectToken token = ResolveIdentifier(); token != kValue)
            return token;
        mRest = afterWord;
    }
    mValue = mWord;
    return CheckedValue();
}

SelectToken SelectLexer::ResolveIdentifier() {
    mField = {};
    if (Skip("."))
        return ResolveQualified();
    for (uint32_t item = 0; item < mFrom->size(); ++item) {
        if (KRT_BaseField* field = (*mFrom)[item].table->FindField(mWord)) {
            mField = {item, field};
            return kField;
        }
    }
    return kValue;
}

SelectToken SelectLexer::ResolveQualified() {
    const auto entry = std::find_if(mFrom->begin(), mFrom->end(),
                                    [this](const ENX_Psevdonim& item) { return IsWord(item.name); });
    if (entry == mFrom->end())
        return kUnknownTable;
    mField.item = static_cast<uint32_t>(entry - mFrom->begin());
    if (Skip("**"))
        return kTableStarStar;
    if (Skip("*"))
        return kTableStar;
    mField.field = entry->table->FindField(KRT_ReadName(mRest));
    return mField.field != nullptr ? kField : kValue;
}

SelectToken SelectLexer::CheckedValue() const {
    return mValue.size() <= kMaxValueLength ? kValue : kStray;
}

bool SelectLexer::Skip(std::string_view symbol) {
    if (!mRest.starts_with(symbol))
        return false;
    mRest.remove_prefix(symbol.size());
    return true;
}

}  // namespace quenlo
