#pragma once

#include <cstdint>
#include <string_view>

#include "core/text/ascii.h"
#include "fields/base/base_field.h"

namespace quenlo {

/// Calls `take` with the current value of `source`: an `int64_t`, a `uint64_t`, a `double`, or the
/// `string_view` of a String or VarChar. Binary values and the BLOB types count as 0. Dates and times are not
/// numbers: for them `take` is not called, and the result is false.
template <class Taker>
bool TakeNumber(const KRT_BaseField& source, Taker&& take) {
    using enum FieldType;
    switch (source.GetType()) {
        case kBoolean:
        case kByte: take(uint64_t{source.Get<uint8_t>()}); break;
        case kShort: take(int64_t{source.Get<int16_t>()}); break;
        case kUShort: take(uint64_t{source.Get<uint16_t>()}); break;
        case kMedium: take(int64_t{LoadMedium(source.GetBuffer())}); break;
        case kUMedium: take(uint64_t{LoadUMedium(source.GetBuffer())}); break;
        case kLong: take(int64_t{source.Get<int32_t>()}); break;
        case kULong:
        case kObjectPtr:
        case kRecID: take(uint64_t{source.Get<uint32_t>()}); break;
        case kLLong: take(source.Get<int64_t>()); break;
        case kULLong: take(source.Get<uint64_t>()); break;
        case kFloat: take(double{source.Get<float>()}); break;
        case kDouble: take(source.Get<double>()); break;
        case kString:
        case kVarChar: take(UpToNul(AsText({source.GetBuffer(), source.GetValueSize()}))); break;
        case kFixedBinary:
        case kVarBinary:
        case kBLOB:
        case kText:
        case kPicture: take(uint64_t{0}); break;
        default: return false;
    }
    return true;
}

}  // namespace quenlo
