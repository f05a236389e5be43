#pragma once

#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/sets/set.h"

namespace quenlo {

class KRT_ArraySet;

/// A set of the records 1 to BitCount(), as a bit map: record n is bit n - 1, low bit first.
///
/// A summary with one bit for each 64-bit word tells which words have members. The other words are never
/// touched, not even zeroed, so making, walking and combining a nearly empty set costs one step for every
/// 4,096 records of the table.
///
/// The map ends in 8 to 39 spare bits, which only Invert sets.
class KRT_BitSet final : public KRT_Set {
public:
    using Word = uint64_t;
    static constexpr uint32_t kWordBits = 64;

    KRT_BitSet() = default;
    /// An empty set.
    explicit KRT_BitSet(uint32_t bitCount);
    /// The entries of `records` that lie in 1 to `bitCount`.
    KRT_BitSet(uint32_t bitCount, const KRT_ArraySet& records);
    /// The set whose map starts with these bytes. Bits beyond `bitCount` are ignored.
    KRT_BitSet(uint32_t bitCount, Bytes map);

    KRT_BitSet(const KRT_BitSet& other);
    KRT_BitSet(KRT_BitSet&& other) noexcept
        : mBitCount(std::exchange(other.mBitCount, 0)),
          mWords(std::move(other.mWords)),
          mSummary(std::move(other.mSummary)) {}
    KRT_BitSet& operator=(KRT_BitSet other) noexcept {
        std::swap(mBitCount, other.mBitCount);
        mWords.swap(other.mWords);
        mSummary.swap(other.mSummary);
        return *this;
    }

    /// The members of either set, with the larger bit count.
    static KRT_BitSet MakeUnion(const KRT_BitSet& a, const KRT_BitSet& b);
    /// The members of both sets, with the smaller bit count.
    static KRT_BitSet MakeIntersection(const KRT_BitSet& a, const KRT_BitSet& b);

    /// The highest record that the set can hold.
    uint32_t BitCount() const { return mBitCount; }
    /// Changes the bit count, keeping the members that still fit.
    void Resize(uint32_t bitCount);

    bool IsEmpty() const override { return NextAfter(0) == 0; }
    uint32_t Count() const override;
    std::unique_ptr<KRT_SetIterator> MakeIterator() const override;

    bool Include(RecID record) const {
        const uint32_t bit = record - 1;
        return bit < mBitCount && (GetWord(bit / kWordBits) >> (bit % kWordBits) & 1) != 0;
    }
    /// The lowest member above `record`, or 0. NextAfter(0) is the first member.
    RecID NextAfter(RecID record) const;
    /// The highest member that is not above `record`, or 0.
    RecID LastUpTo(RecID record) const;
    /// The n-th member in ascending order, counted from 1, or 0.
    RecID GetNthMember(uint32_t n) const;
    /// Calls `visit(record)` for every member in ascending order: the fastest walk.
    template <typename Visitor>
    void ForEach(Visitor&& visit) const;
    /// Calls `visit(index, word)` for each word of the map that holds members, in ascending order, and stops
    /// when it returns false. Word `index` holds the records from `index * 64 + 1` on, the lowest in bit 0;
    /// bits beyond BitCount() are clear. Costs a step for each such word and for every 4,096 records.
    template <typename Visitor>
    bool AllMemberWords(Visitor&& visit) const;

    /// Adds a record. A number outside 1 to BitCount() is ignored, here and in Remove.
    void Add(RecID record) {
        const uint32_t bit = record - 1;
        if (bit < mBitCount)
            AddToWord(bit / kWordBits, Word{1} << (bit % kWordBits));
    }
    void Remove(RecID record);
    /// Adds the records `from` to `to`, both included, as far as the set can hold them.
    void SetRange(RecID from, RecID to);

