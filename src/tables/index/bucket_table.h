#pragma once

#include <cstdint>
#include <vector>

#include "core/base/byte_order.h"

namespace quenlo {

/// The logical pages of one bucket, for the time of one operation. It is empty when `last` is below `first`,
/// which is then the place for its first page.
struct KRT_BucketScope {
    uint8_t bucket = 0;
    uint32_t first = 1;
    uint32_t last = 0;

    bool IsEmpty() const { return last < first; }
};

/// Where each bucket of an index begins. The buckets lie on consecutive logical pages, in ascending order.
///
/// The stored form is one u32 for each bucket: its first page, the root, or 0 when it has no pages. An index
/// without buckets stores nothing, and all its pages count as bucket 0.
class KRT_BucketTable {
public:
    static constexpr uint32_t kMaxStoredSize = 256 * sizeof(uint32_t);

    /// All buckets are empty.
    explicit KRT_BucketTable(uint16_t bucketCount = 0);

    uint32_t GetStoredSize() const { return mStoredCount * static_cast<uint32_t>(sizeof(uint32_t)); }
    /// False, with nothing changed, unless the roots ascend within the `pageCount` logical pages.
    bool Read(const uint8_t* stored, ByteOrder order, uint32_t pageCount);
    void Write(uint8_t* stored, ByteOrder order) const;

    /// Whether a root has moved since the table was read or last marked as stored.
    bool IsChanged() const { return mChanged; }
    void MarkStored() { mChanged = false; }

    KRT_BucketScope GetScope(uint8_t bucket) const {
        return {bucket, mStarts[bucket], mStarts[bucket + 1U] - 1};
    }
    bool IsBucketRoot(uint32_t page) const;

    /// Notes that `bucket` gained a page, or lost one.
    void ShiftRoots(uint8_t bucket, bool inserted);

private:
    /// The first page of each bucket, or for an empty one that of the next, and at last the page count + 1.
    std::vector<uint32_t> mStarts;
    uint16_t mStoredCount;
    bool mChanged = false;
};

}  // namespace quenlo
