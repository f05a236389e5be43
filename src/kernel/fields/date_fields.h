// The kernel fields of dates and times. No part is validated; each keeps the bits that its packed form has.

#pragma once

#include "core/text/date_time.h"
#include "kernel/fields/number_fields.h"

namespace quenlo {

class QNK_Date final : public NumberField<FieldType::kDate, uint32_t> {
public:
    using NumberField::NumberField;

    Date Get() const { return UnpackDate(GetValue()); }
    void Set(Date date) { SetValue(PackDate(date)); }
};

class QNK_Time final : public NumberField<FieldType::kTime, uint32_t> {
public:
    using NumberField::NumberField;

    Time Get() const { return UnpackTime(GetValue()); }
    void Set(Time time) { SetValue(PackTime(time)); }
};

/// The date is the high half of the number and the time the low half. Setting one leaves the other.
class QNK_DateTime final : public NumberField<FieldType::kDateTime, uint64_t> {
public:
    using NumberField::NumberField;

    Date GetDate() const { return UnpackDate(static_cast<uint32_t>(GetValue() >> 32)); }
    Time GetTime() const { return UnpackTime(static_cast<uint32_t>(GetValue())); }
    void SetDate(Date date) { SetValue(uint64_t{PackDate(date)} << 32 | (GetValue() & kTimeHalf)); }
    void SetTime(Time time) { SetValue((GetValue() & ~kTimeHalf) | PackTime(time)); }

private:
    static constexpr uint64_t kTimeHalf = 0xFFFFFFFF;
};

}  // namespace quenlo
