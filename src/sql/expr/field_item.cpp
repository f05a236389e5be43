/*
 * Builds the leaf that fits a field's type and reads the field as a number, a text or a packed
 * date. Nearly every read goes through `Position`, which picks the source of the value (the live
 * table's buffer, a record read into the item's copy, or a computed method) and sets the null
 * flag; the caller then converts what the buffer holds. Text fields with a method bypass it and
 * ask the method directly. A method that is already being evaluated counts as NULL, so formulas
 * that name each other come to an end.
 */
#include "sql/expr/field_item.h"

#include "core/text/ascii.h"
#include "core/text/number_text.h"
#include "core/text/text_helpers.h"
#include "core/text/value_text.h"
#include "fields/blob/blob_field.h"
#include "sql/expr/conversions.h"
#include "sql/expr/scratch_text.h"

namespace quenlo {
namespace {

/// Room for the text of any number, date or time.
constexpr size_t kValueTextSize = 64;

/// Calls `use` with the text of the value in the field's buffer. The field's own text operations would
/// compute a method field again, and for another input.
template <class Use>
auto WithTextOf(const KRT_BaseField& field, Use&& use) {
    const Bytes value(field.GetBuffer(), field.GetValueSize());
    // The value size may run past the text, which ends at the first NUL.
    if (field.GetType() == FieldType::kString || field.GetType() == FieldType::kVarChar)
        return use(UpToNul(AsText(value)));
    // This array dies with the call, so `use` must return a number or a copy, not a view.
    char text[kValueTextSize];
    return use({text, KRT_ValueToText(value, field.GetType(), text)});
}

/// A numeric field, stored or computed, whose buffer holds a `Value`.
template <class Value>
class ENX_Item_TypeField final : public ENX_Item_Field {
public:
    explicit ENX_Item_TypeField(const KRT_BaseField& field)
        : ENX_Item_Field(field, std::integral<Value> ? ResultKind::kInteger : ResultKind::kDouble) {}

    int32_t GetLong(const MethodInput& input) override { return ConvertNumber<int32_t>(GetValue(input)); }
    int64_t GetLLong(const MethodInput& input) override { return ConvertNumber<int64_t>(GetValue(input)); }
    double GetDouble(const MethodInput& input) override { return ConvertNumber<double>(GetValue(input)); }

private:
    // Gives 0 for NULL; the flag set by `Position` tells it from a stored 0.
    Value GetValue(const MethodInput& input) {
        const KRT_BaseField* field = Position(input);
        if (!field)
            return 0;
        // Medium and Long fields share one instantiation, so the field type has to be tested at
        // run time to pick the right loader.
        if (GetFieldType() == FieldType::kMedium)
            return static_cast<Value>(LoadMedium(field->GetBuffer()));
        if (GetFieldType() == FieldType::kUMedium)
            return static_cast<Value>(LoadUMedium(field->GetBuffer()));
        return field->Get<Value>();
    }
};

/// A Text field. As a number it is always NULL. Without data it is NULL too, but in the buffer form, where it
/// is the empty text.
class ENX_Item_TextField final : public ENX_Item_Field {
public:
    explicit ENX_Item_TextField(const KRT_BaseField& field) : ENX_Item_Field(field, ResultKind::kText) {
        // Replaces the fixed length set by the base constructor, so that the bound is taken from
        // `GetMaxLength` for the input at hand.
        SetLengthMode(false);
    }

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        // One place is kept for the terminator, so the buffer must not be empty: 30 places take 29
        // characters.
        const TextValue text = GetStringValue(input, LengthBound(buffer.size() - 1));
        // Must follow the read, which sets the flag as well. A stored text without data ends up
        // not NULL here; a method that is busy stays NULL.
        SetNull(IsMethod() && !GetIdleMethod());
        return text ? CopyText(*text, buffer) : EndText(buffer, 0);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        if (IsMethod())
            return Compute(input, maxLength);
        KRT_BaseField* field = Position(input);
        return field ? field->GetValueAsString(maxLength) : std::nullopt;
    }

