#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenlo {

class KRT_PageFile;

/// The page table of a page file: an entry for each logical page, counted from 1. It is held in memory and
/// stored with every write-back of the file.
///
/// A run is a series of logical pages that the file's owner treats as one: all are members, and the first is
/// also the start. A page that the table does not have is `xKRT_InvPage` in an index and
/// `xKRT_InvPageVarChar` otherwise.
class KRT_InventoryPage {
public:
    static constexpr uint32_t kRunMember = 1u << 31;
    static constexpr uint32_t kRunStart = 1u << 30;
    static constexpr uint32_t kPageMask = kRunStart - 1;

    KRT_InventoryPage(KRT_PageFile& file, bool isIndex) : mFile(file), mIsIndex(isIndex) {}

    /// The number of logical pages.
    uint32_t GetCount() const { return static_cast<uint32_t>(mEntries.size()); }

    /// The physical page and the run bits; 0 in the unused rest of the inventory pages.
    uint32_t ReadEntry(uint32_t page) const {
        return page - 1 < mEntries.size() ? mEntries[page - 1] : ReadUnusedEntry(page);
    }
    void WriteEntry(uint32_t page, uint32_t entry);

    /// Also throws for an entry that names no data page of the file. Defined in page_file.h.
    inline uint32_t GetPhysicalPage(uint32_t page) const;
    void SetPhysicalPage(uint32_t page, uint32_t physicalPage);

    /// The logical page that `physicalPage` holds, or 0. It takes a scan.
    uint32_t GetLogicalPage(uint32_t physicalPage) const;

    bool IsRunMember(uint32_t page) const { return (ReadEntry(page) & kRunMember) != 0; }
    bool IsRunStart(uint32_t page) const { return (ReadEntry(page) & kRunStart) != 0; }
    void MarkRunMember(uint32_t page) { WriteEntry(page, ReadEntry(page) | kRunMember); }
    void MarkRunStart(uint32_t page) { WriteEntry(page, ReadEntry(page) | kRunMember | kRunStart); }

    /// The nearest start at or before `page`, or 0.
    uint32_t FindRunStart(uint32_t page) const;

    /// The last of the members that follow `page` without a new start; `page` when none does.
    uint32_t FindRunEnd(uint32_t page) const;

    /// Makes the physical page just appended logical page `page`; later pages move up. A full inventory first
    /// takes over the first data page, which moves to the end of the file.
    void InsertEntry(uint32_t page, uint32_t entry);

    /// Drops a logical page whose physical page is gone, and keeps the marks of its run right. An inventory
    /// page that is no longer needed is given up.
    void RemoveEntry(uint32_t page);

    /// The percentage of logical pages that lie before their predecessor in the file.
    uint8_t GetDisorder() const;

    [[noreturn]] void ThrowDamaged() const;

private:
    friend class KRT_PageFile;

    void LoadEntries();
    void StoreEntries();
    void Clear();

    uint32_t ReadUnusedEntry(uint32_t page) const;
    uint64_t GetCapacity(uint32_t inventoryPageCount) const;
    void MarkChanged(size_t begin, size_t end);
    void RepairRunWithout(uint32_t page);

    KRT_PageFile& mFile;
    bool mIsIndex;
    std::vector<uint32_t> mEntries;
    size_t mChangedBegin = SIZE_MAX;
    size_t mChangedEnd = 0;
};

}  // namespace quenlo
