#pragma once

#include "fields/numeric/numeric_field.h"

namespace quenlo {

/// A column of packed dates or times (see core/text/date_time.h), stored and ordered as the numbers of
/// `Base`. A DateTime is one number, with the date in its high half.
template <class Base, FieldType kType>
class DateField final : public Base {
public:
    explicit DateField(FieldSeed seed, FieldFlags flags = 0) : Base(seed, kType, flags) {}

    /// Reads all of `text`, leaves it as it is, and returns the packed number.
    std::optional<std::string> ParseValue(std::string_view& text) override;
    FoundRecords FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                 bool rightInclusive) override;

private:
    void ConvertValue(KRT_BaseField& source) override;
    bool Evaluate(CompiledMethod& method, const MethodInput& input) override;

    /// Parses `text` into a value, by the format of the field's database.
    void Parse(std::string_view text, void* value) const;
};

using BF_DATE = DateField<BF_LONG, FieldType::kDate>;
using BF_TIME = DateField<BF_ULONG, FieldType::kTime>;
using BF_DateTime = DateField<BF_LLong, FieldType::kDateTime>;

extern template class DateField<BF_LONG, FieldType::kDate>;
extern template class DateField<BF_ULONG, FieldType::kTime>;
extern template class DateField<BF_LLong, FieldType::kDateTime>;

}  // namespace quenlo