    // The limit of 0 cuts the text, not the work: the method still runs in full, and an empty
    // result is not NULL.
    bool TestNull(const MethodInput& input) override {
        return IsMethod() ? !Compute(input, 0) : !Position(input);
    }

private:
    // The length of a method's text is known only by computing it, so the formula runs once here
    // and again for the read that follows.
    uint32_t GetMaxLength(const MethodInput& input) override {
        if (IsMethod())
            return LengthBound(Compute(input, kNoLimit).value_or("").size());
        const KRT_BaseField* field = Position(input);
        return field ? static_cast<const BF_BLOB*>(field)->GetDataSize() : 0;
    }

    TextValue Compute(const MethodInput& input, uint32_t maxLength) {
        CompiledMethod* method = GetIdleMethod();
        TextValue text = method ? method->GetStringValue(InputOfField(input), kNoLimit) : std::nullopt;
        // Without an idle method `text` holds nothing, and the test stops before it would call
        // through the null `method`.
        SetNull(!text || method->IsNull());
        return IsNull() ? std::nullopt : TextValue(text->substr(0, maxLength));
    }
};

}  // namespace

// Each numeric case must name the type whose size and sign match the buffer, because `GetValue`
// reads it as that type. A null result that is passed on as an argument is replaced by the empty
// item and so reads as NULL.
ItemPtr ENX_MakeFieldItem(const KRT_BaseField& field) {
    using enum FieldType;
    switch (field.GetType()) {
        case kBoolean:
        case kByte: return std::make_unique<ENX_Item_TypeField<uint8_t>>(field);
        case kShort: return std::make_unique<ENX_Item_TypeField<int16_t>>(field);
        case kUShort: return std::make_unique<ENX_Item_TypeField<uint16_t>>(field);
        case kMedium:
        case kLong: return std::make_unique<ENX_Item_TypeField<int32_t>>(field);
        case kUMedium:
        case kULong:
        case kObjectPtr:
        case kRecID: return std::make_unique<ENX_Item_TypeField<uint32_t>>(field);
        case kLLong: return std::make_unique<ENX_Item_TypeField<int64_t>>(field);
        case kULLong: return std::make_unique<ENX_Item_TypeField<uint64_t>>(field);
        case kFloat: return std::make_unique<ENX_Item_TypeField<float>>(field);
        case kDouble: return std::make_unique<ENX_Item_TypeField<double>>(field);
        case kString:
        case kVarChar:
        case kDate:
        case kTime:
        case kDateTime: return std::make_unique<ENX_Item_StringField>(field);
        case kText: return std::make_unique<ENX_Item_TextField>(field);
        default: return nullptr;
    }
}

// A field is inherited when its original belongs to another table. That test reads `mField`, so
// `mField` must stay declared before `mIsInherited` in the class.
ENX_Item_Field::ENX_Item_Field(const KRT_BaseField& field, ResultKind resultKind)
    : ENX_Item(ItemKind::kField, resultKind),
      mField(field.MakeCopy()),
      mType(field.GetType()),
      mIsInherited(mField->GetOriginal().GetTable() != field.GetTable()) {
    SetFixedLength(field.GetMaxTextLength());
}

ENX_Item_Field::~ENX_Item_Field() = default;

bool ENX_Item_Field::IsMethod() const {
    return mField->IsMethod();
}

// A method is busy while a question to it is on the stack. If A names B and B names A, the inner A
// is found busy and reads as NULL.
CompiledMethod* ENX_Item_Field::GetIdleMethod() const {
    CompiledMethod* method = mField->GetMethod();
    return method && !method->IsBusy() ? method : nullptr;
}

MethodInput ENX_Item_Field::InputOfField(const MethodInput& input) const {
    return mIsInherited ? mField->GetTable()->MapInheritedInput(*mField, input) : input;
}

