/*
 * Moves numbers between texts, other fields, the field's buffer and the slots of the value file,
 * and turns the text bounds of a search into keys. `TraitsOf` supplies as data what differs
 * between the types, and `if constexpr` on `Number` picks the code for each. Conversion and
 * evaluation fill the buffer through `Encode`, which cuts a number to the stored width, and
 * comparison reads with `Decode`. Byte order is changed only between the buffer and the file, so
 * the other methods need not know the volume's order.
 */
#include "fields/numeric/numeric_field.h"

#include <charconv>
#include <cmath>

#include "core/base/numeric_cast.h"
#include "core/text/number_text.h"
#include "core/volume/embeded_file.h"
#include "fields/numeric/number_conversion.h"

namespace quenlo {
namespace {

struct NumberTraits {
    uint32_t maxTextLength = 0;
    KeyTraits keys;
};

// Text lengths include the sign, so a Short needs 6 for "-32768". The 64-bit integers fall to the
// default row, whose 20 characters hold "-9223372036854775808", and have no bucket function. It is
// constexpr because `GetKeyTraits` builds a constant from it.
constexpr NumberTraits TraitsOf(FieldType type) {
    using enum FieldType;
    switch (type) {
        case kByte: return {3, {KRT_BucketOfByte, 256}};
        case kShort: return {6, {KRT_BucketOfShort, 256}};
        case kUShort: return {5, {KRT_BucketOfUShort, 256}};
        case kMedium: return {8, {KRT_BucketOfMedium, 256}};
        case kUMedium: return {8, {BucketOfUMedium, 256}};
        case kLong: return {11, {KRT_BucketOfLong, 256}};
        case kULong: return {10, {KRT_BucketOfULong, 256}};
        case kFloat: return {20, {nullptr, 1}};
        case kDouble: return {50, {nullptr, 1}};
        default: return {20, {nullptr, 0}};
    }
}

/// Whether every `Number` is an `int32_t`. Such a type reads texts and cuts fractions through that one.
template <class Number>
constexpr bool kFitsLong = std::numeric_limits<Number>::is_integer &&
                           (std::numeric_limits<Number>::digits <= 31);

/// The decimal number at the front of `text`, or 0. An integer keeps the low bytes of what was read.
template <class Number>
Number ScanNumber(std::string_view& text) {
    // The order of the tests matters: the narrow types must leave through `kFitsLong` before
    // signedness is asked. A `uint32_t` has 32 digits, so it fails that test and has its own
    // reader. For a Byte, "300" is read as 300 and kept as 300 - 256 = 44.
    if constexpr (std::is_floating_point_v<Number>)
        return static_cast<Number>(ScanDouble(text).value_or(0));
    else if constexpr (kFitsLong<Number>)
        return static_cast<Number>(ScanLong(text).value_or(0));
    else if constexpr (std::is_same_v<Number, uint32_t>)
        return ScanULong(text).value_or(0);
    else if constexpr (std::is_signed_v<Number>)
        return ScanLLong(text).value_or(0);
    else
        return ScanULLong(text).value_or(0);
}

template <class Number, class Source>
Number ConvertTo(Source source) {
    if constexpr (std::is_same_v<Source, std::string_view>) {
        // An `int64_t` takes a different reader here than in `ParseValue`, which goes through
        // `ScanNumber`.
        if constexpr (std::is_same_v<Number, int64_t>)
            return ParsePrefixedInteger(source);
        else
            return ScanNumber<Number>(source);
    } else if constexpr (std::is_floating_point_v<Source> && std::is_integral_v<Number>) {
        // Casting a floating-point number straight to an integer type that cannot hold it is
        // undefined in C++. `ConvertNumber` therefore makes the step to 32 or 64 bits, and the
        // cast after it merely drops high bits.
        return static_cast<Number>(
            ConvertNumber<std::conditional_t<kFitsLong<Number>, int32_t, int64_t>>(source));
    } else {
        // Between integers this wraps: -1 becomes 65535 in a UShort.
        return static_cast<Number>(source);
    }
}

enum class Place : uint8_t { kBelow, kWithin, kAbove };

struct PlacedInteger {
    Place place;
    uint64_t value = 0;  ///< Of `kWithin`: the integer modulo 2^64, which is 0 for a text that holds none.
};

/// Where the integer at the front of `text` lies against the range from -`maxNegative` to `maxPositive`, and
/// which it is when it lies within. It is read as `ScanNumber` reads it.
PlacedInteger PlaceOf(std::string_view text, uint64_t maxNegative, uint64_t maxPositive) {
    SkipSpace(text);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    // `from_chars` takes no minus for an unsigned number, hence the sign was removed above. It
    // leaves `magnitude` at 0 both without digits and on overflow, so the error code must be asked
    // to tell "abc", which is 0, from a number too long for 64 bits. For a Short, "-5" gives 2^64
    // - 5, which the caller's cast turns back into -5, and "-40000" lies below.
    uint64_t magnitude = 0;
    const std::errc error = std::from_chars(text.data(), text.data() + text.size(), magnitude).ec;
    if (error != std::errc::result_out_of_range && magnitude <= (negative ? maxNegative : maxPositive))
        return {Place::kWithin, negative ? 0 - magnitude : magnitude};
    return {negative ? Place::kBelow : Place::kAbove};
}

}  // namespace

template <FieldType kType>
uint32_t NumericField<kType>::GetMaxTextLength() const {
    return TraitsOf(kType).maxTextLength;
}

template <FieldType kType>
const KeyTraits& NumericField<kType>::GetKeyTraits() const {
    // Static, since a reference to it is returned. A class derived from this one gets the row of
    // `kType`, not of its own field type.
    static constexpr KeyTraits kTraits = TraitsOf(kType).keys;
    return kTraits;
}

template <FieldType kType>
IndexKind NumericField<kType>::GetIndexKind() const {
    return kType == FieldType::kByte ? IndexKind::kOnByte : KRT_BaseField::GetIndexKind();
}

template <FieldType kType>
std::optional<std::string> NumericField<kType>::ParseValue(std::string_view& text) {
    // The scanner works on the caller's view. The result shows the number as it would be stored,
    // so "300" comes back as "44" for a Byte.
    const Number number = ScanNumber<Number>(text);
    if constexpr (std::is_floating_point_v<Number>)
        return LowerCased(GeneralText(number, kFloatDigits));
    else
        return IntegerText(number);
}

template <FieldType kType>
int NumericField<kType>::CompareValues(const void* a, const void* b) const {
    const Number x = Decode(a);
    const Number y = Decode(b);
    if constexpr (std::is_floating_point_v<Number>) {
        // Both comparisons below are false for a NaN, which would make it equal to every number
        // and spoil the sort order. Here a NaN against 5 gives 0 - 1 = -1, and two NaNs give 0.
        if (std::isunordered(x, y))
            return int{!std::isnan(x)} - int{!std::isnan(y)};
    }
    return int{x > y} - int{x < y};
}

template <FieldType kType>
FoundRecords NumericField<kType>::FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                                  bool rightInclusive) {
    // An equality gives its text as both bounds, and it is read once.
    const bool isOneValue = left && right && left->data() == right->data() && left->size() == right->size();
    // The bounds handed to `FindRange` point at these locals and are valid only until this method
    // returns.
    Number leftKey{};
    Number rightKey{};
    const void* leftBound = nullptr;
    const void* rightBound = nullptr;
    if constexpr (std::is_integral_v<Number>) {
        // Built from the stored width, not from `sizeof(Number)`, because Medium has three bytes:
        // a shift by 64 - 24 + 1 = 41 leaves 8388607. A Byte shifts by 56 and gets 255.
        constexpr uint64_t kMax = UINT64_MAX >> (64 - 8 * kWidth + (std::is_signed_v<Number> ? 1 : 0));
        // The host sees the upper half of these two types as negative numbers, and searches for them so.
        const bool minusWraps = GetType() == FieldType::kULong || GetType() == FieldType::kULLong;
        // With wrapping, "-1" finds 4294967295 in a ULong. In a UShort it lies below every value.
        const uint64_t maxNegative = std::is_signed_v<Number> ? kMax + 1 : minusWraps ? kMax : 0;
        // A missing bound is placed outside the range on its own side, so it ends up as an open
        // end.
        const PlacedInteger leftPlace =
            left ? PlaceOf(*left, maxNegative, kMax) : PlacedInteger{Place::kBelow};
        PlacedInteger rightPlace{Place::kAbove};
        if (right)
            rightPlace = isOneValue ? leftPlace : PlaceOf(*right, maxNegative, kMax);
        // Nothing can match when the left bound is above all values or the right one below them.
        // This must come before bounds are opened, or a search for "300" in a Byte column would
        // find every value.
        if (leftPlace.place == Place::kAbove || rightPlace.place == Place::kBelow) {
            NeedIndex();
            return MakeEmptySet();
        }
        // A bound beyond the type's range is an open end.
        if (leftPlace.place == Place::kWithin) {
            Encode(&leftKey, static_cast<Number>(leftPlace.value));
            leftBound = &leftKey;
        }
        if (rightPlace.place == Place::kWithin) {
            Encode(&rightKey, static_cast<Number>(rightPlace.value));
            // An equality reaches this line only with both places within the range, so `leftBound`
            // is already set.
            rightBound = isOneValue ? leftBound : &rightKey;
        }
    } else {
        // Floating-point bounds are not placed against a range: a text without a number searches
        // for 0.
        const auto keyOf = [](TextBound bound, Number& key) -> const void* {
            if (!bound)
                return nullptr;
            Encode(&key, ScanNumber<Number>(*bound));
            return &key;
        };
        leftBound = keyOf(left, leftKey);
        rightBound = isOneValue ? leftBound : keyOf(right, rightKey);
    }
    return FindRange(leftBound, leftInclusive, rightBound, rightInclusive);
}

