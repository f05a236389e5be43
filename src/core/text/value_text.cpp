/*
 * Converts a field's value buffer to text and back by switching on the field type. The two large
 * switches mirror each other, so a type that gains a text form needs a case in both. The overload
 * that fills a caller's buffer copies from the string one, except that it writes a Double directly
 * and puts a DateTime together from its date and its time.
 */
#include "core/text/value_text.h"

#include "core/base/byte_order.h"
#include "core/text/ascii.h"
#include "core/text/date_time.h"
#include "core/text/number_text.h"
#include "core/text/text_helpers.h"

namespace quenlo {
namespace {

template <class T>
void StoreIfRead(uint8_t* target, std::optional<T> number) {
    if (number)
        Store(target, *number);
}

}  // namespace

void KRT_TextToValue(MutableBytes value, FieldType type, std::string_view text) {
    using enum FieldType;
    uint8_t* const target = value.data();
    switch (type) {
        // White space is not skipped here, so " 1" is false, while "10" is true.
        case kBoolean: *target = text.starts_with('1') || StartsWithNoCase(text, "TRUE"); break;
        // Only the low eight bits stay: "300" gives 44 and "-1" gives 255.
        case kByte: *target = static_cast<uint8_t>(ParseLong(text)); break;
        // Both types store the same 16 bits: "-1" becomes 0xFFFF, which reads back as -1 or as
        // 65535.
        case kShort:
        case kUShort: Store(target, static_cast<uint16_t>(ParseLong(text))); break;
        case kMedium: StoreMedium(target, ParseLong(text)); break;
        case kUMedium: StoreMedium(target, ParseULong(text)); break;
        case kLong: Store(target, ParseLong(text)); break;
        case kULong:
        case kObjectPtr:
        case kRecID: Store(target, ParseULong(text)); break;
        case kLLong: StoreIfRead(target, ScanLLong(text)); break;
        case kULLong: StoreIfRead(target, ScanULLong(text)); break;
        case kFloat: Store(target, static_cast<float>(ParseDouble(text))); break;
        case kDouble: Store(target, ParseDouble(text)); break;
        case kString:
        // The NUL counts towards the buffer, so ten bytes hold nine characters.
        case kVarChar: CopyText(UpToNul(text), {reinterpret_cast<char*>(target), value.size()}); break;
        case kDate: Store(target, CurrentDateFormat().ParseDate(text)); break;
        case kTime: Store(target, KRT_DateFormat::ParseTime(text)); break;
        case kDateTime: {
            const PackedDateTime parsed = CurrentDateFormat().ParseDateTime(text);
            // The time comes first and the date behind it; both functions that make text rely on
            // this order.
            Store(target, parsed.time);
            Store(target + sizeof(parsed.time), parsed.date);
            break;
        }
        default: break;
    }
}

std::string KRT_ValueToText(Bytes value, FieldType type) {
    using enum FieldType;
    const uint8_t* const source = value.data();
    switch (type) {
        case kBoolean:
        // A Boolean shows as its byte, so true comes out as "1", not as "TRUE".
        case kByte: return IntegerText(*source);
        case kShort: return IntegerText(Load<int16_t>(source));
        case kUShort: return IntegerText(Load<uint16_t>(source));
        case kMedium: return IntegerText(LoadMedium(source));
        case kUMedium: return IntegerText(LoadUMedium(source));
        case kLong: return IntegerText(Load<int32_t>(source));
        case kULong:
        case kObjectPtr:
        case kRecID: return IntegerText(Load<uint32_t>(source));
        case kLLong: return IntegerText(Load<int64_t>(source));
        case kULLong: return IntegerText(Load<uint64_t>(source));
        // Six digits hide what widening brings to light: 0.1f is about 0.100000001490116 as a
        // double and still shows as "0.1".
        case kFloat: return GeneralText(Load<float>(source), kFloatDigits);
        case kDouble: return GeneralText(Load<double>(source), kDoubleDigits);
        case kString:
        case kVarChar: return std::string(UpToNul(AsText(value)));
        case kDate: return CurrentDateFormat().DateText(Load<uint32_t>(source));
        case kTime: return CurrentDateFormat().TimeText(Load<uint32_t>(source));
        case kDateTime:
            return CurrentDateFormat().DateTimeText(
                {Load<uint32_t>(source), Load<uint32_t>(source + sizeof(uint32_t))});
        default: return {};
    }
}

size_t KRT_ValueToText(Bytes value, FieldType type, std::span<char> text) {
    // A text of more than 15 characters would not fit a string without an allocation.
    if (type == FieldType::kDouble)
        return WriteGeneralText(Load<double>(value.data()), kDoubleDigits, text);
    if (type != FieldType::kDateTime)
        return CopyText(KRT_ValueToText(value, type), text);
    // The date lies behind the four bytes of the time. When its text is empty, the time is left
    // out too.
    size_t length = KRT_ValueToText(value.subspan(sizeof(uint32_t)), FieldType::kDate, text);
    if (length != 0) {
        // `length` stays below the buffer's size, because `CopyText` keeps a byte for the NUL, and
        // each part overwrites the NUL before it. With 12 bytes and a date of 10 characters the
        // blank still fits, and the time adds 0.
        length += CopyText(" ", text.subspan(length));
        length += KRT_ValueToText(value, FieldType::kTime, text.subspan(length));
    }
    return length;
}

}  // namespace quenlo
