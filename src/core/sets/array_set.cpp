#include "core/sets/array_set.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "core/sets/bit_set.h"
#include "core/sets/radix_sort.h"

namespace quenlo {
namespace {

constexpr uint64_t kFirstCapacity = 100;
constexpr uint64_t kMaxCapacity = std::numeric_limits<uint32_t>::max();

}  // namespace

void KRT_SortRecordIDs(std::span<RecID> records) {
    RadixSort(records, [](RecID record) { return record; });
}

KRT_ArraySet::KRT_ArraySet(uint32_t capacity) {
    SetCapacity(capacity);
}

KRT_ArraySet::KRT_ArraySet(const KRT_BitSet& records) : KRT_ArraySet(records.Count()) {
    RecID* out = begin();
    records.ForEach([&](RecID record) { *out++ = record; });
    mCount = static_cast<uint32_t>(out - begin());
    mSorted = true;
}

KRT_ArraySet::KRT_ArraySet(const KRT_ArraySet& other) : KRT_ArraySet(other.mCount) {
    std::copy(other.begin(), other.end(), begin());
    mCount = other.mCount;
    mSorted = other.mSorted;
}

std::unique_ptr<KRT_SetIterator> KRT_ArraySet::MakeIterator() const {
    return std::make_unique<KRT_ArraySetIterator>(*this);
}

void KRT_ArraySet::SetCapacity(uint32_t capacity) {
    auto entries = capacity == 0 ? nullptr : std::make_unique_for_overwrite<RecID[]>(capacity);
    mCount = std::min(mCount, capacity);
    std::copy_n(begin(), mCount, entries.get());
    mEntries = std::move(entries);
    mCapacity = capacity;
}

void KRT_ArraySet::Append(std::span<const RecID> records) {
    std::copy(records.begin(), records.end(), Extend(records.size()));
}

void KRT_ArraySet::AppendReversed(std::span<const RecID> records) {
    std::copy(records.rbegin(), records.rend(), Extend(records.size()));
}

void KRT_ArraySet::Remove(uint32_t position, uint32_t count) {
    RecID* const gap = begin() + (position - 1);
    std::copy(gap + count, end(), gap);
    mCount -= count;
}

void KRT_ArraySet::Sort() {
    // Many arrive in order, such as the records of one key of an index; the sort sees that at once.
    if (!mSorted && mCount > 1)
        KRT_SortRecordIDs({begin(), end()});
    mSorted = true;
}

bool KRT_ArraySet::Include(RecID record) const {
    const RecID* found = mSorted ? LowerBound(begin(), end(), record) : std::find(begin(), end(), record);
    return found != end() && *found == record;
}

KRT_ArraySet KRT_ArraySet::MakeUnion(KRT_ArraySet& other) {
    Sort();
    other.Sort();
    KRT_ArraySet result(mCount + other.mCount);
    const RecID* last = MergeUnion({begin(), end()}, {other.begin(), other.end()}, result.begin());
    result.mCount = static_cast<uint32_t>(last - result.begin());
    result.mSorted = true;
    return result;
}

const RecID* KRT_ArraySet::LowerBound(const RecID* first, const RecID* end, RecID key) {
    return std::lower_bound(first, end, key);
}

RecID* KRT_ArraySet::MergeUnion(std::span<const RecID> a, std::span<const RecID> b, RecID* out) {
    return std::set_union(a.begin(), a.end(), b.begin(), b.end(), out);
}

void KRT_ArraySet::GrowBeyond(uint64_t count) {
    if (count >= kMaxCapacity)
        throw std::bad_alloc();
    uint64_t capacity = mCapacity;
    while (capacity <= count)
        capacity = capacity == 0 ? kFirstCapacity : 2 * capacity;
    SetCapacity(static_cast<uint32_t>(std::min(capacity, kMaxCapacity)));
}

RecID* KRT_ArraySet::Extend(size_t count) {
    const uint64_t newCount = uint64_t{mCount} + count;
    if (newCount >= mCapacity)
        GrowBeyond(newCount);
    RecID* const added = end();
    mCount = static_cast<uint32_t>(newCount);
    mSorted = false;
    return added;
}

}  // namespace quenlo
