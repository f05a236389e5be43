#pragma once

// A page of an index that allows many records for a key. Each key is stored once, as an item:
//
//   | u16 key count | u16 record count | key | u32 count | ... items ... free ... | slot 1 | slot 0 |
//
// The items ascend. The slots are u32 record numbers and grow from the end of the page towards the items:
// first those of the first item, ascending, then those of the second, and so on.
//
// A key with more records than a page holds has a run: two or more consecutive pages, flagged as such in the
// inventory, that each have that one item and continue one another's records.

#include "tables/index/logical_page.h"

namespace quenlo {

/// Inserting an entry that is there, or removing one that is not, changes nothing. The exception is a record
/// that is missing from its key's run, which gives 370.
class KRT_CountedPage : public KRT_LogicalPage {
public:
    KRT_CountedPage(KRT_PageFile& file, KRT_BucketTable& buckets, const KeyFormat& format)
        : KRT_CountedPage(file, buckets, format, kCountsSize, false) {}

    RecordList GetRecords() const final;
    void ListKeys(std::vector<PageKey>& keys) const final;
    bool ContinuesKey(uint32_t page) const final { return IsInRun(page) && !IsRunStart(page); }

protected:
    static constexpr uint32_t kCountsSize = 4;

    /// The extent of a page's items. Offsets count from the first item.
    struct ItemsInfo {
        uint32_t size = 0;
        uint32_t lastItem = 0;
    };

    /// With `unique`, a key that is there already is refused with 344, unless it is cut.
    KRT_CountedPage(KRT_PageFile& file, KRT_BucketTable& buckets, const KeyFormat& format,
                    uint32_t headerSize, bool unique);

    // What depends on the width of the items. `page` is the current page or a copy of one.

    virtual ItemsInfo GetItemsInfo(const uint8_t* page) const;
    virtual void SetItemsInfo(uint8_t* /*page*/, ItemsInfo /*info*/) const {}
    /// The offset of the item before the one at `item`; 0 when there is none.
    virtual uint32_t PrevItem(uint32_t item) const;
    Place SearchInPage(const IndexEntry& entry) const override;

    uint32_t KeyCount(const uint8_t* page) const { return Read<uint16_t>(page); }
    uint32_t RecordCount(const uint8_t* page) const { return Read<uint16_t>(page + sizeof(uint16_t)); }
    uint8_t* ItemAt(uint32_t item) const { return Data() + mHeaderSize + item; }
    uint32_t WidthOf(const uint8_t* item) const { return mFormat.GetKeySize(item) + sizeof(uint32_t); }
    uint32_t CountOf(const uint8_t* item) const { return Read<uint32_t>(item + mFormat.GetKeySize(item)); }

private:
    bool IsSound() const final;
    const uint8_t* GetFirstKey() const final { return ItemAt(0); }
    uint32_t GetFreeBytes() const final;
    uint32_t GetEntryWidth(const IndexEntry& entry, const Place& place) const final;
    void InsertEntry(const IndexEntry& entry, const Place& place) final;
    bool TryAppend(const IndexEntry& entry) final;
    void RemoveEntry(const IndexEntry& entry) final;
    bool SortsAfterPage(const IndexEntry& entry) const final;
    void MergeFrom(const uint8_t* next) final;

    void SetCounts(uint8_t* page, uint32_t keys, uint32_t records) const;
    void SetCountOf(uint8_t* item, uint32_t count) const {
        Write<uint32_t>(item + mFormat.GetKeySize(item), count);
    }
    /// Where the first `slots` slots begin: the offset of the last of them in the page.
    uint32_t ListBase(uint32_t slots) const { return mPageSize - slots * kRecordSize; }
    void InsertItem(uint32_t item, const IndexEntry& entry);
    void RemoveItem(uint32_t item);
    void InsertRecord(uint32_t slot, RecID record);
    void RemoveRecord(uint32_t slot);

    // Runs and splits, in counted_page_runs.cpp.

    void LocateForInsert(const IndexEntry& entry) final;
    void Split(const IndexEntry& entry) final;
    void SplitInto(uint8_t* full) final;
    bool IsUnderfull() const final;

    bool IsInRun(uint32_t page) const;
    bool IsRunStart(uint32_t page) const;
    /// Makes the current page, which is new, the next of a run that the page before it belongs to or now
    /// starts.
    void JoinRun(const uint8_t* item, uint32_t records);
    void SplitByRecords(uint8_t* full);
    void SplitByItems(uint8_t* full);

    uint32_t mHeaderSize;
    bool mUnique;
};

}  // namespace quenlo
