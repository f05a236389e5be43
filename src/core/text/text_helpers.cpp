/*
 * Parses and builds small pieces of text: names, quoted strings, hexadecimal dumps, Latin-1 and
 * XML. The readers of names and quoted strings take what they consume off the caller's view
 * through `TakeFront`, so that calls in a row walk along one text. The writers append to a string,
 * return a new one or fill a buffer up to a given limit.
 */
#include "core/text/text_helpers.h"

#include <algorithm>

#include "core/text/ascii.h"

namespace quenlo {
namespace {

/// Takes `count` bytes off the front of `text`, or all that are left.
std::string_view TakeFront(std::string_view& text, size_t count) {
    // substr cuts `count` to what is left, so a find that gave npos takes the whole rest.
    // remove_prefix does no such cutting and needs the real size.
    const std::string_view front = text.substr(0, count);
    text.remove_prefix(front.size());
    return front;
}

uint32_t HexDigitValue(char digit) {
    return digit <= '9' ? digit - '0' : digit - 'A' + 10;
}

}  // namespace

std::string_view KRT_ReadName(std::string_view& text) {
    SkipSpace(text);
    // "[my table].x" gives "my table" and leaves ".x"; without a bracket the delimiter stays in
    // `text`.
    if (!text.starts_with('['))
        return TakeFront(text, std::find_if(text.begin(), text.end(), IsNameDelimiter) - text.begin());
    TakeFront(text, 1);
    const std::string_view name = TakeFront(text, text.find(']'));
    TakeFront(text, 1);
    return name;
}

std::string KRT_ReadQuotedString(std::string_view& text) {
    std::string result;
    TakeFront(text, 1);
    for (;;) {
        const std::string_view run = TakeFront(text, text.find('\''));
        result += run;
        // A run that ends in a backslash stopped at an escaped apostrophe, which then replaces the
        // backslash. The text "it\'s" comes in as the runs "it\" and "s".
        if (TakeFront(text, 1).empty() || !run.ends_with('\\'))
            return result;
        result.back() = '\'';
    }
}

// `value` must not point into `text`, which may reallocate as it grows.
void AppendQuoted(std::string& text, std::string_view value, char quote) {
    text += quote;
    for (size_t found = value.find(quote); found != std::string_view::npos; found = value.find(quote)) {
        text += value.substr(0, found + 1);
        text += quote;
        value.remove_prefix(found + 1);
    }
    text += value;
    text += quote;
}

size_t CopyText(std::string_view text, std::span<char> target) {
    if (target.empty())
        return 0;
    // One byte is kept for the NUL: "hello" in a target of 4 bytes gives "hel" and returns 3.
    const size_t length = text.copy(target.data(), target.size() - 1);
    target[length] = '\0';
    return length;
}

void KRT_CToPString(std::string_view text, uint8_t* target, uint16_t maxLength) {
    // The count byte comes on top of this limit, so `target` may need 256 bytes.
    const size_t limit = std::min<size_t>(maxLength, UINT8_MAX);
    target[0] = static_cast<uint8_t>(UpToNul(text).copy(reinterpret_cast<char*>(target + 1), limit));
}

void AppendHex(std::string& text, uint8_t byte) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
}

std::string KRT_BinaryToHexText(Bytes bytes, uint32_t indent) {
    constexpr size_t kBytesPerLine = 16;
    const size_t tabs = indent == 0 ? 0 : size_t{indent} + 1;
    std::string text;
    text.reserve(3 * bytes.size() + tabs * (bytes.size() / kBytesPerLine + 1));
    for (size_t i = 0; i < bytes.size(); ++i) {
        const bool startsLine = i % kBytesPerLine == 0;
        if (i > 0)
            text += startsLine ? '\n' : ' ';
        if (startsLine)
            text.append(tabs, '\t');
        AppendHex(text, bytes[i]);
    }
    return text;
}

std::vector<uint8_t> KRT_HexTextToBinary(std::string_view text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 3 + 1);
    for (SkipSpace(text); text.size() >= 2; SkipSpace(text)) {
        // The third byte is the separator and is taken unseen, so the pairs must stand apart. The
        // last pair has none.
        const std::string_view pair = TakeFront(text, 3);
        bytes.push_back(static_cast<uint8_t>(HexDigitValue(pair[0]) * 16 + HexDigitValue(pair[1])));
    }
    return bytes;
}

std::string DecodeUTF8(std::string_view text) {
    const Bytes bytes = AsBytes(text);
    std::string result;
    result.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint32_t character = bytes[i];
        // 0xC3 0xA9 makes 0x30E9, of which the cast to char keeps 0xE9. A lead byte at the very
        // end is filled up with zero bits.
        if (character >= 0xC0)
            character = character << 6 | (++i < bytes.size() ? bytes[i] & 0x7F : 0);
        result += static_cast<char>(character);
    }
    return result;
}

std::string EscapedXML(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            default: result += c;
        }
    }
    return result;
}

}  // namespace quenlo
