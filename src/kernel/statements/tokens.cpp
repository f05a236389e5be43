/*
 * Cuts a statement into words, names and values by moving the front of a `string_view` forward, so
 * most results are views into the statement itself. The reading functions leave `text` at the next
 * token by consuming the blanks behind what they read, and the tests for a single mark depend on
 * that, since they skip none in front.
 */
#include "kernel/statements/tokens.h"

#include <algorithm>

#include "core/base/error.h"
#include "core/text/ascii.h"
#include "core/text/number_text.h"

namespace quenlo {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::string_view kBareValueEnds = " \t\r\n(),:;";

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

size_t WordLength(std::string_view text) {
    size_t length = 0;
    while (length < text.size() && (IsLetter(text[length]) || IsDigit(text[length]) || text[length] == '_'))
        ++length;
    return length;
}

// `length` may be `npos` or beyond the end; `substr` then cuts it to what is left. Callers can
// therefore pass the result of a search straight in.
std::string_view Take(std::string_view& text, size_t length) {
    const std::string_view taken = text.substr(0, length);
    text.remove_prefix(taken.size());
    return taken;
}

QNK_Value ScanQuotedValue(std::string_view& text) {
    // The caller has made sure that a quote comes first.
    const char quote = Take(text, 1).front();
    size_t end = text.find(quote);
    bool hasEscapes = false;
    // A quote behind a backslash does not close the value. The test for 0 keeps `end - 1` from
    // reaching before the text.
    while (end != std::string_view::npos && end != 0 && text[end - 1] == '\\') {
        hasEscapes = true;
        end = text.find(quote, end + 1);
    }

    QNK_Value value{.source = Take(text, end), .isQuoted = true};
    // Must follow the taking of the value: what comes next is the closing quote or, if none was
    // found, nothing.
    value.lacksClosingQuote = Take(text, 1).empty();
    if (hasEscapes) {
        for (const char c : value.source) {
            // Every such quote inside the value stands behind its backslash.
            if (c == quote)
                value.unescaped.pop_back();
            value.unescaped += c;
        }
    }
    return value;
}

QNK_Value ScanUnquotedValue(std::string_view& text, const ParameterList& parameters) {
    if (text.starts_with(':')) {
        // Works on a copy, so that a colon without a number leaves `text` where it was. The bare
        // value below is then empty, as a colon ends it at once.
        std::string_view rest = text.substr(1);
        if (const int32_t number = ScanLong(rest).value_or(0); number != 0) {
            const QNK_IParameter* const parameter = parameters.Get(static_cast<uint32_t>(number));
            Require(parameter != nullptr, ErrorCode::kInvalidFieldValue);
            text = rest;
            return {.source = {parameter->GetData(), parameter->GetSize()}};
        }
    }
    return {.source = Take(text, text.find_first_of(kBareValueEnds))};
}

}  // namespace

void QNK_SkipBlanks(std::string_view& text) {
    Take(text, text.find_first_not_of(kBlanks));
}

void QNK_SkipWord(std::string_view& text) {
    Take(text, WordLength(text));
}

bool QNK_IsKeyword(std::string_view text, std::string_view keyword) {
    QNK_SkipBlanks(text);
    // Compares whole words: "inserted" does not match "insert".
    return EqualsNoCase(text.substr(0, WordLength(text)), keyword);
}

bool Accept(std::string_view& text, std::string_view keyword) {
    if (!QNK_IsKeyword(text, keyword))
        return false;
    // The blanks are skipped again because `QNK_IsKeyword` worked on its own copy.
    QNK_SkipBlanks(text);
    QNK_SkipWord(text);
    QNK_SkipBlanks(text);
    return true;
}

bool Accept(std::string_view& text, char mark) {
    if (!text.starts_with(mark))
        return false;
    text.remove_prefix(1);
    QNK_SkipBlanks(text);
    return true;
}

void Expect(std::string_view& text, std::string_view keyword, ErrorCode error) {
    Require(Accept(text, keyword), error);
}

void Expect(std::string_view& text, char mark, ErrorCode error) {
    Require(Accept(text, mark), error);
}

void ExpectEnd(std::string_view text, ErrorCode error) {
    Accept(text, ';');
    Require(text.empty(), error);
}

bool ExpectItemAfter(std::string_view& text, char mark, ErrorCode error) {
    // Measured before `Expect` removes the mark and the blanks behind it. A text of just "(" has
    // no item due, while "( " does.
    const bool isLast = text.size() == 1;
    Expect(text, mark, error);
    return !isLast;
}

std::string_view QNK_ScanName(std::string_view& text, size_t maxLength) {
    std::string_view name;
    if (text.starts_with('[') || (!text.empty() && IsQuote(text.front()))) {
        const char opening = Take(text, 1).front();
        const char closing = opening == '[' ? ']' : opening;
        // An unclosed name or one that is too long is cut at `maxLength`. The closing mark then
        // does not come next, and `Accept` leaves the rest in place.
        name = Take(text, std::min(text.find(closing), maxLength));
        Accept(text, closing);
    } else {
        name = Take(text, std::min(WordLength(text), maxLength));
    }
    QNK_SkipBlanks(text);
    return name;
}

std::string_view ExpectName(std::string_view& text, ErrorCode error, size_t maxLength) {
    const std::string_view name = QNK_ScanName(text, maxLength);
    Require(!name.empty(), error);
    return name;
}

QNK_Value QNK_ScanValue(std::string_view& text, const ParameterList& parameters) {
    QNK_Value value =
        !text.empty() && IsQuote(text.front()) ? ScanQuotedValue(text) : ScanUnquotedValue(text, parameters);
    QNK_SkipBlanks(text);
    return value;
}

}  // namespace quenlo
