#include "kernel/fields/field.h"

#include <algorithm>

#include "core/text/ascii.h"
#include "kernel/database/database.h"
#include "kernel/table/base_object.h"
#include "tables/search/apply_formula.h"
#include "tables/search/use_formula.h"

namespace quenlo {

QNK_Field::QNK_Field(std::string_view name, FieldType type, FieldFlags flags)
    : mType(type), mFlags(flags), mName(name.substr(0, kMaxDeclaredName)) {}

void QNK_Field::SetName(std::string_view wholeName) {
    const std::string_view name = StoredName(wholeName);
    if (!IsChangeable())
        return;
    if (mTable) {
        Require(mOriginal != &mTable->GetRecIDField(), ErrorCode::kField);
        const QNK_Field* namesake = mTable->FindField(name);
        Require(!namesake || namesake == mOriginal || EqualsNoCase(name, GetName()),
                ErrorCode::kFieldNameNotUnique);
    }
    if (mStored)
        mOriginal->mStored->SetName(name, true);
    mOriginal->mName = name;
}

bool QNK_Field::HasFlag(FieldFlags flags) const {
    return ((mStored ? mStored->GetFlags() : mFlags) & flags) == flags;
}

void QNK_Field::SetFlag(FieldFlags flags) {
    if (!mStored) {
        mFlags |= flags;
    } else if (IsChangeable()) {
        mOriginal->mStored->SetFlags(flags, true);
        mOriginal->mFlags = mStored->GetFlags();
    }
}

void QNK_Field::ClearFlag(FieldFlags flags) {
    if (!mStored) {
        mFlags &= static_cast<FieldFlags>(~flags);
    } else if (IsChangeable()) {
        mOriginal->mStored->ClearFlags(flags, true);
        mOriginal->mFlags = mStored->GetFlags();
    }
}

const std::optional<std::string>& QNK_Field::GetMethod() const {
    return mStored ? mStored->GetMethodText() : mMethod;
}

void QNK_Field::SetMethod(std::string_view text) {
    if (!IsChangeable())
        return;
    if (mStored) {
        Require(mStored->IsMethod(), ErrorCode::kFieldIsNotMethod);
        mOriginal->mStored->SetMethodText(text, true, true);
        mOriginal->mFlags = mStored->GetFlags();
    }
    mOriginal->mMethod = text;
}

bool QNK_Field::IsEncrypted() const {
    return mStored && mStored->IsEncrypted();
}

void QNK_Field::SetEncryption(const KeyPtr& key) {
    if (mStored)
        mOriginal->mStored->UseEncryptionKey(key);
}

void QNK_Field::ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey) {
    if (mStored)
        mOriginal->mStored->ChangeEncryptionKey(oldKey, newKey);
}

bool QNK_Field::IsNull() const {
    return mStored && Loaded()->IsNull();
}

void QNK_Field::SetNull(bool null) {
    if (mStored) {
        mStored->SetNullFlag(null);
        mStored->SetChanged(true);
    }
}

void QNK_Field::SetBlank() {
    if (mStored)
        mStored->SetNull();
}

std::optional<std::string> QNK_Field::GetStringValue(uint32_t maxLength) const {
    if (!mStored)
        return std::nullopt;
    mStored->RequireUnlocked();
    return mStored->GetValueAsString(maxLength);
}

std::string QNK_Field::GetString() const {
    // The text of a value of any length, or of bytes in hexadecimal, is cut to fit the value buffer.
    constexpr uint32_t kLeastRoom = 256;
    return GetStringValue(std::max(GetValueSize(), kLeastRoom)).value_or("");
}

void QNK_Field::SetString(std::string_view text) {
    if (mStored)
        mStored->SetValueFromText(text);
}

bool QNK_Field::CountValue(uint32_t* count) const {
    return mStored && mStored->CountValue(count);
}

std::optional<KRT_BitSet> QNK_Field::FindValue(const void* value) const {
    if (!mStored)
        return std::nullopt;
    return mStored->FindValue(value);
}

std::optional<KRT_BitSet> QNK_Field::FindRange(const void* left, bool leftInclusive, const void* right,
                                               bool rightInclusive) const {
    if (!mStored)
        return std::nullopt;
    return mStored->FindRange(left, leftInclusive, right, rightInclusive).ToBitSet();
}

std::optional<KRT_ArraySet> QNK_Field::FindRangeSorted(const void* left, bool leftInclusive,
                                                       const void* right, bool rightInclusive) const {
    if (!mStored)
        return std::nullopt;
    return mStored->FindRangeSorted(left, leftInclusive, right, rightInclusive);
}

std::optional<KRT_BitSet> QNK_Field::FindNulls() const {
    if (!mStored)
        return std::nullopt;
    return mStored->FindNulls();
}

std::optional<KRT_BitSet> QNK_Field::FindNotNulls() const {
    if (!mStored)
        return std::nullopt;
    return mStored->FindNotNulls();
}

std::unique_ptr<KRT_ApplyFormula> QNK_Field::NewApplyFormula(std::unique_ptr<KRT_Formula> formula,
                                                             const KRT_Set& records,
                                                             std::string_view taskName) const {
    if (!mStored)
        return nullptr;
    return std::make_unique<KRT_ApplyFormula>(*mOriginal->mStored, std::move(formula), records, taskName);
}

std::unique_ptr<KRT_UseFormula> QNK_Field::NewUseFormula(std::unique_ptr<KRT_ConstFormula> formula,
                                                         const KRT_Set& records,
                                                         std::string_view taskName) const {
    if (!mStored)
        return nullptr;
    return std::make_unique<KRT_UseFormula>(*mOriginal->mStored, std::move(formula), records, true, taskName);
}

bool QNK_Field::IsChangeable() const {
    return !mStored || !mTable->GetDataBase().IsReadOnly();
}

bool QNK_Field::IsReshapeable() const {
    Require(!IsCursorColumn(), ErrorCode::kField);
    return IsChangeable();
}

void QNK_Field::Adopt(KRT_BaseField& stored) {
    mStored = &stored;
    mFlags = stored.GetFlags();
    // A cursor's column is never unbound, so it needs no declaration to fall back on.
    if (!IsCursorColumn()) {
        mName = stored.GetName();
        mMethod = stored.GetMethodText();
    }
    TakeParameters();
}

}  // namespace quenlo
