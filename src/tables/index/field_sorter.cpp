/*
 * Collects keys with their records in a byte buffer, sorts them in batches and feeds them to the
 * index pages in ascending order. Push packs the entries one behind another and calls Flush when
 * one more would break the budget, which has to cover both the buffer and the sort. Flush sorts
 * small handles instead of the entries, inserts what they point to and empties the buffer. Entries
 * left after the last Push reach the pages only through another Flush.
 */
#include "tables/index/field_sorter.h"

#include <algorithm>
#include <cstring>

#include "core/sets/radix_sort.h"
#include "core/text/language.h"
#include "platform/system.h"
#include "tables/index/logical_page.h"

namespace quenlo {
namespace {

/// Sorted handles point all over the buffer, so an entry is asked for this many steps before its turn.
constexpr size_t kPrefetchDistance = 16;

/// A string digit is three characters and then how many were left, up to one more than that.
constexpr uint32_t kDigitLength = 3;

// Digits compare as plain numbers: at depth 0 "ab" gives 0x61620002, "abc" 0x61626303 and "abcd"
// 0x61626304, so a string sorts before its own extensions. The depth must not lead beyond the end
// of the key, or `left` would wrap.
uint32_t DigitOfString(const uint8_t* key, uint32_t depth) {
    const uint32_t start = depth * kDigitLength;
    const uint32_t left = key[0] - start;
    // The record number behind the key keeps this load inside the entry.
    const uint32_t characters = Load<uint32_t>(key + 1 + start, ByteOrder::kBigEndian);
    // With 2 characters left the mask is 0xFFFF0000, which drops the bytes behind the key.
    const uint32_t mask = ~(UINT32_MAX >> 8 * std::min(left, kDigitLength));
    return (characters & mask) | std::min(left, kDigitLength + 1);
}

}  // namespace

uint32_t KRT_FieldSorter::GetBudget() {
    constexpr uint32_t kLargest = 256U << 20;
    // 128 MiB of memory give a budget of 96 MiB; from about 341 MiB on, the upper limit holds.
    return static_cast<uint32_t>(std::min<uint64_t>(kLargest, uint64_t{platform::PhysicalMemory()} * 3 / 4));
}

KRT_FieldSorter::KRT_FieldSorter(KRT_LogicalPage& pages, uint32_t recordCount, uint32_t budget)
    : mFormat(pages.GetFormat()), mPages(pages), mBudget(budget) {
    // Keys of a fixed width then fill the buffer exactly, and leave the rest of the budget to their sort.
    const uint32_t entrySize = mFormat.GetWidth() + sizeof(RecID);
    Reserve(std::min<uint64_t>(recordCount, mBudget / (entrySize + kSortBytes)) * entrySize);
}

bool KRT_FieldSorter::Fits(uint32_t entrySize) const {
    const uint64_t size = uint64_t{mSize} + entrySize;
    const uint64_t capacity = size <= mCapacity ? mCapacity : GrownCapacity(size, mCount + 1);
    return capacity >= size && capacity + uint64_t{mCount + 1} * kSortBytes <= mBudget;
}

uint64_t KRT_FieldSorter::GrownCapacity(uint64_t size, uint32_t entryCount) const {
    // While the entries move, the old buffer still exists; an empty one goes first.
    const uint64_t held = std::max<uint64_t>(mSize != 0 ? mCapacity : 0, uint64_t{entryCount} * kSortBytes);
    // The larger of the two suffices, as the old buffer is gone before the sort needs its space.
    // With a budget of 100, an old capacity of 28 and 40 for the sort, a size of 30 gets min(60,
    // 100 - 40) = 60. A result below `size` makes Fits return false.
    return std::min(2 * size, mBudget - std::min<uint64_t>(held, mBudget));
}

void KRT_FieldSorter::Reserve(uint64_t size) {
    if (mSize == 0) {
        mBuffer.reset();
        mCapacity = 0;
    }
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
    std::copy_n(mBuffer.get(), mSize, buffer.get());
    mBuffer = std::move(buffer);
    mCapacity = static_cast<uint32_t>(size);
}

void KRT_FieldSorter::Push(const void* key, RecID record) {
    const uint32_t keySize = mFormat.GetKeySize(static_cast<const uint8_t*>(key));
    const uint32_t entrySize = keySize + sizeof(RecID);
    if (mCount != 0 && !Fits(entrySize))
        Flush();
    // A lone entry goes in even when the budget is smaller.
    if (mSize + entrySize > mCapacity)
        Reserve(std::max<uint64_t>(mSize + entrySize, GrownCapacity(mSize + entrySize, mCount + 1)));

    uint8_t* entry = mBuffer.get() + mSize;
    std::memcpy(entry, key, keySize);
    Store(entry + keySize, record);
    mSize += entrySize;
    ++mCount;
}

// Offsets rise in the order of the pushes, which the sorts use to order equal keys.
void KRT_FieldSorter::Flush() {
    const auto storage = std::make_unique_for_overwrite<Handle[]>(mCount);
    const std::span<Handle> handles(storage.get(), mCount);
    uint32_t offset = 0;
    for (Handle& handle : handles) {
        handle = {.digit = 0, .offset = offset};
        offset += mFormat.GetKeySize(GetKey(handle)) + sizeof(RecID);
    }
    Sort(handles);
    InsertSorted(handles);
    mSize = 0;
    mCount = 0;
    // A later batch may fall between entries that are already in the index, so it can't be
    // appended.
    mFirstBatch = false;
}

void KRT_FieldSorter::InsertSorted(std::span<const Handle> handles) {
    for (size_t i = 0; i < handles.size(); ++i) {
        if (i + kPrefetchDistance < handles.size())
            __builtin_prefetch(GetKey(handles[i + kPrefetchDistance]));
        const uint8_t* key = GetKey(handles[i]);
        const IndexEntry entry = mFormat.MakeEntry(key, Load<RecID>(key + mFormat.GetKeySize(key)));
        if (mFirstBatch)
            mPages.Append(entry);
        else
            mPages.Insert(entry);
    }
}

// Sorts by the most significant digit, then each group of ties by the next one. Ties at the last
// digit are equal keys and go back to the order in which they were pushed.
template <class DigitOf, class IsLast>
void KRT_FieldSorter::SortByDigits(std::span<Handle> handles, uint32_t depth, DigitOf digitOf,
                                   IsLast isLast) const {
    for (Handle& handle : handles)
        handle.digit = digitOf(GetKey(handle), depth);
    RadixSort(handles, [](const Handle& handle) { return handle.digit; });

    // The recursion overwrites the digits of the ties alone, which lie before `end`, so the groups
    // behind them can still be told apart.
    for (size_t first = 0, end = 0; first < handles.size(); first = end) {
        const uint32_t digit = handles[first].digit;
        while (end < handles.size() && handles[end].digit == digit)
            ++end;
        if (end - first == 1)
            continue;
        const std::span<Handle> ties = handles.subspan(first, end - first);
        if (isLast(digit, depth))
            RadixSort(ties, [](const Handle& handle) { return handle.offset; });
        else
            SortByDigits(ties, depth + 1, digitOf, isLast);
    }
}

void KRT_FieldSorter::Sort(std::span<Handle> handles) const {
    // Keys of up to four bytes are told apart by the upper half of the ordinal, wider ones by the
    // lower half as well: 0x0000000200000001 gives 2, then 1.
    const uint32_t lastDepth = mFormat.GetWidth() > sizeof(uint32_t) ? 1 : 0;
    SortByDigits(
        handles, 0,
        [&](const uint8_t* key, uint32_t depth) {
            return static_cast<uint32_t>(mFormat.GetOrdinal(key) >> (depth == 0 ? 32 : 0));
        },
        [=](uint32_t /*digit*/, uint32_t depth) { return depth == lastDepth; });
}

void KRT_FieldSorterStr::Sort(std::span<Handle> handles) const {
    const KRT_Language* language = mFormat.GetLanguage();
    if (language == nullptr) {
        // A low byte of 3 or less means that the string ends within this digit, so ties are equal
        // keys. With 4 there are more characters to compare.
        SortByDigits(
            handles, 0, [](const uint8_t* key, uint32_t depth) { return DigitOfString(key, depth); },
            [](uint32_t digit, uint32_t /*depth*/) { return (digit & 0xFF) <= kDigitLength; });
        return;
    }
    // The handles arrive in the order of the pushes, and a stable sort keeps it for texts that the
    // language treats as equal.
    std::stable_sort(handles.begin(), handles.end(), [&](const Handle& a, const Handle& b) {
        return language->Compare(KeyFormat::GetText(GetKey(a)), KeyFormat::GetText(GetKey(b))) < 0;
    });
}

}  // namespace quenlo
