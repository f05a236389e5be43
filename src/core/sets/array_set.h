#pragma once

#include <span>
#include <utility>

#include "core/sets/set.h"

namespace quenlo {

class KRT_BitSet;

/// Sorts record numbers ascending, in place.
void KRT_SortRecordIDs(std::span<RecID> records);

/// Record numbers in a sequence: ascending, or in the order that an index, a sort or a join gave them.
/// Zeros and duplicates are allowed. Growing invalidates pointers into the array.
class KRT_ArraySet final : public KRT_Set {
public:
    KRT_ArraySet() = default;
    /// An empty set with room for `capacity` entries.
    explicit KRT_ArraySet(uint32_t capacity);
    /// The members of a bit set; sorted.
    explicit KRT_ArraySet(const KRT_BitSet& records);

    KRT_ArraySet(const KRT_ArraySet& other);
    // Sets are handed on by value all the way from an index to a cursor, so a move costs a few words.
    KRT_ArraySet(KRT_ArraySet&& other) noexcept
        : mEntries(std::move(other.mEntries)),
          mCount(std::exchange(other.mCount, 0)),
          mCapacity(std::exchange(other.mCapacity, 0)),
          mSorted(other.mSorted) {}
    KRT_ArraySet& operator=(KRT_ArraySet other) noexcept {
        mEntries = std::move(other.mEntries);
        mCount = other.mCount;
        mCapacity = other.mCapacity;
        mSorted = other.mSorted;
        return *this;
    }

    uint32_t Count() const override { return mCount; }
    std::unique_ptr<KRT_SetIterator> MakeIterator() const override;

    /// The array is open to its owner, who may fill it up to the capacity and then call SetCount. Writing
    /// into it does not clear the sorted flag. Indexes count from 0.
    RecID* begin() { return mEntries.get(); }
    RecID* end() { return begin() + mCount; }
    const RecID* begin() const { return mEntries.get(); }
    const RecID* end() const { return begin() + mCount; }
    RecID& operator[](uint32_t index) { return mEntries[index]; }
    RecID operator[](uint32_t index) const { return mEntries[index]; }

    uint32_t Capacity() const { return mCapacity; }
    /// Reallocates, keeping the entries that fit.
    void SetCapacity(uint32_t capacity);
    /// Cuts the set short, or takes in entries written directly; at most the capacity.
    void SetCount(uint32_t count) { mCount = count < mCapacity ? count : mCapacity; }

    /// The appends take amortised constant time for each entry and clear the sorted flag.
    void Append(RecID record) {
        if (mCount == mCapacity)
            GrowBeyond(mCount);
        mEntries[mCount++] = record;
        mSorted = false;
    }
    /// `records` lies outside this set's array.
    void Append(std::span<const RecID> records);
    /// Appends `records` from the last to the first.
    void AppendReversed(std::span<const RecID> records);
    /// Adds `count` entries for the caller to fill.
    RecID* Extend(size_t count);
    /// Removes `count` entries from `position`, counted from 1. They lie within the set.
    void Remove(uint32_t position, uint32_t count = 1);

    /// Whether the entries are known to be ascending.
    bool IsSorted() const { return mSorted; }
    void Sort();
    /// A binary search on a sorted set, else a scan.
    bool Include(RecID record) const;
    /// Sorts both sets and merges them into a sorted one. An entry of both is taken once; duplicates within
    /// one of them stay.
    KRT_ArraySet MakeUnion(KRT_ArraySet& other);

    /// The first entry of an ascending range that is not below `key`, or `end`.
    static const RecID* LowerBound(const RecID* first, const RecID* end, RecID key);
    /// Writes the union of two ascending ranges to `out` and returns the end of what was written.
    static RecID* MergeUnion(std::span<const RecID> a, std::span<const RecID> b, RecID* out);

private:
    /// Doubles the capacity until it exceeds `count`.
    void GrowBeyond(uint64_t count);

    std::unique_ptr<RecID[]> mEntries;
    uint32_t mCount = 0;
    uint32_t mCapacity = 0;
    bool mSorted = false;
};

/// Walks an array set in its own order. A new iterator stands on the first entry; Next and Prev keep the
/// position when they fail.
class KRT_ArraySetIterator final : public KRT_SetIterator {
public:
    explicit KRT_ArraySetIterator(const KRT_ArraySet& set) : mSet(&set) { GoToNth(1); }

    RecID GetCurrent() const override { return mPosition == 0 ? 0 : (*mSet)[mPosition - 1]; }
    bool First() override { return GoToNth(1); }
    bool Last() override { return GoToNth(mSet->Count()); }
    bool Next() override { return mPosition != 0 && mPosition < mSet->Count() && GoToNth(mPosition + 1); }
    bool Prev() override { return mPosition > 1 && GoToNth(mPosition - 1); }
    bool GoToNth(uint32_t n) override {
        mPosition = n <= mSet->Count() ? n : 0;
        return mPosition != 0;
    }

private:
    const KRT_ArraySet* mSet;
    uint32_t mPosition = 0;  // Counted from 1; 0 when there is no current entry.
};

}  // namespace quenlo
