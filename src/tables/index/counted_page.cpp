/*
 * Edits pages whose items grow up from the header while their record slots grow down from the page
 * end. SearchInPage turns an entry into a Place: the offset of its item, the first slot of its
 * records and their count. InsertEntry and RemoveEntry then change the item first and the slots
 * second, and the two must agree again at the end, as the counts of the items add up to the record
 * count of the page. InsertItem, InsertRecord and MergeFrom check no free space, so room has to be
 * ensured beforehand; TryAppend does that itself.
 */
#include "tables/index/counted_page.h"

#include <cstring>

#include "core/base/error.h"

namespace quenlo {

KRT_CountedPage::KRT_CountedPage(KRT_PageFile& file, KRT_BucketTable& buckets, const KeyFormat& format,
                                 uint32_t headerSize, bool unique)
    : KRT_LogicalPage(file, buckets, format), mHeaderSize(headerSize), mUnique(unique) {}

// With items of one width the extent follows from the key count: 3 keys of 4 bytes give a size of
// 24 and a last item at 16.
KRT_CountedPage::ItemsInfo KRT_CountedPage::GetItemsInfo(const uint8_t* page) const {
    const uint32_t width = mFormat.GetWidth() + sizeof(uint32_t);
    const uint32_t size = KeyCount(page) * width;
    return {.size = size, .lastItem = size != 0 ? size - width : 0};
}

uint32_t KRT_CountedPage::PrevItem(uint32_t item) const {
    return item != 0 ? item - WidthOf(ItemAt(0)) : 0;
}

void KRT_CountedPage::SetCounts(uint8_t* page, uint32_t keys, uint32_t records) const {
    Write(page, static_cast<uint16_t>(keys));
    Write(page + sizeof(uint16_t), static_cast<uint16_t>(records));
}

// Slot 0 is the last four bytes of the page, hence the negative step.
RecordList KRT_CountedPage::GetRecords() const {
    return {Data() + ListBase(1), -ptrdiff_t{kRecordSize}, RecordCount(Data()), mOrder};
}

void KRT_CountedPage::ListKeys(std::vector<PageKey>& keys) const {
    keys.resize(KeyCount(Data()));
    const uint8_t* item = ItemAt(0);
    for (PageKey& key : keys) {
        key = {item, CountOf(item)};
        item += WidthOf(item);
    }
}

// Holds the totals of the header against the page size first, then walks the items. What is left
// of the size and of the records can't wrap, because an item is compared with it before it is
// added.
bool KRT_CountedPage::IsSound() const {
    const ItemsInfo info = GetItemsInfo(Data());
    const uint32_t records = RecordCount(Data());
    if (mHeaderSize + info.size + records * kRecordSize > mPageSize)
        return false;

    ItemsInfo walked;
    uint32_t listed = 0;
    for (uint32_t left = KeyCount(Data()); left != 0; --left) {
        const uint8_t* item = ItemAt(walked.size);
        if (walked.size == info.size || WidthOf(item) > info.size - walked.size)
            return false;
        if (CountOf(item) == 0 || CountOf(item) > records - listed)
            return false;
        listed += CountOf(item);
        walked = {.size = walked.size + WidthOf(item), .lastItem = walked.size};
    }
    return listed == records && walked.size == info.size && walked.lastItem == info.lastItem;
}

KRT_LogicalPage::Place KRT_CountedPage::SearchInPage(const IndexEntry& entry) const {
    const uint32_t keys = KeyCount(Data());
    const uint32_t records = RecordCount(Data());
    const uint32_t width = entry.keySize + sizeof(uint32_t);
    const uint32_t index = mFormat.CountBelow(entry, ItemAt(0), width, keys);

    const auto sumCounts = [&](uint32_t from, uint32_t to) {
        uint32_t sum = 0;
        for (const uint8_t* count = ItemAt(from * width) + entry.keySize; from < to; ++from, count += width)
            sum += Read<uint32_t>(count);
        return sum;
    };
    Place place{.slot = index, .count = 0, .item = index * width};
    // The slot is the sum of the counts before the item, added up from the nearer end. With 10
    // keys, 25 records and index 8, the last two counts, say 3 and 2, give 25 - 5 = 20. When there
    // are as many records as keys, every count is 1 and the index is the slot.
    if (records != keys)
        place.slot = 2 * index <= keys ? sumCounts(0, index) : records - sumCounts(index, keys);
    // At index == keys there is no item to compare. The count then stays 0, which makes
    // InsertEntry add an item at this offset.
    if (index < keys && mFormat.Compare(entry, ItemAt(place.item)) == 0)
        place.count = CountOf(ItemAt(place.item));
    return place;
}

uint32_t KRT_CountedPage::GetFreeBytes() const {
    return ListBase(RecordCount(Data())) - mHeaderSize - GetItemsInfo(Data()).size;
}

uint32_t KRT_CountedPage::GetEntryWidth(const IndexEntry& entry, const Place& place) const {
    return place.count != 0 ? kRecordSize : entry.keySize + sizeof(uint32_t) + kRecordSize;
}

bool KRT_CountedPage::SortsAfterPage(const IndexEntry& entry) const {
    const int order = mFormat.Compare(entry, ItemAt(GetItemsInfo(Data()).lastItem));
    // The last of several keys is not after the page, whatever its record, since a key continues
    // on another page only when it has its pages to itself.
    if (order != 0 || KeyCount(Data()) > 1)
        return order > 0;
    return entry.record > GetRecords()[RecordCount(Data()) - 1];
}

// Gives the item a count of 1 but leaves the record count of the page alone, so InsertRecord has
// to follow.
void KRT_CountedPage::InsertItem(uint32_t item, const IndexEntry& entry) {
    const ItemsInfo info = GetItemsInfo(Data());
    const uint32_t width = entry.keySize + sizeof(uint32_t);
    if (item != info.size)
        std::memmove(ItemAt(item + width), ItemAt(item), info.size - item);
    // The key must be stored first, as SetCountOf reads its size to find the place of the count.
    mFormat.StoreKey(ItemAt(item), entry);
    SetCountOf(ItemAt(item), 1);
    SetCounts(Data(), KeyCount(Data()) + 1, RecordCount(Data()));
    SetItemsInfo(Data(), {info.size + width, item == info.size ? item : info.lastItem + width});
}

void KRT_CountedPage::RemoveItem(uint32_t item) {
    const ItemsInfo info = GetItemsInfo(Data());
    const uint32_t width = WidthOf(ItemAt(item));
    // PrevItem reads the page, so it has to run before the items move.
    const ItemsInfo left{info.size - width, item == info.lastItem ? PrevItem(item) : info.lastItem - width};
    std::memmove(ItemAt(item), ItemAt(item + width), left.size - item);
    std::memset(ItemAt(left.size), 0, width);
    SetCounts(Data(), KeyCount(Data()) - 1, RecordCount(Data()));
    SetItemsInfo(Data(), left);
}

// In a page of 4096 bytes with 3 records, inserting at slot 1 moves the 8 bytes at 4084 down to
// 4080 and writes the record at 4088.
void KRT_CountedPage::InsertRecord(uint32_t slot, RecID record) {
    const uint32_t records = RecordCount(Data());
    uint8_t* base = Data() + ListBase(records);
    if (slot != records)
        std::memmove(base - kRecordSize, base, (records - slot) * kRecordSize);
    Write<RecID>(Data() + ListBase(slot + 1), record);
    SetCounts(Data(), KeyCount(Data()), records + 1);
}

void KRT_CountedPage::RemoveRecord(uint32_t slot) {
    const uint32_t left = RecordCount(Data()) - 1;
    uint8_t* base = Data() + ListBase(left);
    // Closes the gap from below: with 3 records and slot 1 removed, the last one moves up by four
    // bytes.
    std::memmove(base, base - kRecordSize, (left - slot) * kRecordSize);
    SetCounts(Data(), KeyCount(Data()), left);
}

void KRT_CountedPage::InsertEntry(const IndexEntry& entry, const Place& place) {
    // Records that share a cut key may hold distinct values, which the field tells apart.
    if (mUnique && place.count != 0 && !mFormat.IsCutKey(entry.key))
        throw xKRT_FieldIsUnique();
    // The search stays within the records of this key, so the slot it finds is relative to
    // place.slot.
    const RecordList records = GetRecords().Slice(place.slot, place.count);
    const uint32_t slot = records.LowerBound(entry.record);
    if (records.Holds(slot, entry.record))
        return;

    if (place.count == 0)
        InsertItem(place.item, entry);
    else
        SetCountOf(ItemAt(place.item), place.count + 1);
    InsertRecord(place.slot + slot, entry.record);
    PageChanged();
}

// Puts an entry behind the last one, or returns false with the page unchanged. The page must hold
// an item, and entries must arrive in ascending order, because the last item is the only one
// compared.
bool KRT_CountedPage::TryAppend(const IndexEntry& entry) {
    const ItemsInfo info = GetItemsInfo(Data());
    const uint32_t records = RecordCount(Data());
    const uint32_t freeBytes = ListBase(records) - mHeaderSize - info.size;
    uint8_t* last = ItemAt(info.lastItem);

    if (mFormat.Compare(entry, last) == 0) {
        // The last slot of the page belongs to the last item, so a higher record can go behind it
        // without a search.
        if (mUnique || freeBytes < kRecordSize || entry.record <= GetRecords()[records - 1])
            return false;
        SetCountOf(last, CountOf(last) + 1);
    } else {
        // The last item is at 0 when it is the only one, and a page in a run takes no second key.
        if (freeBytes < GetEntryWidth(entry, Place{}) || (info.lastItem == 0 && IsInRun(GetPage())))
            return false;
        InsertItem(info.size, entry);
    }
    InsertRecord(records, entry.record);
    return true;
}

void KRT_CountedPage::RemoveEntry(const IndexEntry& entry) {
    const Place place = SearchInPage(entry);
    const RecordList records = GetRecords().Slice(place.slot, place.count);
    const uint32_t slot = records.LowerBound(entry.record);
    if (!records.Holds(slot, entry.record)) {
        if (place.count != 0 && IsInRun(GetPage()))
            throw xKRT_SXCorrupted();
        return;
    }

    // An item goes with its last record, because IsSound refuses a count of 0.
    if (place.count == 1)
        RemoveItem(place.item);
    else
        SetCountOf(ItemAt(place.item), place.count - 1);
    RemoveRecord(place.slot + slot);
    PageChanged();
}

// Equal keys are not joined, so the items of `next` must sort after those here. It must lie
// outside the current page, as memcpy allows no overlap.
void KRT_CountedPage::MergeFrom(const uint8_t* next) {
    const ItemsInfo own = GetItemsInfo(Data());
    const ItemsInfo added = GetItemsInfo(next);
    const uint32_t addedRecords = RecordCount(next);
    const uint32_t records = RecordCount(Data()) + addedRecords;
    std::memcpy(ItemAt(own.size), next + mHeaderSize, added.size);
    // Slots run downwards in both pages, so the block keeps its order: with 3 records here and 2
    // in `next`, those become slots 3 and 4.
    std::memcpy(Data() + ListBase(records), next + ListBase(addedRecords), addedRecords * kRecordSize);
    SetCounts(Data(), KeyCount(Data()) + KeyCount(next), records);
    SetItemsInfo(Data(), {own.size + added.size, own.size + added.lastItem});
}

}  // namespace quenlo
