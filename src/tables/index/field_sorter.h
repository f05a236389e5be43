#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "fields/base/field_index.h"

namespace quenlo {

class KeyFormat;
class KRT_LogicalPage;

/// Fills an empty index: collects entries with keys of fixed width, sorts them by key and record, and inserts
/// them in that order. What exceeds the budget goes in further batches.
class KRT_FieldSorter : public KeySink {
public:
    /// The most that a build may hold: three quarters of the memory, but no more than a 32-bit host can
    /// spare. Batch boundaries show in the layout of the pages, so only on the smallest machines does the
    /// layout depend on the machine.
    static uint32_t GetBudget();

    /// `recordCount` only sizes the first buffer. All that the sorter allocates, its buffer, the buffer's
    /// copy while it grows and the handles of a sort, stays within `budget` bytes at every moment.
    KRT_FieldSorter(KRT_LogicalPage& pages, uint32_t recordCount, uint32_t budget);
    virtual ~KRT_FieldSorter() = default;

    /// Records arrive in ascending order.
    void Push(const void* key, RecID record) final;
    /// Inserts what has been pushed.
    void Flush();

protected:
    /// What is sorted in the place of an entry. Offsets ascend as the records do.
    struct Handle {
        uint32_t digit;
        uint32_t offset;
    };
    /// While a batch is sorted, each entry has a handle and the radix sort borrows one more.
    static constexpr uint32_t kSortBytes = 2 * sizeof(Handle);

    /// Orders by key, then by offset.
    virtual void Sort(std::span<Handle> handles) const;

    /// Sorts by `digitOf(key, depth)`, the most significant digit first, until `isLast(digit, depth)`.
    template <class DigitOf, class IsLast>
    void SortByDigits(std::span<Handle> handles, uint32_t depth, DigitOf digitOf, IsLast isLast) const;

    const uint8_t* GetKey(const Handle& handle) const { return mBuffer.get() + handle.offset; }

    const KeyFormat& mFormat;

private:
    /// Whether the batch takes one more entry of `entrySize` bytes within the budget.
    bool Fits(uint32_t entrySize) const;
    /// The capacity the buffer grows to for `size` bytes; less than `size` when the budget has no room.
    uint64_t GrownCapacity(uint64_t size, uint32_t entryCount) const;
    void Reserve(uint64_t size);
    void InsertSorted(std::span<const Handle> handles);

    KRT_LogicalPage& mPages;
    uint32_t mBudget;
    std::unique_ptr<uint8_t[]> mBuffer;  // Entries back to back: the key, then the record.
    uint32_t mCapacity = 0;
    uint32_t mSize = 0;
    uint32_t mCount = 0;
    bool mFirstBatch = true;
};

/// The same for string keys.
class KRT_FieldSorterStr final : public KRT_FieldSorter {
public:
    using KRT_FieldSorter::KRT_FieldSorter;

private:
    void Sort(std::span<Handle> handles) const override;
};

}  // namespace quenlo
