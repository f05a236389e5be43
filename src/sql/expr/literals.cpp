/*
 * Gives a literal's value in each form that a consumer may ask for. A quoted text is parsed anew
 * for each numeric request, while a number keeps its double beside the text and converts from
 * that.
 */
#include "sql/expr/literals.h"

#include "core/base/string.h"
#include "core/text/number_text.h"
#include "core/text/text_helpers.h"
#include "sql/expr/conversions.h"

namespace quenlo {

ENX_Item_Str::ENX_Item_Str(ItemKind kind, ResultKind resultKind, std::string text)
    : ENX_Item(kind, resultKind), mText(std::move(text)) {
    // The bound can be fixed here because no method changes `mText` afterwards.
    SetFixedLength(static_cast<uint32_t>(mText.size()));
}

int32_t ENX_Item_Str::GetLong(const MethodInput& /*input*/) {
    return ParseLong(mText);
}

int64_t ENX_Item_Str::GetLLong(const MethodInput& /*input*/) {
    return ParsePrefixedInteger(mText);
}

double ENX_Item_Str::GetDouble(const MethodInput& /*input*/) {
    return ParseDecimal(mText);
}

size_t ENX_Item_Str::GetString(const MethodInput& /*input*/, TextBuffer buffer) {
    return CopyText(mText, buffer);
}

TextValue ENX_Item_Str::GetStringValue(const MethodInput& /*input*/, uint32_t maxLength) {
    return mText.substr(0, maxLength);
}

ENX_Item_Double::ENX_Item_Double(double value)
    : ENX_Item_Str(ItemKind::kNumber, ResultKind::kDouble, std::string(KRT_String().SetDouble(value).View())),
      mValue(value) {}

// The inherited version would parse the text, and 1234567 would lose its last digit in the six
// that are shown.
int32_t ENX_Item_Double::GetLong(const MethodInput& /*input*/) {
    return ConvertNumber<int32_t>(mValue);
}

int64_t ENX_Item_Double::GetLLong(const MethodInput& /*input*/) {
    return ConvertNumber<int64_t>(mValue);
}

}  // namespace quenlo
