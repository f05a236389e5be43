#pragma once

// The words, names and values of a statement. Each operation reads off the front of `text`, which holds no
// NUL, and unless it says otherwise also consumes the blanks behind what it has read.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/error_code.h"
#include "kernel/database/parameter.h"

namespace quenlo {

/// The longest name of the table that a statement changes, and the longest of any other name.
inline constexpr size_t kMaxTableName = 127;
inline constexpr size_t kMaxName = 503;

/// A blank is a space, a tab, a carriage return or a line feed.
void QNK_SkipBlanks(std::string_view& text);
/// Consumes ASCII letters, digits and underscores, and no blanks.
void QNK_SkipWord(std::string_view& text);
/// Whether the first word of `text` is `keyword`, in any case.
bool QNK_IsKeyword(std::string_view text, std::string_view keyword);

/// Consume a keyword or a punctuation mark if it comes next.
bool Accept(std::string_view& text, std::string_view keyword);
bool Accept(std::string_view& text, char mark);
/// The same, throwing `error` when it does not.
void Expect(std::string_view& text, std::string_view keyword, ErrorCode error);
void Expect(std::string_view& text, char mark, ErrorCode error);
/// Throws `error` unless at most a semicolon is left.
void ExpectEnd(std::string_view text, ErrorCode error);

/// Consumes `mark`, which opens a list or parts its items, and answers whether an item is due. None is when
/// the text ends with the mark itself. Throws `error` when the mark is not there.
bool ExpectItemAfter(std::string_view& text, char mark, ErrorCode error);

/// Reads a list in parentheses, calling `parseItem` for each item. A missing "(" gives 607, a missing comma
/// 618.
template <class ParseItem>
void ParseList(std::string_view& text, ParseItem&& parseItem) {
    bool isItemDue = ExpectItemAfter(text, '(', ErrorCode::kExpectedLeftParen);
    while (isItemDue) {
        parseItem();
        isItemDue = !Accept(text, ')') && ExpectItemAfter(text, ',', ErrorCode::kExpectedComma);
    }
}

/// A name that is bare, in quotes of either kind or in square brackets, which reach to the end of the text
/// when they are not closed. It is empty when there is none. What exceeds `maxLength` stays in the text.
std::string_view QNK_ScanName(std::string_view& text, size_t maxLength = kMaxName);
/// The same, throwing `error` for an empty one.
std::string_view ExpectName(std::string_view& text, ErrorCode error, size_t maxLength = kMaxName);

/// A value of an INSERT or an UPDATE. It is valid while the statement and its parameters are.
struct QNK_Value {
    /// As written, less the quotes.
    std::string_view source;
    /// Of a value with escaped quotes: the text without their backslashes.
    std::string unescaped = {};
    bool isQuoted = false;
    bool lacksClosingQuote = false;

    std::string_view GetText() const { return unescaped.empty() ? source : unescaped; }
};

/// A parameter (":1"), a quoted text or a bare word, which may be empty. An unknown parameter gives 628.
QNK_Value QNK_ScanValue(std::string_view& text, const ParameterList& parameters);

}  // namespace quenlo