    /// Complements the map, spare bits included. Follow it with an Intersect with the existing records.
    void Invert();
    /// The in-place operations work as far as both maps reach and leave the rest of this one alone, so give
    /// both sets the same bit count (Resize), or use MakeUnion and MakeIntersection.
    void Union(const KRT_BitSet& other);
    void Intersect(const KRT_BitSet& other);
    /// Removes every member of `other`, whatever its bit count.
    void Subtract(const KRT_BitSet& other);

private:
    static Word SummaryBit(size_t index) { return Word{1} << (index % kWordBits); }

    uint64_t MapBits() const;
    size_t WordCount() const;

    Word GetWord(size_t index) const {
        return (mSummary[index / kWordBits] & SummaryBit(index)) != 0 ? mWords[index] : 0;
    }
    /// `bits` is not 0.
    void AddToWord(size_t index, Word bits) {
        mWords[index] = GetWord(index) | bits;
        mSummary[index / kWordBits] |= SummaryBit(index);
    }
    void SetWord(size_t index, Word bits);
    /// Adds the bits that `other` has below `bitLimit`, which is within this map.
    void AddBitsOf(const KRT_BitSet& other, uint64_t bitLimit);

    /// Calls `visit(index, word)` for every word that is not 0. The visitor may change that word.
    template <typename Visitor>
    void ForEachWord(Visitor&& visit) const {
        for (size_t group = 0; group < mSummary.size(); ++group) {
            for (Word used = mSummary[group]; used != 0; used &= used - 1) {
                const size_t index = group * kWordBits + static_cast<size_t>(std::countr_zero(used));
                visit(index, mWords[index]);
            }
        }
    }

    uint32_t mBitCount = 0;
    // A word is initialised, and then not 0, exactly when its summary bit is set.
    std::unique_ptr<Word[]> mWords;
    std::vector<Word> mSummary;
};

template <typename Visitor>
void KRT_BitSet::ForEach(Visitor&& visit) const {
    ForEachWord([&](size_t index, Word word) {
        for (; word != 0; word &= word - 1) {
            const uint64_t bit = uint64_t{index} * kWordBits + static_cast<uint32_t>(std::countr_zero(word));
            if (bit < mBitCount)
                visit(static_cast<RecID>(bit + 1));
        }
    });
}

template <typename Visitor>
bool KRT_BitSet::AllMemberWords(Visitor&& visit) const {
    for (size_t group = 0; group < mSummary.size(); ++group) {
        for (Word used = mSummary[group]; used != 0; used &= used - 1) {
            const size_t index = group * kWordBits + static_cast<size_t>(std::countr_zero(used));
            const uint64_t end = uint64_t{index + 1} * kWordBits;
            const Word word =
                end <= mBitCount ? mWords[index] : mWords[index] & ((Word{1} << (mBitCount % kWordBits)) - 1);
            if (word != 0 && !visit(index, word))
                return false;
        }
    }
    return true;
}

/// Walks a bit set in ascending order. A new iterator stands on record 1, member or not.
class KRT_BitSetIterator final : public KRT_SetIterator {
public:
    explicit KRT_BitSetIterator(const KRT_BitSet& set) : mSet(&set) {}

    /// Goes back to record 1, member or not.
    void Rewind() { mCurrent = 1; }

    RecID GetCurrent() const override { return mCurrent; }
    bool First() override { return MoveTo(mSet->NextAfter(0)); }
    bool Last() override { return MoveTo(mSet->LastUpTo(mSet->BitCount())); }
    bool Next() override { return mCurrent != 0 && MoveTo(mSet->NextAfter(mCurrent)); }
    bool Prev() override { return mCurrent != 0 && MoveTo(mSet->LastUpTo(mCurrent - 1)); }
    bool GoToNth(uint32_t n) override { return MoveTo(mSet->GetNthMember(n)); }

private:
    bool MoveTo(RecID record) {
        mCurrent = record;
        return record != 0;
    }

    const KRT_BitSet* mSet;
    RecID mCurrent = 1;
};

}  // namespace quenlo
