#include "core/sets/found_records.h"

#include <algorithm>

namespace quenlo {

FoundRecords::FoundRecords(KRT_BitSet bits)
    : mBitCount(bits.BitCount()), mIsArray(false), mBits(std::move(bits)) {}

FoundRecords::FoundRecords(uint32_t bitCount, KRT_ArraySet records)
    : mBitCount(bitCount), mIsArray(true), mArray(std::move(records)) {
    mArray.Sort();
    // Sorted, the zeros stand in front and the records beyond the bit count at the end; they are few, mostly
    // none, so both ends are walked rather than searched.
    RecID* first = mArray.begin();
    while (first != mArray.end() && *first == 0)
        ++first;
    RecID* end = mArray.end();
    while (end != first && end[-1] > bitCount)
        --end;
    RecID* const last = std::unique(first, end);
    if (first != mArray.begin())
        std::copy(first, last, mArray.begin());
    mArray.SetCount(static_cast<uint32_t>(last - first));
    ChooseForm();
}

void FoundRecords::ChooseForm() {
    if (mIsArray && mArray.Count() > GetArrayLimit(mBitCount)) {
        mBits = KRT_BitSet(mBitCount, mArray);
        mArray = KRT_ArraySet();
        mIsArray = false;
    }
}

void FoundRecords::Resize(uint32_t bitCount) {
    if (!mIsArray) {
        mBits.Resize(bitCount);
    } else if (bitCount < mBitCount) {
        mArray.SetCount(
            static_cast<uint32_t>(std::upper_bound(mArray.begin(), mArray.end(), bitCount) - mArray.begin()));
    }
    mBitCount = bitCount;
}

void FoundRecords::Intersect(const FoundRecords& other) {
    if (mIsArray) {
        const RecID* const kept = std::remove_if(mArray.begin(), mArray.end(),
                                                 [&](RecID record) { return !other.Include(record); });
        mArray.SetCount(static_cast<uint32_t>(kept - mArray.begin()));
    } else if (other.mIsArray) {
        KRT_ArraySet kept = other.mArray;
        const RecID* const last =
            std::remove_if(kept.begin(), kept.end(), [&](RecID record) { return !mBits.Include(record); });
        kept.SetCount(static_cast<uint32_t>(last - kept.begin()));
        *this = FoundRecords(mBitCount);
        mArray = std::move(kept);
    } else {
        mBits.Intersect(other.mBits);
    }
}

void FoundRecords::Union(FoundRecords other) {
    if (mIsArray && other.mIsArray) {
        mArray = mArray.MakeUnion(other.mArray);
        ChooseForm();
    } else if (mIsArray) {
        for (const RecID record : mArray)
            other.mBits.Add(record);
        *this = std::move(other);
    } else if (other.mIsArray) {
        for (const RecID record : other.mArray)
            mBits.Add(record);
    } else {
        mBits.Union(other.mBits);
    }
}

void FoundRecords::SubtractFrom(KRT_BitSet& records) const {
    if (!mIsArray) {
        records.Subtract(mBits);
        return;
    }
    for (const RecID record : mArray)
        records.Remove(record);
}

KRT_BitSet FoundRecords::ToBitSet() && {
    return mIsArray ? KRT_BitSet(mBitCount, mArray) : std::move(mBits);
}

KRT_ArraySet FoundRecords::ToArraySet() && {
    return mIsArray ? std::move(mArray) : KRT_ArraySet(mBits);
}

}  // namespace quenlo
