#pragma once

// A page of a unique index with keys of fixed width:
//
//   | u32 entry count | key | u32 record | key | u32 record | ... free ... |      keys ascending

#include "tables/index/logical_page.h"

namespace quenlo {

/// A key that is there already is refused with 344. Removal goes by the key alone, and gives 370 without it.
class KRT_UniquePage final : public KRT_LogicalPage {
public:
    KRT_UniquePage(KRT_PageFile& file, KRT_BucketTable& buckets, const KeyFormat& format);

    RecordList GetRecords() const override;
    void ListKeys(std::vector<PageKey>& keys) const override;

private:
    bool IsSound() const override;
    const uint8_t* GetFirstKey() const override { return EntryAt(0); }
    Place SearchInPage(const IndexEntry& entry) const override;
    uint32_t GetFreeBytes() const override;
    uint32_t GetEntryWidth(const IndexEntry& /*entry*/, const Place& /*place*/) const override {
        return mWidth;
    }
    void InsertEntry(const IndexEntry& entry, const Place& place) override;
    bool TryAppend(const IndexEntry& entry) override;
    void RemoveEntry(const IndexEntry& entry) override;
    bool SortsAfterPage(const IndexEntry& entry) const override;
    void SplitInto(uint8_t* full) override;
    void MergeFrom(const uint8_t* next) override;

    uint32_t Count() const { return Read<uint32_t>(Data()); }
    uint8_t* EntryAt(uint32_t slot) const;
    void WriteEntry(uint32_t slot, const IndexEntry& entry);

    uint32_t mWidth;  // Of an entry.
};

}  // namespace quenlo
