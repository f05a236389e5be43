/*
 * Fills date, time and combined columns from text, from each other and from computed formulas. All
 * text goes through Parse, which applies the column's own date format before it converts.
 * Conversion between the three types works on separate date and time parts, so a column takes over
 * only what the source has.
 */
#include "fields/numeric/date_field.h"

#include "core/text/ascii.h"
#include "core/text/date_time.h"
#include "core/text/number_text.h"
#include "core/text/value_text.h"
#include "fields/base/type_names.h"

namespace quenlo {
namespace {

constexpr size_t kFormulaTextSize = 64;

/// Overwrites the parts of `value` that `field` has.
void ReadParts(const KRT_BaseField& field, PackedDateTime& value) {
    if (field.GetType() == FieldType::kDate)
        value.date = field.Get<uint32_t>();
    else if (field.GetType() == FieldType::kTime)
        value.time = field.Get<uint32_t>();
    else if (field.GetType() == FieldType::kDateTime)
        value = {field.Get<uint32_t>(), static_cast<uint32_t>(field.Get<uint64_t>() >> 32)};
}

}  // namespace

template <class Base, FieldType kType>
void DateField<Base, kType>::Parse(std::string_view text, void* value) const {
    // Must come first, since the conversion below is given no format of its own.
    this->UseOwnDateFormat();
    KRT_TextToValue({static_cast<uint8_t*>(value), this->GetValueSize()}, kType, text);
}

template <class Base, FieldType kType>
std::optional<std::string> DateField<Base, kType>::ParseValue(std::string_view& text) {
    decltype(this->GetNumber()) packed = 0;
    Parse(text, &packed);
    return IntegerText(packed);
}

template <class Base, FieldType kType>
FoundRecords DateField<Base, kType>::FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                                     bool rightInclusive) {
    // Eight bytes have room for the value of each of the three types. Parse fills the first
    // GetValueSize bytes, and FindRange gets the same address.
    uint64_t leftKey = 0;
    uint64_t rightKey = 0;
    if (left)
        Parse(*left, &leftKey);
    if (right)
        Parse(*right, &rightKey);
    return this->FindRange(left ? &leftKey : nullptr, leftInclusive, right ? &rightKey : nullptr,
                           rightInclusive);
}

template <class Base, FieldType kType>
void DateField<Base, kType>::ConvertValue(KRT_BaseField& source) {
    // Text in a fixed buffer can end early, so it is cut at the first NUL before it is parsed.
    if (IsStringType(source.GetType())) {
        Parse(UpToNul(AsText({source.GetBuffer(), source.GetValueSize()})), this->GetBuffer());
        return;
    }

    // A part that the source lacks stays as it is.
    PackedDateTime value;
    // The column's own parts are read first so that those of the source overwrite them. A Time
    // given to a Date column leaves the date unchanged.
    ReadParts(*this, value);
    ReadParts(source, value);
    // The date takes the upper half, so combined values compare by date first and by time within a
    // day.
    if constexpr (kType == FieldType::kDateTime)
        this->Set(uint64_t{value.date} << 32 | value.time);
    else
        this->Set(kType == FieldType::kDate ? value.date : value.time);
}

template <class Base, FieldType kType>
bool DateField<Base, kType>::Evaluate(CompiledMethod& method, const MethodInput& input) {
    char text[kFormulaTextSize];
    const size_t length = method.GetString(input, text);
    // Asked after GetString, which runs the method; for a null result the text is not used.
    if (method.IsNull())
        this->Clear();
    else
        Parse({text, length}, this->GetBuffer());
    return true;
}

// The member templates are defined in this source file, so each combination in use has to be
// instantiated here, or its users would not link.
template class DateField<BF_LONG, FieldType::kDate>;
template class DateField<BF_ULONG, FieldType::kTime>;
template class DateField<BF_LLong, FieldType::kDateTime>;

}  // namespace quenlo