// The order of the cases matters: methods come before the live table, because they are computed in
// the item's copy even when there is one. The result may be the live table's own field, so callers
// must only read it.
KRT_BaseField* ENX_Item_Field::Position(const MethodInput& formulaInput) {
    const MethodInput input = InputOfField(formulaInput);
    KRT_BaseField* field = mField.get();
    if (mIsInherited && input.record == 0 && !input.liveTable) {
        // The record has lost the part that holds this field (emptying a level leaves the parts below it):
        // it reads as a cursor reads a record that is gone, NULL when the field is Nullable, else blank.
        field->SetRecord(0);
        field->SetNull();
    } else if (IsMethod()) {
        if (GetIdleMethod())
            field->CalculateMethod(input);
        else
            field = nullptr;
    } else if (KRT_BaseField* live = input.liveTable ? field->FindCopyIn(*input.liveTable) : nullptr) {
        // The live field is used where it stands, with no record read. A live table without a copy
        // of the field leads to the record read below.
        live->RequireUnlocked();
        field = live;
    } else {
        field->ReadRecord(input.record);
    }
    // Set on every path that returns, so no flag from an earlier record survives.
    SetNull(!field || field->IsNull());
    return IsNull() ? nullptr : field;
}

size_t ENX_Item_Field::GetString(const MethodInput& input, TextBuffer buffer) {
    const KRT_BaseField* field = Position(input);
    if (!field)
        return EndText(buffer, 0);
    return WithTextOf(*field, [&](std::string_view text) { return CopyText(text, buffer); });
}

// Unlike the buffer form, the result itself tells NULL from an empty text.
TextValue ENX_Item_Field::GetStringValue(const MethodInput& input, uint32_t maxLength) {
    const KRT_BaseField* field = Position(input);
    if (!field)
        return std::nullopt;
    return WithTextOf(*field, [&](std::string_view text) { return std::string(text.substr(0, maxLength)); });
}

// A busy method answers no, which ends a cycle; so does a stored field that has no copy in the
// live table.
bool ENX_Item_Field::IsChanged(const FieldTable& liveTable) {
    if (IsMethod()) {
        CompiledMethod* method = GetIdleMethod();
        return method && method->IsChanged(liveTable);
    }
    const KRT_BaseField* live = mField->FindCopyIn(liveTable);
    return live && live->IsChanged();
}

// Finds indirect use too, by asking the formula behind a method field.
bool ENX_Item_Field::UsesField(const KRT_BaseField& field) {
    CompiledMethod* method = GetIdleMethod();
    return mField->IsSameColumn(field) || (method && method->UsesField(field));
}

template <class Number>
Number ENX_Item_StringField::ParseText(const MethodInput& input, Number (*parse)(std::string_view)) {
    const KRT_BaseField* field = Position(input);
    return field ? WithTextOf(*field, parse) : 0;
}

int32_t ENX_Item_StringField::GetLong(const MethodInput& input) {
    return ParseText(input, ParseLong);
}

int64_t ENX_Item_StringField::GetLLong(const MethodInput& input) {
    // The zero in front of a month or an hour does not make it octal.
    const bool isString = GetFieldType() == FieldType::kString || GetFieldType() == FieldType::kVarChar;
    return ParseText(input, isString ? ParsePrefixedInteger : ParseLLong);
}

double ENX_Item_StringField::GetDouble(const MethodInput& input) {
    return ParseText(input, ParseDecimal);
}

// Meant for the three date and time types only: any other type would reach the last line and have
// its bytes read as a time and a date.
std::optional<PackedDateTime> ENX_Item_StringField::GetDateTime(const MethodInput& input) {
    const KRT_BaseField* field = Position(input);
    if (!field)
        return std::nullopt;
    const auto first = field->Get<uint32_t>();
    if (GetFieldType() == FieldType::kDate)
        return PackedDateTime{.date = first};
    if (GetFieldType() == FieldType::kTime)
        return PackedDateTime{.time = first};
    // A DateTime buffer holds the time in its first four bytes and the date in the next four.
    return PackedDateTime{.time = first, .date = Load<uint32_t>(field->GetBuffer() + sizeof(first))};
}

}  // namespace quenlo
