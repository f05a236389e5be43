#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/types.h"
#include "core/text/ascii.h"

namespace quenlo {

inline constexpr auto kIsNameDelimiter = [] {
    std::array<bool, 256> set = ByteSetOf(" \t\r\n.,()=><*/-+%;:@#^&{}|");
    set['\0'] = true;
    return set;
}();

/// Whether `c` ends a name that is not in brackets.
inline bool IsNameDelimiter(char c) {
    return kIsNameDelimiter[static_cast<uint8_t>(c)];
}

/// Reads a name off the front of `text`, after white space: what stands between square brackets, or else all
/// up to a delimiter. The name may be empty, and is a view into the same text.
std::string_view KRT_ReadName(std::string_view& text);

/// Reads a quoted text off `text`, which begins with the opening apostrophe. Only backslash-apostrophe is an
/// escape. Without a closing apostrophe the text runs to the end.
std::string KRT_ReadQuotedString(std::string_view& text);

/// Appends `value` between two `quote`s, with each `quote` in it doubled.
void AppendQuoted(std::string& text, std::string_view value, char quote);

/// Writes as much of `text` as fits into `target` with a NUL behind it, and returns how many bytes that was.
size_t CopyText(std::string_view text, std::span<char> target);

/// Writes a count byte and then at most min(`maxLength`, 255) bytes of `text`, which ends at a NUL, to
/// `target`.
void KRT_CToPString(std::string_view text, uint8_t* target, uint16_t maxLength);

/// Appends the two upper-case hexadecimal digits of `byte`.
void AppendHex(std::string& text, uint8_t byte);

/// `bytes` as pairs of digits, a blank apart and 16 to a line. Unless `indent` is 0, every line begins with
/// `indent` + 1 tabs.
std::string KRT_BinaryToHexText(Bytes bytes, uint32_t indent);

/// The reverse of `KRT_BinaryToHexText`. A lone last digit makes no byte.
std::vector<uint8_t> KRT_HexTextToBinary(std::string_view text);

/// Latin-1 from UTF-8. Every byte from 0xC0 on is taken to lead a sequence of two.
std::string DecodeUTF8(std::string_view text);

/// `text` with entities for "&", "<" and ">". Quotes stay.
std::string EscapedXML(std::string_view text);

}  // namespace quenlo
