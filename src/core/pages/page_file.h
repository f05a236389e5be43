#pragma once

//   | header area | physical pages 1..I: the inventory | physical pages I + 1 ...: the subclass's pages |
//
//   header area   u16 I, then the subclass's own fields, the page size among them
//   inventory     a u32 for each logical page: bit 31 run member, bit 30 run start, the rest
//                 its physical page

#include <span>
#include <vector>

#include "core/pages/inventory_page.h"
#include "core/volume/embeded_file.h"

namespace quenlo {

class KRT_PhysicalPage;

/// An embedded file of pages of one size, addressed by logical numbers that stay put while the physical pages
/// move. Pages are kept in the volume's byte order, in the cache too.
///
/// The header and the inventory are read by the first `Open` and then stay in memory, so opening again is
/// free. An impossible header (damage, or a key not yet given) does not fail the open: the file then has no
/// pages and accepts none.
class KRT_PageFile : public KRT_EmbededFile {
public:
    static constexpr uint32_t kDefaultPageSize = 1024;
    static constexpr uint32_t kDefaultHeaderSize = 1024;

    /// Stores the inventory. A changed header is the subclass's to write before this.
    ~KRT_PageFile() override;

    /// Makes the file, unless it exists, with its header and one empty inventory page, and leaves it closed.
    void Create() override;
    void Open() override;

    /// Writes the header to the cache if it changed.
    void Close() override;

    /// After a new decryptor the header is read again: at once if the file is open.
    void SetCipher(CipherPtr cipher, bool decrypting) override;

    /// Rewrites the file with its pages in logical order, unless they nearly are. The open count stays.
    virtual void Defragment();

    /// Whether a possible header has been read.
    bool IsLoaded() const { return mInventoryPageCount != 0; }
    /// Whether the file has a length but is shorter than its header area, or that area holds only zeros on
    /// disk: a creation that stopped between the writes of the header and of the first pages. Such a file
    /// holds no page.
    bool IsUnfinished();

    uint32_t GetHeaderSize() const { return mHeaderSize; }
    uint32_t GetPageSize() const { return mPageSize; }
    uint16_t GetInventoryPageCount() const { return mInventoryPageCount; }

    /// The number of physical pages, those of the inventory included.
    uint32_t GetPageCount() const { return mPageCount; }
    uint32_t GetLogicalPageCount() const { return mInventory.GetCount(); }

    uint64_t GetPageOffset(uint32_t physicalPage) const {
        return mHeaderSize + uint64_t{physicalPage - 1} * mPageSize;
    }

    KRT_InventoryPage& GetInventory() { return mInventory; }
    const KRT_InventoryPage& GetInventory() const { return mInventory; }

    /// Has the next `Close` or write-back call `WriteHeader`.
    void MarkHeaderChanged() { mHeaderChanged = true; }

    /// Removes a logical page; later ones move down, and the last physical page fills the hole. Page objects
    /// bound to it are released. For the opposite, see `KRT_PhysicalPage::InsertPage`.
    void FreePage(uint32_t page);

protected:
    /// What every header holds. It is checked after `ReadHeader` has returned it.
    struct Layout {
        uint16_t inventoryPageCount;
        uint32_t pageSize;
    };

    KRT_PageFile(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord, bool isIndex,
                 uint32_t headerSize = kDefaultHeaderSize);

    /// The page size, a multiple of 1,024, that `Create` uses. Not for a loaded file.
    void SetPageSize(uint32_t pageSize) { mPageSize = pageSize; }

    /// Reads the subclass's fields from the header area, which the file has in full.
    virtual Layout ReadHeader() = 0;

    /// Writes the header, `GetInventoryPageCount` and `GetPageSize` included, with cached writes.
    virtual void WriteHeader() = 0;

    /// A physical page has moved, for whatever reason. A call that fails is made once more, so it stores the
    /// same bytes each time.
    virtual void PageMoved(uint32_t /*from*/, uint32_t /*to*/) {}

    /// `Defragment` has moved physical page `oldPages[i]` to `GetInventoryPageCount() + 1 + i`. The file is
    /// open and loaded again.
    virtual void PagesRenumbered(std::span<const uint32_t> /*oldPages*/) {}

    /// The header and the inventory in memory have been dropped and every page object released: the file was
    /// deleted, replaced or given another decryptor, or is about to be created.
    virtual void ResetPages() {}
    /// The pages past `GetPageCount` have been cut off the file, which happens at a write-back.
    virtual void PagesCutOff() {}

    void Reset() override;
    void StorePendingChanges() override;

private:
    friend class KRT_InventoryPage;
    friend class KRT_PageOptimiser;
    friend class KRT_PhysicalPage;

    void LoadPages();
    void UnloadPages();
    void WriteChangedHeader();
    void CutSpareTail();

    /// Page objects bound to `from` follow it; those bound to `to` are released.
    void MovePage(uint32_t from, uint32_t to);
    void RemoveLastPage();
    void GrowInventory();
    void DropLastInventoryPage();
    void ReleaseObjectsOn(uint32_t physicalPage);

    KRT_InventoryPage mInventory;
    uint32_t mHeaderSize;
    uint32_t mPageSize = kDefaultPageSize;
    uint32_t mPageCount = 0;
    uint16_t mInventoryPageCount = 0;
    bool mHeaderChanged = false;
    bool mHasSpareTail = false;  // The file holds pages past the count, which a write-back cuts off.
    std::vector<KRT_PhysicalPage*> mPageObjects;
};

inline uint32_t KRT_InventoryPage::GetPhysicalPage(uint32_t page) const {
    const uint32_t physicalPage = ReadEntry(page) & kPageMask;
    if (physicalPage <= mFile.GetInventoryPageCount() || physicalPage > mFile.GetPageCount()) [[unlikely]]
        ThrowDamaged();
    return physicalPage;
}

}  // namespace quenlo
