#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quenlo {

/// An owned text of bytes that tells null from empty: it is null until it is first given a content. Positions
/// count from 0, and every position and count is lowered to what the text holds.
class KRT_String {
public:
    KRT_String() = default;
    KRT_String(std::string_view text) : mText(text), mNull(false) {}
    KRT_String(std::string text) : mText(std::move(text)), mNull(false) {}
    KRT_String(uint32_t count, char byte) : mText(count, byte), mNull(false) {}

    /// At most `maxLength` bytes of a NUL-terminated text; a null pointer gives the empty text.
    KRT_String(const char* text, uint32_t maxLength = UINT32_MAX);

    bool IsNull() const { return mNull; }
    uint32_t Length() const { return static_cast<uint32_t>(mText.size()); }

    /// The NUL-terminated bytes; a null pointer for a null string.
    const char* CString() const { return mNull ? nullptr : mText.c_str(); }

    std::string_view View() const { return mText; }
    operator std::string_view() const { return mText; }

    /// Replaces the content; a null pointer changes nothing.
    KRT_String& Assign(const char* text, uint32_t count);
    KRT_String& Assign(std::string_view text);
    KRT_String& Append(std::string_view text);
    KRT_String& Insert(std::string_view text, uint32_t position);
    KRT_String& Remove(uint32_t position, uint32_t count);
    KRT_String& Truncate(uint32_t position) { return Remove(position, UINT32_MAX); }

    /// Map ASCII letters only.
    KRT_String& ToUpper();
    KRT_String& ToLower();

    /// Replace the content by `DecodeUTF8` of a text or of itself, or by `EscapedXML` of itself.
    KRT_String& FromUTF8(std::string_view text);
    KRT_String& FromUTF8() { return FromUTF8(mText); }
    KRT_String& EscapeXML();

    /// Replace the content by a number's decimal text; a double keeps six digits.
    KRT_String& SetLong(int32_t value) { return SetLLong(value); }
    KRT_String& SetULong(uint32_t value) { return SetULLong(value); }
    KRT_String& SetLLong(int64_t value);
    KRT_String& SetULLong(uint64_t value);
    KRT_String& SetDouble(double value);

    KRT_String& AppendLong(int32_t value);
    KRT_String& AppendULong(uint32_t value) { return AppendULLong(value); }
    KRT_String& AppendULLong(uint64_t value);

    KRT_String Left(uint32_t count) const;
    KRT_String Right(uint32_t count) const;

    /// The position of the first `text` at or after `start`; -1 when there is none.
    int32_t Find(std::string_view text, uint32_t start = 0) const;

    /// Negative, zero or positive as this sorts before, like or after the NUL-terminated `text`, by bytes.
    /// Null sorts before everything, the empty text too.
    int Compare(const char* text) const;

private:
    std::string mText;
    bool mNull = true;
};

KRT_String KRT_ConcatString(const KRT_String& first, std::string_view second);

}  // namespace quenlo
