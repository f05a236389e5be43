#pragma once

// Character classes and case, for ASCII only and whatever the process locale is.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenlo {

/// Which of the 256 byte values occur in `bytes`.
constexpr std::array<bool, 256> ByteSetOf(std::string_view bytes) {
    std::array<bool, 256> set{};
    for (const char c : bytes)
        set[static_cast<uint8_t>(c)] = true;
    return set;
}

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

constexpr bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

constexpr bool IsLetter(char c) {
    return IsUpper(c) || IsLower(c);
}

/// Blank, tab, line feed, vertical tab, form feed or carriage return.
constexpr bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr char ToUpper(char c) {
    return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char ToLower(char c) {
    return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string UpperCased(std::string_view text);
std::string LowerCased(std::string_view text);

/// Negative, zero or positive as the first `maxCount` bytes of `a`, in upper case, sort before, like or after
/// those of `b`. This is how all names and keywords are compared.
int KRT_CompareNoCase(std::string_view a, std::string_view b, uint32_t maxCount = UINT32_MAX);

/// Names are compared with each of many others as a statement is read, so this stays inline.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Names are mostly written alike, so a byte that matches as it stands is not folded.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && ToUpper(a[i]) != ToUpper(b[i]))
            return false;
    }
    return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

/// Removes the white space at the front of `text`.
constexpr void SkipSpace(std::string_view& text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
}

/// `text` without white space at either end.
constexpr std::string_view Trimmed(std::string_view text) {
    SkipSpace(text);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

/// `text` up to its first NUL.
constexpr std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

}  // namespace quenlo
