/*
 * Finds keys in a page whose items differ in length, so an item can be reached only by stepping
 * over those before it. A search walks the page once, notes in `mItems` where each item and its
 * first slot lie, then does a binary search over that list. The other methods give the base class
 * the two header fields and the step back from an item. The list is a member that each search
 * overwrites, even though the search is const, so two searches on one object must not overlap.
 */
#include "tables/index/string_page.h"

namespace quenlo {
namespace {

constexpr uint32_t kLastItemOffset = 4;
constexpr uint32_t kItemsSizeOffset = 6;
constexpr uint32_t kHeaderSize = 8;

/// What an item takes besides its characters.
constexpr uint32_t kItemOverhead = 1 + sizeof(uint32_t);

}  // namespace

// An item with an empty key takes five bytes, so the page size divided by that bounds the item
// count; the one extra element is for the place behind the last item.
KRT_StringPage::KRT_StringPage(KRT_PageFile& file, KRT_BucketTable& buckets, const KeyFormat& format,
                               bool unique)
    : KRT_CountedPage(file, buckets, format, kHeaderSize, unique),
      mItems(std::make_unique<Item[]>(mPageSize / kItemOverhead + 1)) {}

KRT_CountedPage::ItemsInfo KRT_StringPage::GetItemsInfo(const uint8_t* page) const {
    return {.size = Read<uint16_t>(page + kItemsSizeOffset),
            .lastItem = Read<uint16_t>(page + kLastItemOffset)};
}

void KRT_StringPage::SetItemsInfo(uint8_t* page, ItemsInfo info) const {
    Write(page + kItemsSizeOffset, static_cast<uint16_t>(info.size));
    Write(page + kLastItemOffset, static_cast<uint16_t>(info.lastItem));
}

// Items hold no link backwards, so this walks from the first. With items at 0, 8 and 14, the one
// before 14 is 8; for item 0 the result is 0.
uint32_t KRT_StringPage::PrevItem(uint32_t item) const {
    uint32_t previous = 0;
    for (uint32_t offset = 0; offset < item; offset += WidthOf(ItemAt(offset)))
        previous = offset;
    return previous;
}

KRT_LogicalPage::Place KRT_StringPage::SearchInPage(const IndexEntry& entry) const {
    // Stepping over an item is much cheaper than comparing it, so all are listed for a binary search.
    const uint32_t keys = KeyCount(Data());
    const uint8_t* const first = ItemAt(0);
    Item* const items = mItems.get();
    uint32_t offset = 0;
    uint32_t slot = 0;
    for (uint32_t index = 0; index < keys; ++index) {
        items[index] = {static_cast<uint16_t>(offset), static_cast<uint16_t>(slot)};
        offset += first[offset] + kItemOverhead;
        // `offset` is already at the next item, so the count just passed lies in the four bytes
        // before it. A three-character key with count 2 at offset 0 moves `offset` to 8 and `slot`
        // to 2.
        slot += Read<uint32_t>(first + offset - sizeof(uint32_t));
    }
    // An entry that sorts after all keys gets this place: the end of the items and the sum of
    // their counts.
    items[keys] = {static_cast<uint16_t>(offset), static_cast<uint16_t>(slot)};

    const auto compare = [&](uint32_t index) { return mFormat.Compare(entry, first + items[index].offset); };
    const uint32_t index = PartitionPoint(keys, [&](uint32_t probe) { return compare(probe) > 0; });
    const Item& item = items[index];
    // `items[keys]` is no item, so the index is tested before anything is compared there.
    const bool found = index < keys && compare(index) == 0;
    return {.slot = item.slot, .count = found ? CountOf(first + item.offset) : 0, .item = item.offset};
}

}  // namespace quenlo
