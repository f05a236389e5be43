#include "core/pages/inventory_page.h"

#include "core/pages/page_file.h"

namespace quenlo {

void KRT_InventoryPage::ThrowDamaged() const {
    if (mIsIndex)
        throw xKRT_InvPage();
    throw xKRT_InvPageVarChar();
}

uint64_t KRT_InventoryPage::GetCapacity(uint32_t inventoryPageCount) const {
    return uint64_t{inventoryPageCount} * (mFile.GetPageSize() / sizeof(uint32_t));
}

uint32_t KRT_InventoryPage::ReadUnusedEntry(uint32_t page) const {
    if (page == 0 || page > GetCapacity(mFile.GetInventoryPageCount()))
        ThrowDamaged();
    return 0;
}

void KRT_InventoryPage::WriteEntry(uint32_t page, uint32_t entry) {
    if (page - 1 >= GetCount())
        ThrowDamaged();
    mEntries[page - 1] = entry;
    MarkChanged(page - 1, page);
}

void KRT_InventoryPage::SetPhysicalPage(uint32_t page, uint32_t physicalPage) {
    WriteEntry(page, (ReadEntry(page) & ~kPageMask) | physicalPage);
}

uint32_t KRT_InventoryPage::GetLogicalPage(uint32_t physicalPage) const {
    // Starts at the end that is nearer in a file that is more or less in order.
    const size_t count = mEntries.size();
    const auto holds = [physicalPage](uint32_t entry) { return (entry & kPageMask) == physicalPage; };
    if (physicalPage - mFile.GetInventoryPageCount() > count / 2)
        return static_cast<uint32_t>(mEntries.rend() -
                                     std::find_if(mEntries.rbegin(), mEntries.rend(), holds));
    const auto found = std::find_if(mEntries.begin(), mEntries.end(), holds);
    return found == mEntries.end() ? 0 : static_cast<uint32_t>(found - mEntries.begin()) + 1;
}

uint32_t KRT_InventoryPage::FindRunStart(uint32_t page) const {
    while (page > 0 && !IsRunStart(page))
        --page;
    return page;
}

uint32_t KRT_InventoryPage::FindRunEnd(uint32_t page) const {
    while (page < GetCount() && (mEntries[page] & ~kPageMask) == kRunMember)
        ++page;
    return page;
}

void KRT_InventoryPage::InsertEntry(uint32_t page, uint32_t entry) {
    if (!mFile.IsLoaded() || page - 1 > GetCount())
        ThrowDamaged();
    if (GetCount() >= GetCapacity(mFile.GetInventoryPageCount())) {
        mFile.GrowInventory();
        // Storing the whole new page wipes out the data page that was there.
        MarkChanged(GetCount(), static_cast<size_t>(GetCapacity(mFile.GetInventoryPageCount())));
    }
    mEntries.insert(mEntries.begin() + (page - 1), entry);
    MarkChanged(page - 1, mEntries.size());
}

void KRT_InventoryPage::RemoveEntry(uint32_t page) {
    if (page - 1 >= GetCount())
        return;
    RepairRunWithout(page);
    MarkChanged(page - 1, mEntries.size());
    mEntries.erase(mEntries.begin() + (page - 1));
    const uint32_t inventoryPages = mFile.GetInventoryPageCount();
    if (inventoryPages > 1 && GetCount() <= GetCapacity(inventoryPages - 1))
        mFile.DropLastInventoryPage();
}

// A run has at least two pages, and its first is marked as the start.
void KRT_InventoryPage::RepairRunWithout(uint32_t page) {
    const auto continues = [this](uint32_t p) {
        return p < GetCount() && (mEntries[p] & ~kPageMask) == kRunMember;
    };
    const auto makeSingle = [this](uint32_t p) { WriteEntry(p, ReadEntry(p) & kPageMask); };
    if (IsRunStart(page) && continues(page)) {
        if (continues(page + 1))
            MarkRunStart(page + 1);
        else
            makeSingle(page + 1);
    } else if (page > 1 && continues(page - 1) && IsRunStart(page - 1) && !continues(page)) {
        makeSingle(page - 1);
    }
}

uint8_t KRT_InventoryPage::GetDisorder() const {
    if (GetCount() <= 1)
        return 0;
    uint64_t descents = 0;
    for (size_t i = 1; i < mEntries.size(); ++i)
        descents += (mEntries[i - 1] & kPageMask) > (mEntries[i] & kPageMask) ? 1 : 0;
    return static_cast<uint8_t>(descents * 100 / (GetCount() - 1));
}

void KRT_InventoryPage::MarkChanged(size_t begin, size_t end) {
    mChangedBegin = std::min(mChangedBegin, begin);
    mChangedEnd = std::max(mChangedEnd, end);
}

void KRT_InventoryPage::LoadEntries() {
    const uint32_t inventoryPages = mFile.GetInventoryPageCount();
    const auto count = static_cast<uint32_t>(
        std::min<uint64_t>(mFile.GetPageCount() - inventoryPages, GetCapacity(inventoryPages)));
    mEntries.resize(count);
    mFile.ReadFrom(mFile.GetHeaderSize(), mEntries.data(), count * sizeof(uint32_t));
    for (uint32_t& entry : mEntries)
        entry = Load<uint32_t>(&entry, mFile.GetByteOrder());
    // The pages past the last that the inventory names are a freed page's that a crash left before the file
    // was cut, or a new one's that it left stored, with the file's new length, before the inventory named
    // it: neither is a logical page.
    while (!mEntries.empty() && (mEntries.back() & kPageMask) == 0)
        mEntries.pop_back();
}

void KRT_InventoryPage::StoreEntries() {
    // What lay in an inventory page that has been given up is no longer ours to write.
    const uint64_t end = std::min<uint64_t>(mChangedEnd, GetCapacity(mFile.GetInventoryPageCount()));
    for (size_t i = mChangedBegin; i < end; ++i)
        mFile.WriteNumber(mFile.GetHeaderSize() + i * sizeof(uint32_t),
                          i < mEntries.size() ? mEntries[i] : 0);
    mChangedBegin = SIZE_MAX;
    mChangedEnd = 0;
}

void KRT_InventoryPage::Clear() {
    mEntries = {};
    mChangedBegin = SIZE_MAX;
    mChangedEnd = 0;
}

}  // namespace quenlo