template <FieldType kType>
uint32_t NumericField<kType>::ReadValue(RecID record, void* out) {
    // Without a value file `out` stays as the caller left it, though the width is still returned.
    if (KRT_EmbededFile* const file = GetValueFile()) {
        file->ReadFrom(SlotOffset(record, kWidth), out, kWidth);
        if (file->GetByteOrder() != kNativeByteOrder)
            NumericField::SwapBytes(out, kWidth);
    }
    return kWidth;
}

template <FieldType kType>
void NumericField<kType>::WriteValue(RecID record) {
    // Needs a value file, unlike `ReadValue`.
    KRT_EmbededFile& file = *GetValueFile();
    // The swap is done on a copy, so the field's current value keeps its native order.
    Number slot = Get<Number>();
    if (file.GetByteOrder() != kNativeByteOrder)
        NumericField::SwapBytes(&slot, kWidth);
    file.WriteTo(SlotOffset(record, kWidth), &slot, kWidth);
}

template <FieldType kType>
void NumericField<kType>::SwapBytes([[maybe_unused]] void* value, uint32_t /*size*/) const {
    // The namespace is spelled out because this member hides the free function of the same name.
    if constexpr (!kIsMedium)
        Store(value, quenlo::SwapBytes(Load<Number>(value)));
}

