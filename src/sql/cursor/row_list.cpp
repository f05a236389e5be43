/*
 * Keeps result rows in one array and removes a row by moving the gap next to it instead of closing
 * up the array.
 */
#include "sql/cursor/row_list.h"

#include <algorithm>

namespace quenlo {

KRT_ArraySet RowList::GetRecordsOf(uint32_t tableIndex) const {
    KRT_ArraySet records(mCount);
    for (uint32_t row = 1; row <= mCount; ++row)
        records.Append(Get(row)[tableIndex]);
    return records;
}

void RowList::Append(std::span<const RecID> records) {
    mEntries.Append(records);
    ++mCount;
}

void RowList::Remove(uint32_t row) {
    // With rows 1 to 5 and no gap, removing 3 first sets mGapStart to 3, then takes row 3 into the
    // gap: start 2, size 1.
    MoveGap(row);
    --mGapStart;
    ++mGapSize;
    --mCount;
}

void RowList::Truncate(uint32_t count) {
    MoveGap(count);
    mEntries.SetCount(count * mWidth);
    mCount = count;
    mGapSize = 0;
}

void RowList::MoveGap(uint32_t row) {
    const auto slot = [this](uint32_t index) { return mEntries.begin() + size_t{index} * mWidth; };
    if (mGapSize > 0 && row > mGapStart)
        std::copy(slot(mGapStart + mGapSize), slot(row + mGapSize), slot(mGapStart));
    else if (mGapSize > 0)
        std::copy_backward(slot(row), slot(mGapStart), slot(mGapStart + mGapSize));
    mGapStart = row;
}

}  // namespace quenlo
