#pragma once

// A counted page whose keys vary in length, so that its header also says where the items end:
//
//   | u16 key count | u16 record count | u16 last item | u16 items size | items ... free ... slots |
//
// An item is a count byte, that many characters and a u32 count. "Last item" is an offset from the first.

#include "tables/index/counted_page.h"

namespace quenlo {

class KRT_StringPage final : public KRT_CountedPage {
public:
    /// With `unique`, a key that is there already is refused with 344, unless it is cut.
    KRT_StringPage(KRT_PageFile& file, KRT_BucketTable& buckets, const KeyFormat& format, bool unique);

private:
    struct Item {
        uint16_t offset;
        uint16_t slot;
    };

    ItemsInfo GetItemsInfo(const uint8_t* page) const override;
    void SetItemsInfo(uint8_t* page, ItemsInfo info) const override;
    uint32_t PrevItem(uint32_t item) const override;
    Place SearchInPage(const IndexEntry& entry) const override;

    /// Room for a search to list the items of a page and the place behind them.
    std::unique_ptr<Item[]> mItems;
};

}  // namespace quenlo
