#pragma once

#include <algorithm>

#include "core/sets/array_set.h"
#include "core/sets/bit_set.h"

namespace quenlo {

/// The records of one table that a search found, in the cheaper of two forms: while they are few, an
/// ascending array without repeats, else a bit set. Either form answers for the records 1 to BitCount().
///
/// A bit set costs a step for every 4,096 records of the table however few it holds, so a search that finds
/// a handful of records keeps them in the array, and then costs what finding them cost.
/// Combining such a result with another walks the array and asks the other for each entry.
class FoundRecords {
public:
    static constexpr uint32_t kFewestInArray = 32;

    /// The most records that an array holds for a table of `bitCount` records. Sorting them must cost no more
    /// than the steps that a bit set takes whatever it holds, one for every 4,096 records; a few dozen cost
    /// less than making any bit set.
    static uint32_t GetArrayLimit(uint32_t bitCount) {
        constexpr uint32_t kRecordsPerStep = 4096;
        return std::max(bitCount / kRecordsPerStep, kFewestInArray);
    }

    /// An empty result.
    explicit FoundRecords(uint32_t bitCount = 0) : mBitCount(bitCount), mIsArray(true) {}
    /// A bit set is a result as it stands.
    FoundRecords(KRT_BitSet bits);  // NOLINT(google-explicit-constructor)
    /// The entries of `records` that lie in 1 to `bitCount`, in any order and with repeats.
    FoundRecords(uint32_t bitCount, KRT_ArraySet records);

    bool IsArray() const { return mIsArray; }
    uint32_t BitCount() const { return mBitCount; }
    uint32_t Count() const { return mIsArray ? mArray.Count() : mBits.Count(); }
    bool IsEmpty() const { return mIsArray ? mArray.IsEmpty() : mBits.IsEmpty(); }
    bool Include(RecID record) const { return mIsArray ? mArray.Include(record) : mBits.Include(record); }
    /// Calls `visit(record)` for every member in ascending order.
    template <typename Visitor>
    void ForEach(Visitor&& visit) const;

    /// Changes the bit count, keeping the members that still fit.
    void Resize(uint32_t bitCount);
    /// Both results have the same bit count.
    void Intersect(const FoundRecords& other);
    void Union(FoundRecords other);
    /// Removes these records from `records`, whatever its bit count.
    void SubtractFrom(KRT_BitSet& records) const;

    /// The bit set of this result, or null in the array form.
    const KRT_BitSet* GetBits() const { return mIsArray ? nullptr : &mBits; }
    /// The members, as a bit set of BitCount() bits and as an ascending array.
    KRT_BitSet ToBitSet() &&;
    KRT_ArraySet ToArraySet() &&;

private:
    /// Turns an array into a bit set when it is too long.
    void ChooseForm();

    uint32_t mBitCount;
    bool mIsArray;
    KRT_ArraySet mArray;  ///< Ascending, without repeats, when `mIsArray`; else empty.
    KRT_BitSet mBits;     ///< Unless `mIsArray`.
};

template <typename Visitor>
void FoundRecords::ForEach(Visitor&& visit) const {
    if (!mIsArray) {
        mBits.ForEach(visit);
        return;
    }
    for (const RecID record : mArray)
        visit(record);
}

}  // namespace quenlo
