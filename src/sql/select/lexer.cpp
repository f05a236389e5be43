#include "sql/select/lexer.h"

#include <algorithm>
#include <array>

#include "core/base/byte_order.h"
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

constexpr std::array<bool, 256> kIsNumberCharacter = ByteSetOf("0123456789+-.");

bool IsNumberCharacter(char c) {
    return kIsNumberCharacter[static_cast<uint8_t>(c)];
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

/// The keywords by a hash of their packed form, so that one multiplication and one comparison tell whether a
/// word is one. The multiplier is the first odd multiple of the golden ratio's that gives each keyword a slot
/// of its own.
struct KeywordTable {
    static constexpr int kBits = 6;

    uint64_t multiplier = 0;
    std::array<uint64_t, size_t{1} << kBits> words{};
    std::array<SelectToken, size_t{1} << kBits> tokens{};

    constexpr size_t SlotOf(uint64_t packed) const { return (packed * multiplier) >> (64 - kBits); }
};

constexpr KeywordTable kKeywordTable = [] {
    constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
    for (uint64_t factor = 1;; factor += 2) {
        KeywordTable table;
        table.multiplier = kGoldenRatio * factor;
        bool isFree = true;
        for (const auto& [keyword, token] : kKeywords) {
            const size_t slot = table.SlotOf(PackWord(keyword));
            isFree = isFree && table.words[slot] == 0;
            table.words[slot] = PackWord(keyword);
            table.tokens[slot] = token;
        }
        if (isFree)
            return table;
    }
}();

/// The first word of ORDER BY, which is a keyword only with the second behind it.
constexpr uint64_t kPackedOrder = PackWord("ORDER");

/// `PackWord(word)` for a word with eight bytes readable from its start, all of them folded at once: a byte
/// is a lower-case letter when adding to its low seven bits carries it past 'a' and not past 'z'.
uint64_t PackWordInPlace(std::string_view word) {
    if (word.empty() || word.size() > sizeof(uint64_t))
        return 0;
    constexpr uint64_t kEach = 0x0101010101010101;
    const uint64_t bytes = Load<uint64_t>(word.data(), ByteOrder::kBigEndian) >> (8 * (8 - word.size()));
    const uint64_t low = bytes & 0x7F * kEach;
    const uint64_t atLeastA = low + (0x80 - 'a') * kEach;
    const uint64_t aboveZ = low + (0x80 - 'z' - 1) * kEach;
    const uint64_t lower = atLeastA & ~aboveZ & ~bytes & 0x80 * kEach;
    return bytes - (lower >> 2);  // 0x20 from each lower-case letter
}

/// The keyword whose packed form `packed` is, or `kValue`.
SelectToken FindKeyword(uint64_t packed) {
    const size_t slot = kKeywordTable.SlotOf(packed);
    return packed != 0 && kKeywordTable.words[slot] == packed ? kKeywordTable.tokens[slot] : kValue;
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
    mQuoted = KRT_ReadQuotedString(rest);
    mValue = mQuoted;
    mRest.remove_prefix(mRest.size() - rest.size());
    return CheckedValue();
}

SelectToken SelectLexer::ReadNumber() {
    mValue = mRest.substr(0, std::find_if_not(mRest.begin(), mRest.end(), IsNumberCharacter) - mRest.begin());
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
    const bool isReadable = mRest.data() + mRest.size() - mWord.data() >= std::ptrdiff_t{sizeof(uint64_t)};
    const uint64_t packed = isReadable ? PackWordInPlace(mWord) : PackWord(mWord);
    if (const SelectToken keyword = FindKeyword(packed); keyword != kValue)
        return keyword;
    if (std::string_view rest = mRest; packed == kPackedOrder && EqualsNoCase(KRT_ReadName(rest), "BY")) {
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
    if (mRest.starts_with('.')) {
        mRest.remove_prefix(1);
        return ResolveQualified();
    }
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

}  // namespace quenlo
