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
    /// Batch boundaries show in the layout of the pages, so the budget does not depend on the machine.
    static constexpr uint32_t kBudget = 256U << 20;

    /// `recordCount` only sizes the first buffer. `budget` is in bytes.
    KRT_FieldSorter(KRT_LogicalPage& pages, uint32_t recordCount, uint32_t budget = kBudget);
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

    /// Orders by key, then by offset.
    virtual void Sort(std::span<Handle> handles) const;

    /// Sorts by `digitOf(key, depth)`, the most significant digit first, until `isLast(digit, depth)`.
    template <class DigitOf, class IsLast>
    void SortByDigits(std::span<Handle> handles, uint32_t depth, DigitOf digitOf, IsLast isLast) const;

    const uint8_t* GetKey(const Handle& handle) const { return mBuffer.get() + handle.offset; }

    const KeyFormat& mFormat;

private:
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
