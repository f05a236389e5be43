/*
 * Gives texts and byte strings their length limit, language and value access. Each setting has a
 * declared copy in a member and, in a bound field, a stored one that the getters prefer. The
 * setters for length and language change the stored field before the member, so an error on the
 * way leaves the member as it was. The value setters do nothing while the field is only declared.
 */
#include "kernel/fields/string_fields.h"

#include <algorithm>

#include "core/text/language.h"
#include "fields/string/string_field.h"
#include "kernel/table/base_object.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

/// The stored classes of all four types derive from `BF_STRING`.
BF_STRING* AsString(KRT_BaseField* stored) {
    // The cast is unchecked and passes null through, so callers test GetStored() first.
    return static_cast<BF_STRING*>(stored);
}

}  // namespace

uint16_t LimitedField::CheckedMaxLength(int32_t length) {
    // The range is tested before the cast, which would turn 65536 into 0.
    Require(length >= 0 && length <= UINT16_MAX, ErrorCode::kInvalidFieldLength);
    return static_cast<uint16_t>(length);
}

uint16_t LimitedField::GetMaxLength() const {
    return GetStored() ? GetStored()->GetSettings().maxLength : mMaxLength;
}

void LimitedField::SetMaxLength(int32_t length) {
    if (!IsReshapeable())
        return;
    const uint16_t checked = CheckedMaxLength(length);
    // Setting the length that the field already has leaves the stored field and the cursors alone.
    // A shorter one, such as 4 after 10, must first pass the check for distinct values.
    if (GetStored() && checked != GetMaxLength()) {
        // A refused length leaves the cursors open.
        if (checked < GetMaxLength())
            AsString(GetStored())->RequireDistinctWhenCut(checked);
        GetBaseObject()->CloseCursors();
        AsString(GetStored())->SetMaxLength(checked, true);
    }
    mMaxLength = checked;
}

void LimitedField::ApplyParameters(FieldParameters& parameters) const {
    parameters.size = mMaxLength;
}

void LimitedField::TakeParameters() {
    mMaxLength = GetMaxLength();
}

QNK_String::QNK_String(std::string_view name, FieldType type, uint16_t maxLength, std::string_view language,
                       FieldFlags flags)
    : LimitedField(name, type, flags, maxLength), mLanguage(&KRT_FindLanguage(language)) {}

std::string_view QNK_String::GetValue() const {
    return GetStored() ? BF_STRING::TextOf(*Loaded()) : std::string_view();
}

void QNK_String::SetValue(std::string_view text) {
    if (GetStored())
        AsString(GetStored())->SetString(text);
}

uint32_t QNK_String::GetBinaryValue(MutableBytes buffer) const {
    return GetStored() ? AsString(Loaded())->GetBinaryValue(buffer) : 0;
}

void QNK_String::SetBinaryValue(Bytes bytes) {
    if (GetStored())
        AsString(GetStored())->SetBinaryValue(bytes);
}

const KRT_Language& QNK_String::GetLanguage() const {
    return GetStored() ? AsString(GetStored())->GetLanguage() : *mLanguage;
}

void QNK_String::SetLanguage(std::string_view name) {
    if (!IsReshapeable())
        return;
    const KRT_Language& language = KRT_FindLanguage(name);
    if (GetStored())
        AsString(GetStored())->SetLanguage(language, true);
    mLanguage = &language;
}

void QNK_String::ApplyParameters(FieldParameters& parameters) const {
    LimitedField::ApplyParameters(parameters);
    parameters.language = mLanguage;
}

void QNK_String::TakeParameters() {
    LimitedField::TakeParameters();
    // With a stored field this copies its language into the member; without one the member is set
    // to itself.
    mLanguage = &GetLanguage();
}

Bytes BytesField::GetValue() const {
    const KRT_BaseField* stored = Loaded();
    return stored ? Bytes(stored->GetBuffer(), stored->GetLength()) : Bytes();
}

void BytesField::SetValue(Bytes bytes) {
    KRT_BaseField* stored = GetStored();
    if (!stored)
        return;
    // With a maximum length of 4, six bytes are cut to the first four.
    const auto length = static_cast<uint32_t>(std::min<size_t>(bytes.size(), GetMaxLength()));
    stored->Clear();
    std::copy_n(bytes.begin(), length, stored->GetBuffer());
    stored->SetLength(length);
    stored->MarkSet();
}

}  // namespace quenlo
