/*
 * Turns the stored roots into a list of starts without gaps, and back, and moves the starts as
 * pages come and go. With starts {1, 4, 4, 6}, bucket 1 is empty and bucket 2 has pages 4 and 5.
 */
#include "tables/index/bucket_table.h"

#include <algorithm>

namespace quenlo {

KRT_BucketTable::KRT_BucketTable(uint16_t bucketCount)
    : mStarts(std::max<size_t>(bucketCount, 1) + 1, 1), mStoredCount(bucketCount) {}

bool KRT_BucketTable::Read(const uint8_t* stored, ByteOrder order, uint32_t pageCount) {
    std::vector<uint32_t> starts(mStarts.size(), 1);
    starts.back() = pageCount + 1;
    // Goes backwards so that an empty bucket can copy the start of the next: roots {1, 0, 4} in 5
    // pages give {1, 4, 4, 6}.
    for (size_t bucket = mStoredCount; bucket-- != 0;) {
        const uint32_t root = Load<uint32_t>(stored + bucket * sizeof(uint32_t), order);
        if (root >= starts[bucket + 1])
            return false;
        starts[bucket] = root != 0 ? root : starts[bucket + 1];
    }
    if (starts.front() != 1)  // A page belongs to no bucket.
        return false;
    mStarts = std::move(starts);
    return true;
}

void KRT_BucketTable::Write(uint8_t* stored, ByteOrder order) const {
    for (size_t bucket = 0; bucket < mStoredCount; ++bucket) {
        const bool empty = mStarts[bucket] == mStarts[bucket + 1];
        Store<uint32_t>(stored + bucket * sizeof(uint32_t), empty ? 0 : mStarts[bucket], order);
    }
}

// The closing entry is searched too, so the number just behind the last page counts as a root.
bool KRT_BucketTable::IsBucketRoot(uint32_t page) const {
    return std::binary_search(mStarts.begin(), mStarts.end(), page);
}

// The bucket's own start stays. When bucket 1 of {1, 4, 4, 6} gains a page, the starts become {1,
// 4, 5, 7}.
void KRT_BucketTable::ShiftRoots(uint8_t bucket, bool inserted) {
    for (size_t later = bucket + 1U; later < mStarts.size(); ++later)
        mStarts[later] = inserted ? mStarts[later] + 1 : mStarts[later] - 1;
    mChanged = true;
}

}  // namespace quenlo
