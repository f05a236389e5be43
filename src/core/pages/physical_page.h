#pragma once

#include "core/pages/page_file.h"

namespace quenlo {

/// A window on one page of a page file, in place in a cache block that it keeps locked. Change the bytes,
/// then mark them: nothing else reaches the file.
///
/// Any number of these may be bound at once, to the same page too. One follows its page when that moves, and
/// is released when the page is freed or the file drops its blocks. It must not outlive its file.
class KRT_PhysicalPage : private KRT_BlockLocker {
public:
    explicit KRT_PhysicalPage(KRT_PageFile& file);
    KRT_PhysicalPage(const KRT_PhysicalPage&) = delete;
    KRT_PhysicalPage& operator=(const KRT_PhysicalPage&) = delete;
    ~KRT_PhysicalPage() override;

    KRT_PageFile& GetFile() const { return mFile; }
    bool IsBound() const { return mBlock != nullptr; }

    /// The physical page bound, or 0.
    uint32_t GetPageNumber() const { return mPageNumber; }
    bool IsPage(uint32_t physicalPage) const { return mPageNumber == physicalPage; }

    /// The page's bytes; null while unbound. The address changes when the page moves.
    uint8_t* GetData() const { return mData; }

    /// Binds a physical page; false when it was bound already. After a failure the object is unbound.
    bool BindPhysical(uint32_t physicalPage) {
        if (IsBound() && IsPage(physicalPage))
            return false;
        LoadPage(physicalPage);
        return true;
    }

    /// The same for a logical page.
    bool BindLogical(uint32_t page) { return BindPhysical(mFile.GetInventory().GetPhysicalPage(page)); }

    /// Binds a page by the subclass's numbering, which is the physical one unless it overrides this.
    virtual bool SetPageNumber(uint32_t page) { return BindPhysical(page); }
    bool GoTo(uint32_t page) { return SetPageNumber(page); }

    /// Unbinds. An override forgets what it knew of the page, and calls this.
    virtual void Release();

    /// While idle, the page stays bound only until the cache needs its block's room, and is then released.
    /// Its bytes are for use only while it is not idle.
    void SetIdle(bool idle) { KRT_BlockLocker::SetIdle(idle); }

    /// Adds a zeroed physical page, marked as changed, binds it and returns its number. It still needs its
    /// entry in the inventory.
    uint32_t AppendPage();

    /// Appends a page and makes it logical page `page`; later pages move up.
    void InsertPage(uint32_t page);

    void MarkDirty(const uint8_t* first, uint32_t length) {
        if (IsBound())
            mFile.MarkDirty(*mBlock, mBlock->GetOffset() + static_cast<size_t>(first - mBlock->GetData()),
                            length);
    }
    void MarkPageDirty() { MarkDirty(mData, mFile.GetPageSize()); }

    /// Binds the page among `first` to `last` for which `Compare` gives 0, else the last one for which it is
    /// positive, else `first`.
    void BinarySearch(uint32_t first, uint32_t last);

protected:
    /// Negative when the key sought lies before the bound page, positive when after it, else 0.
    virtual int Compare() { return 0; }

private:
    friend class KRT_PageFile;

    void BlockNotify(KRT_CacheBlock& released) override;
    void LoadPage(uint32_t physicalPage);
    void Detach();

    KRT_PageFile& mFile;
    KRT_CacheBlock* mBlock = nullptr;
    uint8_t* mData = nullptr;
    uint32_t mPageNumber = 0;
};

}  // namespace quenlo
