#include "core/sets/bit_set.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/sets/array_set.h"

namespace quenlo {
namespace {

using Word = KRT_BitSet::Word;
constexpr uint32_t kWordBits = KRT_BitSet::kWordBits;
constexpr Word kAllBits = ~Word{0};

static_assert(std::endian::native == std::endian::little, "the bytes of a map are copied into words");

size_t WordsFor(uint64_t bits) {
    return static_cast<size_t>((bits + kWordBits - 1) / kWordBits);
}

/// The bits of word `index` whose position in the map is below `limit`.
Word BitsBelow(uint64_t limit, size_t index) {
    const uint64_t start = uint64_t{index} * kWordBits;
    if (limit >= start + kWordBits)
        return kAllBits;
    return limit <= start ? 0 : (Word{1} << (limit - start)) - 1;
}

/// The position of the lowest or highest bit of word `index`, which is not 0.
size_t LowestPosition(size_t index, Word word) {
    return index * kWordBits + static_cast<size_t>(std::countr_zero(word));
}

size_t HighestPosition(size_t index, Word word) {
    return index * kWordBits + (kWordBits - 1) - static_cast<size_t>(std::countl_zero(word));
}

// Without a population-count instruction in the target, std::popcount is a library call.
uint32_t CountBits(Word word) {
    word -= (word >> 1) & 0x5555555555555555;
    word = (word & 0x3333333333333333) + ((word >> 2) & 0x3333333333333333);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<uint32_t>((word * 0x0101010101010101) >> 56);
}

}  // namespace

KRT_BitSet::KRT_BitSet(uint32_t bitCount) : mBitCount(bitCount), mSummary(WordsFor(WordCount())) {
    if (bitCount != 0)
        mWords = std::make_unique_for_overwrite<Word[]>(WordCount());
}

KRT_BitSet::KRT_BitSet(uint32_t bitCount, const KRT_ArraySet& records) : KRT_BitSet(bitCount) {
    for (const RecID record : records)
        Add(record);
}

KRT_BitSet::KRT_BitSet(uint32_t bitCount, Bytes map) : KRT_BitSet(bitCount) {
    const size_t wholeWords = std::min<size_t>(map.size() / sizeof(Word), bitCount / kWordBits);
    for (size_t index = 0; index < wholeWords; ++index) {
        Word word;
        std::memcpy(&word, &map[index * sizeof(Word)], sizeof(Word));
        SetWord(index, word);
    }
    const Bytes tail = map.subspan(wholeWords * sizeof(Word));
    if (!tail.empty() && wholeWords < WordCount()) {
        Word word = 0;
        std::memcpy(&word, tail.data(), std::min(tail.size(), sizeof(Word)));
        SetWord(wholeWords, word & BitsBelow(bitCount, wholeWords));
    }
}

KRT_BitSet::KRT_BitSet(const KRT_BitSet& other) : KRT_BitSet(other.mBitCount) {
    mSummary = other.mSummary;
    other.ForEachWord([&](size_t index, Word word) { mWords[index] = word; });
}

KRT_BitSet KRT_BitSet::MakeUnion(const KRT_BitSet& a, const KRT_BitSet& b) {
    KRT_BitSet result(std::max(a.mBitCount, b.mBitCount));
    result.AddBitsOf(a, a.mBitCount);
    result.AddBitsOf(b, b.mBitCount);
    return result;
}

KRT_BitSet KRT_BitSet::MakeIntersection(const KRT_BitSet& a, const KRT_BitSet& b) {
    KRT_BitSet result(std::min(a.mBitCount, b.mBitCount));
    for (size_t group = 0; group < result.mSummary.size(); ++group) {
        for (Word used = a.mSummary[group] & b.mSummary[group]; used != 0; used &= used - 1) {
            const size_t index = LowestPosition(group, used);
            result.SetWord(index, a.mWords[index] & b.mWords[index] & BitsBelow(result.mBitCount, index));
        }
    }
    return result;
}

void KRT_BitSet::Resize(uint32_t bitCount) {
    if (bitCount != mBitCount) {
        KRT_BitSet resized(bitCount);
        resized.AddBitsOf(*this, std::min(bitCount, mBitCount));
        *this = std::move(resized);
    }
}

uint32_t KRT_BitSet::Count() const {
    uint64_t count = 0;
    ForEachWord([&](size_t, Word word) { count += CountBits(word); });
    return static_cast<uint32_t>(std::min<uint64_t>(count, mBitCount));
}

std::unique_ptr<KRT_SetIterator> KRT_BitSet::MakeIterator() const {
    return std::make_unique<KRT_BitSetIterator>(*this);
}

RecID KRT_BitSet::NextAfter(RecID record) const {
    if (record >= mBitCount)
        return 0;
    size_t index = record / kWordBits;
    Word word = GetWord(index) & (kAllBits << (record % kWordBits));
    if (word == 0) {
        size_t group = index / kWordBits;
        Word used = mSummary[group] & ~BitsBelow(index + 1, group);
        while (used == 0) {
            if (++group == mSummary.size())
                return 0;
            used = mSummary[group];
        }
        index = LowestPosition(group, used);
        word = mWords[index];
    }
    word &= BitsBelow(mBitCount, index);
    return word == 0 ? 0 : static_cast<RecID>(LowestPosition(index, word) + 1);
}

RecID KRT_BitSet::LastUpTo(RecID record) const {
    record = std::min(record, mBitCount);
    if (record == 0)
        return 0;
    size_t index = (record - 1) / kWordBits;
    Word word = GetWord(index) & BitsBelow(record, index);
    if (word == 0) {
        size_t group = index / kWordBits;
        Word used = mSummary[group] & BitsBelow(index, group);
        while (used == 0) {
            if (group == 0)
                return 0;
            used = mSummary[--group];
        }
        index = HighestPosition(group, used);
        word = mWords[index];
    }
    return static_cast<RecID>(HighestPosition(index, word) + 1);
}

RecID KRT_BitSet::GetNthMember(uint32_t n) const {
    RecID found = 0;
    ForEachWord([&](size_t index, Word word) {
        if (n == 0)
            return;
        word &= BitsBelow(mBitCount, index);
        if (const uint32_t members = CountBits(word); members < n) {
            n -= members;
            return;
        }
        while (--n != 0)
            word &= word - 1;
        found = static_cast<RecID>(LowestPosition(index, word) + 1);
    });
    return found;
}

void KRT_BitSet::Remove(RecID record) {
    const uint32_t bit = record - 1;
    if (bit < mBitCount)
        SetWord(bit / kWordBits, GetWord(bit / kWordBits) & ~(Word{1} << (bit % kWordBits)));
}

void KRT_BitSet::SetRange(RecID from, RecID to) {
    if (from > to || from > mBitCount || mBitCount == 0)
        return;
    const uint32_t begin = std::max<RecID>(from, 1) - 1;
    const uint32_t end = std::clamp<RecID>(to, 1, mBitCount);
    for (size_t index = begin / kWordBits; index < WordsFor(end); ++index)
        AddToWord(index, BitsBelow(end, index) & ~BitsBelow(begin, index));
}

void KRT_BitSet::Invert() {
    const uint64_t mapBits = MapBits();
    for (size_t index = 0; index < WordsFor(mapBits); ++index)
        SetWord(index, ~GetWord(index) & BitsBelow(mapBits, index));
}

void KRT_BitSet::Union(const KRT_BitSet& other) {
    AddBitsOf(other, MapBits());
}

void KRT_BitSet::Intersect(const KRT_BitSet& other) {
    const uint64_t otherBits = other.MapBits();
    const size_t otherWords = other.WordCount();
    ForEachWord([&](size_t index, Word word) {
        if (index < otherWords)
            SetWord(index, word & (other.GetWord(index) | ~BitsBelow(otherBits, index)));
    });
}

void KRT_BitSet::Subtract(const KRT_BitSet& other) {
    const size_t otherWords = other.WordCount();
    ForEachWord([&](size_t index, Word word) {
        if (index < otherWords)
            SetWord(index, word & ~(other.GetWord(index) & BitsBelow(other.mBitCount, index)));
    });
}

// Whole 32-bit units, with at least one spare byte.
uint64_t KRT_BitSet::MapBits() const {
    const uint64_t bytes = (uint64_t{mBitCount} + 7) / 8;
    return mBitCount == 0 ? 0 : 32 * (bytes / 4 + 1);
}

size_t KRT_BitSet::WordCount() const {
    return WordsFor(MapBits());
}

void KRT_BitSet::SetWord(size_t index, Word bits) {
    mWords[index] = bits;
    Word& used = mSummary[index / kWordBits];
    used = bits != 0 ? used | SummaryBit(index) : used & ~SummaryBit(index);
}

void KRT_BitSet::AddBitsOf(const KRT_BitSet& other, uint64_t bitLimit) {
    other.ForEachWord([&](size_t index, Word word) {
        word &= BitsBelow(bitLimit, index);
        if (word != 0)
            AddToWord(index, word);
    });
}

}  // namespace quenlo
