// A field's current value: its buffer, its text forms, reading and writing records, and the old value.

#include <algorithm>
#include <cstring>

#include "core/text/date_time.h"
#include "core/text/text_helpers.h"
#include "core/text/value_text.h"
#include "core/volume/bit_set_file.h"
#include "fields/base/base_field.h"
#include "fields/base/type_names.h"

namespace quenlo {

// Replaces the buffer and forgets the old value, whose buffer had the former size. Being unable to
// throw, it can finish a change of size for several fields.
void KRT_BaseField::TakeValue(Value value, uint32_t size) noexcept {
    mValue = std::move(value);
    mValue.length = 0;
    mValueSize = size;
    mOldValue = {};
    mChanged = mHasOldValue = mOldValueInPlace = false;
}

// Allocates before the field is touched, so a failed allocation leaves the value as it was.
void KRT_BaseField::AllocateValue(uint32_t size) {
    Value value;
    value.Allocate(size);
    TakeValue(std::move(value), size);
}

// The first half of a change of size: everything that can fail happens here, while the copies
// still use their present buffers.
std::vector<std::pair<KRT_BaseField*, KRT_BaseField::Value>> KRT_BaseField::MakeCopyValues(
    uint32_t size) const {
    std::vector<std::pair<KRT_BaseField*, Value>> values(mColumn->copies.size());
    for (size_t i = 0; i < values.size(); ++i) {
        values[i].first = mColumn->copies[i];
        values[i].second.Allocate(size);
    }
    return values;
}

void KRT_BaseField::TakeCopyValues(std::vector<std::pair<KRT_BaseField*, Value>>& values,
                                   uint32_t size) noexcept {
    for (auto& [copy, value] : values)
        copy->TakeValue(std::move(value), size);
}

// Either all the copies get the new size or, when an allocation throws, none does. Their current
// values are lost.
void KRT_BaseField::SetValueSize(uint32_t size) {
    std::vector<std::pair<KRT_BaseField*, Value>> values = MakeCopyValues(size);
    TakeCopyValues(values, size);
}

// A 2-byte value still has `kMinBufferSize` bytes cleared, so no buffer may be smaller than that.
// The null flag is left to the caller.
void KRT_BaseField::ClearValue(Value& value) const {
    // The constant size spares the numbers a call.
    if (mValueSize <= kMinBufferSize)
        std::memset(value.Bytes(), 0, kMinBufferSize);
    else
        std::memset(value.Bytes(), 0, mValueSize);
    value.length = 0;
}

// The bytes are zeroed as well, because without a null map the flag is not stored and only they
// count.
void KRT_BaseField::SetNull() {
    Clear();
    mValue.null = true;
    mChanged = true;
}

// Copies the buffer as it stands, so a method field must be calculated first. `out` needs room for
// `mValueSize` bytes.
uint32_t KRT_BaseField::GetValue(void* out) const {
    std::memcpy(out, GetBuffer(), mValueSize);
    return mValueSize;
}

void KRT_BaseField::SetValue(const void* value) {
    // `memmove` allows `value` to overlap the field's own buffer.
    std::memmove(GetBuffer(), value, mValueSize);
    MarkSet();
}

// The source is calculated before its null flag is read, as a formula may set it. Assigning a
// field to itself converts nothing but still marks it as set.
void KRT_BaseField::AssignFrom(KRT_BaseField& source) {
    source.Calculate();
    if (source.IsNull()) {
        SetNull();
        return;
    }
    if (&source != this)
        ConvertValue(source);
    MarkSet();
}

// The date format is a shared current setting, so it is set again before each conversion of a
// date.
void KRT_BaseField::UseOwnDateFormat() const {
    if (mTable)
        SetCurrentDateFormat(mTable->GetDataBase().GetDateFormat());
}

std::optional<std::string> KRT_BaseField::GetValueAsString(uint32_t maxLength) {
    RequireUnlocked();
    Calculate();
    if (mValue.null)
        return std::nullopt;
    if (IsDateType(GetType()))
        UseOwnDateFormat();
    std::string text = KRT_ValueToText({GetBuffer(), mValueSize}, GetType());
    // The text is only ever shortened, to the smaller of the two limits: 10 characters with a
    // `maxLength` of 4 become 4.
    text.resize(std::min<size_t>({text.size(), maxLength, GetMaxTextLength()}));
    return text;
}

std::optional<std::string> KRT_BaseField::GetValueAsXML(uint32_t /*depth*/) {
    const std::optional<std::string> text = GetValueAsString();
    return text ? std::optional(EscapedXML(*text)) : std::nullopt;
}

// Puts the digits on lines of their own and indents what follows: at depth 2 the text ends with a
// line break and two tabs. No bytes give no text.
std::string KRT_BaseField::BinaryToXML(Bytes bytes, uint32_t depth) {
    return bytes.empty() ? "" : "\n" + KRT_BinaryToHexText(bytes, depth) + "\n" + std::string(depth, '\t');
}

// A null gives empty text here, so the caller cannot tell it from an empty value as with
// `GetValueAsString`.
size_t KRT_BaseField::GetValueAsText(std::span<char> text) {
    RequireUnlocked();
    Calculate();
    if (mValue.null)
        return CopyText("", text);
    if (IsDateType(GetType()))
        UseOwnDateFormat();
    return KRT_ValueToText({GetBuffer(), mValueSize}, GetType(), text);
}

void KRT_BaseField::SetValueFromText(std::string_view text) {
    if (IsDateType(GetType()))
        UseOwnDateFormat();
    KRT_TextToValue({GetBuffer(), mValueSize}, GetType(), text);
    MarkSet();
}

void KRT_BaseField::SetValueFromXML(std::string_view text) {
    SetValueFromText(DecodeUTF8(text));
}

bool KRT_BaseField::IsStoredNull(RecID record) const {
    KRT_BitSetFile* const nullMap = GetNullMap();
    return nullMap && nullMap->GetBit(record);
}

// For a null the slot is not read, so whatever bytes it holds never reach the buffer.
inline void KRT_BaseField::ReadInto(RecID record, Value& value) {
    RequireUnlocked();
    value.null = IsStoredNull(record);
    if (value.null)
        ClearValue(value);
    else
        value.length = ReadValue(record, value.Bytes());
}

// For a method field this only notes the record; `LoadRecord` also calculates the value.
void KRT_BaseField::ReadRecord(RecID record) {
    mRecord = record;
    mChanged = false;
    if (!IsMethod())
        ReadInto(record, mValue);
}

// Reads into the caller's buffer without moving the field to the record. The null map is not
// consulted, and a method field gives 0 bytes.
uint32_t KRT_BaseField::ReadRecord(RecID record, void* out) {
    RequireUnlocked();
    return IsMethod() ? 0 : ReadValue(record, out);
}

void KRT_BaseField::Prefetch(RecID record) const {
    if (KRT_EmbededFile* const file = GetValueFile(); file && record != 0)
        file->Prefetch(SlotOffset(record, mValueSize), mValueSize);
}

void KRT_BaseField::LoadRecord(RecID record) {
    ReadRecord(record);
    Calculate();
}

uint32_t KRT_BaseField::ReadValue(RecID record, void* out) {
    KRT_EmbededFile* const file = GetValueFile();
    if (!file)
        return 0;
    file->ReadFrom(SlotOffset(record, mValueSize), out, mValueSize);
    // The whole slot is turned round as one number when the file's byte order is not the
    // machine's.
    if (file->GetByteOrder() != kNativeByteOrder)
        SwapBytes(out, mValueSize);
    return mValueSize;
}

void KRT_BaseField::ReadColumn(RecID first, uint32_t count, void* out) {
    RequireUnlocked();
    KRT_EmbededFile* const file = GetValueFile();
    // The byte count must fit 32 bits: slots of 8 bytes allow at most 536870911 in one call. Nulls
    // are not marked in the result; `PushKeys` removes them beforehand.
    Require(file && HasNumberSlots() && count <= UINT32_MAX / mValueSize);
    file->ReadFrom(SlotOffset(first, mValueSize), out, count * mValueSize);
    if (file->GetByteOrder() == kNativeByteOrder)
        return;
    for (uint32_t slot = 0; slot < count; ++slot)
        SwapBytes(static_cast<uint8_t*>(out) + size_t{slot} * mValueSize, mValueSize);
}

void KRT_BaseField::WriteRecord(RecID record) {
    RequireUnlocked();
    mRecord = record;
    if (GetValueFile())
        WriteValue(record);
    else if (!IsStored() && !IsMethod())
        ReadInto(record, mValue);  // The value follows from the record number.

    if (KRT_BitSetFile* const nullMap = GetNullMap()) {
        // The null flag of a method field is known only after its calculation.
        Calculate();
        nullMap->SetBit(record, mValue.null);
    }
    mChanged = false;
}

// Clears the mark so that it does not pass to a later record with the same number. Nothing is
// written when the record was not null.
void KRT_BaseField::DeleteRecord(RecID record) {
    if (IsStoredNull(record))
        GetNullMap()->SetBit(record, false);
}

void KRT_BaseField::ReloadCopies() {
    if (!IsTableOpen() || IsLocked())
        return;
    const RecID highest = mTable->GetHighestRecord();
    for (KRT_BaseField* copy : mColumn->copies) {
        // A copy keeps its value if it has a change not yet written, stands on no record, or
        // stands on one past the end of the table.
        if (!copy->mChanged && copy->mRecord != 0 && copy->mRecord <= highest)
            copy->ReadRecord(copy->mRecord);
    }
}

void KRT_BaseField::BeginOldValue() {
    if (mValueSize > kMinBufferSize && !mOldValue.wide)
        mOldValue.Allocate(mValueSize);
    // While the old value is in place, `mOldValue` holds the new one. They are swapped back first,
    // or filling the old value would destroy the new.
    DeleteOldValueBuffer();
}

void KRT_BaseField::LoadOldValue() {
    if (IsMethod())
        return;
    BeginOldValue();
    // Takes the old value from the files, whereas `SaveOldValue` copies it from the buffer and so
    // must run before the buffer changes.
    ReadInto(mRecord, mOldValue);
    mHasOldValue = true;
}

void KRT_BaseField::SaveOldValue() {
    if (IsMethod())
        return;
    BeginOldValue();
    std::memcpy(mOldValue.Bytes(), GetBuffer(), mValueSize);
    mOldValue.length = mValue.length;
    mOldValue.null = mValue.null && GetNullMap();
    mHasOldValue = true;
}

// Keeps the memory for the next old value; only the flag says that there is none.
void KRT_BaseField::DeleteOldValueBuffer() {
    UseNewValue();
    mHasOldValue = false;
}

bool KRT_BaseField::IsValueChanged() const {
    // Without a null map the flag is not stored, and only the bytes count.
    const bool null = mValue.null && GetNullMap();
    // Two nulls are equal whatever their bytes, and a null always differs from a value.
    if (null || mOldValue.null)
        return null != mOldValue.null;
    // Binary values of 3 and 4 bytes whose last byte is zero can fill their buffers alike, so the
    // lengths are compared too.
    return std::memcmp(GetBuffer(), GetOldBuffer(), mValueSize) != 0 ||
           (IsBinaryType(GetType()) && mValue.length != mOldValue.length);
}

// After the swap, code that reads the current value sees the old one until `UseNewValue`. The flag
// keeps a second call from swapping back, and without an old value nothing happens.
void KRT_BaseField::UseOldValue() {
    if (mHasOldValue && !mOldValueInPlace) {
        std::swap(mValue, mOldValue);
        mOldValueInPlace = true;
    }
}

void KRT_BaseField::UseNewValue() {
    if (mOldValueInPlace) {
        std::swap(mValue, mOldValue);
        mOldValueInPlace = false;
    }
}

}  // namespace quenlo
