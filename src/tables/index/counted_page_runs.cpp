// How counted pages make room: new pages, splits and runs.

#include <cstring>

#include "core/pages/page_file.h"
#include "tables/index/counted_page.h"

namespace quenlo {

bool KRT_CountedPage::IsInRun(uint32_t page) const {
    return mFile.GetInventory().IsRunMember(page);
}

bool KRT_CountedPage::IsRunStart(uint32_t page) const {
    return mFile.GetInventory().IsRunStart(page);
}

void KRT_CountedPage::LocateForInsert(const IndexEntry& entry) {
    LocatePage(entry);
    const uint32_t page = GetPage();
    if (!IsInRun(page) || KeyCount(Data()) == 0)
        return;

    // A run takes no other key. That goes to the plain page behind the run, or else to a page of its own.
    const int order = mFormat.Compare(entry, ItemAt(0));
    if (order < 0)
        NewPage(page);
    else if (order > 0 && (page == mScope.last || IsInRun(page + 1)))
        NewPage(page + 1);
    else if (order > 0)
        GoTo(page + 1);
}

void KRT_CountedPage::Split(const IndexEntry& entry) {
    const uint32_t page = GetPage();
    if (KeyCount(Data()) > 1) {
        KRT_LogicalPage::Split(entry);
        return;
    }

    // A key that fills a page is never mixed with another.
    if (const int order = mFormat.Compare(entry, ItemAt(0)); order != 0) {
        NewPage(order < 0 ? page : page + 1);
        return;
    }

    // Inside a run a page is halved even for a record beyond its own, or a gap that is filled from above
    // would get a page for every record.
    const bool endsKey = page == mScope.last || !ContinuesKey(page + 1);
    if (!endsKey || !SortsAfterPage(entry)) {
        Halve(entry);
        return;
    }

    // The new page takes the record at once, so that no item is ever without one.
    const uint8_t* full = CopyPage();
    NewPage(page + 1);
    JoinRun(full + mHeaderSize, 1);
    Write<RecID>(Data() + ListBase(1), entry.record);
    PageChanged();
}

void KRT_CountedPage::JoinRun(const uint8_t* item, uint32_t records) {
    std::memcpy(ItemAt(0), item, mFormat.GetKeySize(item));
    SetCountOf(ItemAt(0), records);
    SetCounts(Data(), 1, records);
    SetItemsInfo(Data(), {WidthOf(item), 0});

    const uint32_t page = GetPage();
    if (!IsInRun(page - 1))
        mFile.GetInventory().MarkRunStart(page - 1);
    mFile.GetInventory().MarkRunMember(page);
}

void KRT_CountedPage::SplitInto(uint8_t* full) {
    const uint32_t records = RecordCount(full);
    if (KeyCount(full) == 1)
        SplitByRecords(full);
    else
        SplitByItems(full);
    const uint32_t moved = RecordCount(Data());
    std::memcpy(Data() + ListBase(moved), full + ListBase(records), moved * kRecordSize);
}

void KRT_CountedPage::SplitByRecords(uint8_t* full) {
    const uint32_t moved = RecordCount(full) / 2;
    const uint32_t kept = RecordCount(full) - moved;
    JoinRun(full + mHeaderSize, moved);
    SetCountOf(full + mHeaderSize, kept);
    SetCounts(full, 1, kept);
}

void KRT_CountedPage::SplitByItems(uint8_t* full) {
    const ItemsInfo all = GetItemsInfo(full);
    uint8_t* items = full + mHeaderSize;

    // The fewest items that take half a page with their records stay, but never the last one.
    ItemsInfo kept;
    uint32_t keptKeys = 0;
    uint32_t keptRecords = 0;
    while (kept.size != all.lastItem && kept.size + keptRecords * kRecordSize < mPageSize / 2) {
        const uint8_t* item = items + kept.size;
        kept = {.size = kept.size + WidthOf(item), .lastItem = kept.size};
        ++keptKeys;
        keptRecords += CountOf(item);
    }

    const ItemsInfo moved{all.size - kept.size, all.lastItem - kept.size};
    std::memcpy(ItemAt(0), items + kept.size, moved.size);
    SetCounts(Data(), KeyCount(full) - keptKeys, RecordCount(full) - keptRecords);
    SetItemsInfo(Data(), moved);

    std::memset(items + kept.size, 0, moved.size);
    SetCounts(full, keptKeys, keptRecords);
    SetItemsInfo(full, kept);
}

bool KRT_CountedPage::IsUnderfull() const {
    return KRT_LogicalPage::IsUnderfull() && !IsInRun(GetPage()) && !IsInRun(GetPage() - 1);
}

}  // namespace quenlo
