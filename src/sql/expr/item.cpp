#include "sql/expr/item.h"

#include <algorithm>

#include "sql/expr/scratch_text.h"

namespace quenlo {

int32_t ENX_Item::GetLong(const MethodInput& /*input*/) {
    mNull = true;
    return 0;
}

int64_t ENX_Item::GetLLong(const MethodInput& input) {
    return ENX_Item::GetLong(input);
}

double ENX_Item::GetDouble(const MethodInput& input) {
    return ENX_Item::GetLong(input);
}

size_t ENX_Item::GetString(const MethodInput& /*input*/, TextBuffer buffer) {
    mNull = true;
    return EndText(buffer, 0);
}

TextValue ENX_Item::GetStringValue(const MethodInput& input, uint32_t maxLength) {
    std::string text(CheckedLength(std::min(GetLengthBound(input), maxLength)), '\0');
    text.resize(GetString(input, {text.data(), text.size() + 1}));
    return text;
}

// What a function makes of a cut text may differ from the front of what it makes of the whole one: an
// enciphered block, a position beyond the cut, the spaces that a trim passes over. A field or a literal
// gives the front of its text.
TextValue ENX_Item::GetFrontOfText(const MethodInput& input, uint32_t maxLength) {
    TextValue text = GetStringValue(input, mKind == ItemKind::kFunction ? kNoLimit : maxLength);
    if (text && text->size() > maxLength)
        text->resize(maxLength);
    return text;
}

bool ENX_Item::TestNull(const MethodInput& input) {
    GetLong(input);
    return mNull;
}

bool ENX_Item::HasFixedLength() {
    if (mLengthMode == LengthMode::kUndecided) {
        InitLength();
        if (mLengthMode == LengthMode::kFixed)
            mMaxLength = GetMaxLength({});
    }
    return mLengthMode == LengthMode::kFixed;
}

// A bound may evaluate arguments, which measure theirs: worked out anew, the cost would double at each level.
uint32_t ENX_Item::GetLengthBound(const MethodInput& input) {
    if (!HasFixedLength() && (input.evaluation == 0 || input.evaluation != mMeasuredIn)) {
        mMaxLength = GetMaxLength(input);
        mMeasuredIn = input.evaluation;
    }
    return mMaxLength;
}

}  // namespace quenlo
