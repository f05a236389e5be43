#pragma once

#include <cstdint>
#include <span>

#include "core/sets/array_set.h"

namespace quenlo {

/// The rows of a result, counted from 1: each holds one record number for each of the cursor's tables.
///
/// The rows lie in one array with a gap where the last one was removed, so removing them one after another
/// takes linear time whichever way the caller walks.
class RowList {
public:
    /// `entries` holds whole rows of `width` numbers, one after another.
    explicit RowList(KRT_ArraySet entries = KRT_ArraySet(), uint32_t width = 1)
        : mEntries(std::move(entries)), mWidth(width), mCount(mEntries.Count() / width) {}

    uint32_t Count() const { return mCount; }

    /// Valid until the list changes.
    std::span<const RecID> Get(uint32_t row) const {
        const uint32_t slot = row - 1 + (row > mGapStart ? mGapSize : 0);
        return {mEntries.begin() + size_t{slot} * mWidth, mWidth};
    }

    /// The record of the table with `tableIndex`, counted from 0, in every row, in order.
    KRT_ArraySet GetRecordsOf(uint32_t tableIndex) const;

    void Append(std::span<const RecID> records);
    void Remove(uint32_t row);

    /// Keeps the first `count` rows, which exist.
    void Truncate(uint32_t count);

private:
    /// Moves the gap behind `row`.
    void MoveGap(uint32_t row);

    KRT_ArraySet mEntries;
    uint32_t mWidth;
    uint32_t mCount;
    uint32_t mGapStart = 0;  ///< The number of rows before the gap.
    uint32_t mGapSize = 0;   ///< In rows.
};

}  // namespace quenlo
