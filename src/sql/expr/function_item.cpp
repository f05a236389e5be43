/*
 * Gives function items the work they share: owning and questioning arguments, passing on NULL, and
 * deriving the other forms of a value from the one that a member computes. Integer and double
 * items write their number as text, while string items write their text into a small stack buffer
 * and parse it. In both directions the null flag is left by the form that was evaluated.
 */
#include "sql/expr/function_item.h"

#include <algorithm>

#include "core/text/number_text.h"
#include "sql/expr/conversions.h"

namespace quenlo {
namespace {

// The longest 64-bit integer, -9223372036854775808, takes 20 characters and so fits.
constexpr uint32_t kIntegerTextLength = 21;
constexpr uint32_t kDoubleTextLength = 30;

// The buffers through which a text is read as a number. What lies beyond them is not seen.
constexpr size_t kLongBufferSize = 30;
constexpr size_t kWideBufferSize = 50;

// The terminator takes one place, so a buffer of 30 shows the parser at most 29 characters.
template <size_t kSize, class Parse>
auto ParseTextOf(ENX_Item& item, const MethodInput& input, Parse parse) {
    char text[kSize];
    return parse({text, item.GetString(input, text)});
}

}  // namespace

// Filling the gaps here lets the other methods use every argument without a null check. The height
// is one more than that of the tallest argument: heights 1 and 3 give 4.
ENX_Item_Func::ENX_Item_Func(Arguments arguments, ResultKind resultKind)
    : ENX_Item(ItemKind::kFunction, resultKind), mArguments(std::move(arguments)) {
    for (ItemPtr& argument : mArguments) {
        if (!argument)
            argument = std::make_unique<ENX_Item>();
        mHeight = std::max(mHeight, argument->GetHeight() + 1);
    }
}

bool ENX_Item_Func::IsChanged(const FieldTable& liveTable) {
    return std::any_of(mArguments.begin(), mArguments.end(),
                       [&](const ItemPtr& argument) { return argument->IsChanged(liveTable); });
}

bool ENX_Item_Func::UsesField(const KRT_BaseField& field) {
    return std::any_of(mArguments.begin(), mArguments.end(),
                       [&](const ItemPtr& argument) { return argument->UsesField(field); });
}

// True when there are no arguments.
bool ENX_Item_Func::AllArgumentsHaveFixedLength() const {
    return std::all_of(mArguments.begin(), mArguments.end(),
                       [](const ItemPtr& argument) { return argument->HasFixedLength(); });
}

// Both tests are needed: a NULL argument may still deliver a text, which is dropped here. The flag
// is read after the evaluation that sets it.
TextValue ENX_Item_Func::ReadValue(size_t index, const MethodInput& input, uint32_t maxLength) {
    TextValue text = Argument(index).GetFrontOfText(input, maxLength);
    SetNull(!text || Argument(index).IsNull());
    if (IsNull())
        text.reset();
    return text;
}

ENX_Item_Func_Int::ENX_Item_Func_Int(Arguments arguments)
    : ENX_Item_Func(std::move(arguments), ResultKind::kInteger) {
    SetFixedLength(kIntegerTextLength);
}

// Goes through the 64-bit form, so a member that overrides only `GetLong` is widened first.
size_t ENX_Item_Func_Int::GetString(const MethodInput& input, TextBuffer buffer) {
    return WriteNumber(GetLLong(input), buffer);
}

ENX_Item_Func_Double::ENX_Item_Func_Double(Arguments arguments)
    : ENX_Item_Func(std::move(arguments), ResultKind::kDouble) {
    SetFixedLength(kDoubleTextLength);
}

int32_t ENX_Item_Func_Double::GetLong(const MethodInput& input) {
    return ConvertNumber<int32_t>(GetDouble(input));
}

int64_t ENX_Item_Func_Double::GetLLong(const MethodInput& input) {
    return ConvertNumber<int64_t>(GetDouble(input));
}

size_t ENX_Item_Func_Double::GetString(const MethodInput& input, TextBuffer buffer) {
    return WriteNumber(GetDouble(input), buffer);
}

int32_t ENX_Item_Func_String::GetLong(const MethodInput& input) {
    return ParseTextOf<kLongBufferSize>(*this, input, ParseLong);
}

int64_t ENX_Item_Func_String::GetLLong(const MethodInput& input) {
    return ParseTextOf<kWideBufferSize>(*this, input, ParseLLong);
}

double ENX_Item_Func_String::GetDouble(const MethodInput& input) {
    return ParseTextOf<kWideBufferSize>(*this, input, ParseDecimal);
}

}  // namespace quenlo
