#pragma once

// A page of the index of a Byte column. The bucket is the key, so the page holds none:
//
//   | u32 record count | u32 bucket total | u32 record | u32 record | ... free ... |
//
// The records ascend through all pages of a bucket. Only the bucket's first page has the total, the number of
// records in the whole bucket; on the others it is 0.

#include "tables/index/logical_page.h"

namespace quenlo {

/// Inserting a record that is there changes nothing. Removing one that is not gives 370.
class KRT_AdressedPage final : public KRT_LogicalPage {
public:
    using KRT_LogicalPage::KRT_LogicalPage;

    RecordList GetRecords() const override;
    void ListKeys(std::vector<PageKey>& keys) const override;
    bool ContinuesKey(uint32_t page) const override { return !mBuckets.IsBucketRoot(page); }

private:
    bool IsSound() const override;
    const uint8_t* GetFirstKey() const override { return nullptr; }
    Place SearchInPage(const IndexEntry& /*entry*/) const override { return {.slot = 0, .count = Count()}; }
    uint32_t CountKeyRecords(const Place& place) override;
    uint32_t GetFreeBytes() const override;
    uint32_t GetEntryWidth(const IndexEntry& /*entry*/, const Place& /*place*/) const override {
        return kRecordSize;
    }
    void InsertEntry(const IndexEntry& entry, const Place& place) override;
    void RemoveEntry(const IndexEntry& entry) override;
    bool SortsAfterPage(const IndexEntry& entry) const override;
    void SplitInto(uint8_t* full) override;
    void MergeFrom(const uint8_t* next) override;
    void FreePage(uint32_t page) override;

    uint32_t Count() const { return Read<uint32_t>(Data()); }
    uint8_t* RecordAt(uint32_t slot) const;
    /// Both go to the bucket's first page.
    uint32_t ReadBucketTotal();
    void WriteBucketTotal(uint32_t total);
    /// Stays on the current page.
    void AdjustBucketTotal(int32_t change);
};

}  // namespace quenlo
