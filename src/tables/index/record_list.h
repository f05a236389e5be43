#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/byte_order.h"
#include "core/base/partition_point.h"
#include "core/sets/array_set.h"

namespace quenlo {

/// Record numbers on an index page, in index order, whichever way and however far apart they lie there. Valid
/// while the page stays current and unchanged.
class RecordList {
public:
    RecordList(const uint8_t* first, ptrdiff_t stride, uint32_t count, ByteOrder order)
        : mFirst(first), mStride(stride), mCount(count), mOrder(order) {}

    uint32_t Count() const { return mCount; }
    RecID operator[](uint32_t slot) const { return Load<RecID>(At(slot), mOrder); }

    RecordList Slice(uint32_t slot, uint32_t count) const { return {At(slot), mStride, count, mOrder}; }

    /// In an ascending list: the first slot whose record is not below `record`, or the count.
    uint32_t LowerBound(RecID record) const {
        // A new record usually has the highest number.
        if (mCount == 0 || (*this)[mCount - 1] < record)
            return mCount;
        return PartitionPoint(mCount, [&](uint32_t slot) { return (*this)[slot] < record; });
    }
    bool Holds(uint32_t slot, RecID record) const { return slot < mCount && (*this)[slot] == record; }

    template <class Visitor>
    void ForEach(Visitor&& visit) const {
        const RecordList list = *this;  // A copy stays in registers whatever the visitor writes to.
        for (uint32_t slot = 0; slot < list.mCount; ++slot)
            visit(list[slot]);
    }

    void AppendTo(KRT_ArraySet& records) const {
        RecID* next = records.Extend(mCount);
        ForEach([&](RecID record) { *next++ = record; });
    }

private:
    const uint8_t* At(uint32_t slot) const { return mFirst + static_cast<ptrdiff_t>(slot) * mStride; }

    const uint8_t* mFirst;
    ptrdiff_t mStride;
    uint32_t mCount;
    ByteOrder mOrder;
};

}  // namespace quenlo
