#include "core/base/string.h"

#include <algorithm>
#include <cstring>

#include "core/text/ascii.h"
#include "core/text/number_text.h"
#include "core/text/text_helpers.h"

namespace quenlo {

KRT_String::KRT_String(const char* text, uint32_t maxLength) : mNull(false) {
    for (; text != nullptr && mText.size() < maxLength && *text != '\0'; ++text)
        mText += *text;
}

KRT_String& KRT_String::Assign(const char* text, uint32_t count) {
    return text == nullptr ? *this : Assign(std::string_view(text, count));
}

KRT_String& KRT_String::Assign(std::string_view text) {
    mText = text;
    mNull = false;
    return *this;
}

KRT_String& KRT_String::Append(std::string_view text) {
    mText += text;
    mNull = false;
    return *this;
}

KRT_String& KRT_String::Insert(std::string_view text, uint32_t position) {
    if (!text.empty()) {
        mText.insert(std::min(position, Length()), text);
        mNull = false;
    }
    return *this;
}

KRT_String& KRT_String::Remove(uint32_t position, uint32_t count) {
    mText.erase(std::min(position, Length()), count);
    return *this;
}

KRT_String& KRT_String::ToUpper() {
    mText = UpperCased(mText);
    return *this;
}

KRT_String& KRT_String::ToLower() {
    mText = LowerCased(mText);
    return *this;
}

KRT_String& KRT_String::FromUTF8(std::string_view text) {
    return Assign(DecodeUTF8(text));
}

KRT_String& KRT_String::EscapeXML() {
    return Assign(EscapedXML(mText));
}

KRT_String& KRT_String::SetLLong(int64_t value) {
    return Assign(IntegerText(value));
}

KRT_String& KRT_String::SetULLong(uint64_t value) {
    return Assign(IntegerText(value));
}

KRT_String& KRT_String::SetDouble(double value) {
    return Assign(LowerCased(GeneralText(value, kFloatDigits)));
}

KRT_String& KRT_String::AppendLong(int32_t value) {
    return Append(IntegerText(value));
}

KRT_String& KRT_String::AppendULLong(uint64_t value) {
    return Append(IntegerText(value));
}

KRT_String KRT_String::Left(uint32_t count) const {
    return View().substr(0, count);
}

KRT_String KRT_String::Right(uint32_t count) const {
    return View().substr(Length() - std::min(count, Length()));
}

int32_t KRT_String::Find(std::string_view text, uint32_t start) const {
    const size_t position = mText.find(text, std::min(start, Length()));
    return position == std::string::npos ? -1 : static_cast<int32_t>(position);
}

int KRT_String::Compare(const char* text) const {
    if (mNull || text == nullptr)
        return int{text == nullptr} - int{mNull};
    return std::strcmp(mText.c_str(), text);
}

KRT_String KRT_ConcatString(const KRT_String& first, std::string_view second) {
    KRT_String result(first);
    result.Append(second);
    return result;
}

}  // namespace quenlo