template <FieldType kType>
void NumericField<kType>::ConvertValue(KRT_BaseField& source) {
    // The lambda is generic because the source's type decides what arrives. For dates and times it
    // is not called: a Medium type is then cleared, and the others keep their bytes.
    const bool taken =
        TakeNumber(source, [this](auto value) { Encode(GetBuffer(), ConvertTo<Number>(value)); });
    if (!taken && kIsMedium)
        Clear();
}

template <FieldType kType>
bool NumericField<kType>::Evaluate(CompiledMethod& method, const MethodInput& input) {
    Number number{};
    // ULong goes through 64 bits, as its upper half does not fit a signed 32-bit result.
    // Three-byte numbers do fit, even UMedium, whose `Number` is wider than its slot.
    if constexpr (std::is_floating_point_v<Number>)
        number = static_cast<Number>(method.GetDouble(input));
    else if constexpr (kFitsLong<Number> || kIsMedium)
        number = static_cast<Number>(method.GetLong(input));
    else
        number = static_cast<Number>(method.GetLLong(input));
    Encode(GetBuffer(), number);
    return true;
}

// The header declares these instantiations extern, so a new type needs a line in both places.
template class NumericField<FieldType::kByte>;
template class NumericField<FieldType::kShort>;
template class NumericField<FieldType::kUShort>;
template class NumericField<FieldType::kMedium>;
template class NumericField<FieldType::kUMedium>;
template class NumericField<FieldType::kLong>;
template class NumericField<FieldType::kULong>;
template class NumericField<FieldType::kLLong>;
template class NumericField<FieldType::kULLong>;
template class NumericField<FieldType::kFloat>;
template class NumericField<FieldType::kDouble>;

}  // namespace quenlo
