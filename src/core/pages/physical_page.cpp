#include "core/pages/physical_page.h"

#include "core/base/scope_guard.h"

namespace quenlo {

KRT_PhysicalPage::KRT_PhysicalPage(KRT_PageFile& file) : mFile(file) {
    file.mPageObjects.push_back(this);
}

KRT_PhysicalPage::~KRT_PhysicalPage() {
    Detach();
    std::erase(mFile.mPageObjects, this);
}

void KRT_PhysicalPage::Release() {
    Detach();
}

void KRT_PhysicalPage::Detach() {
    if (mBlock)
        mBlock->Unlock(*this);
    mBlock = nullptr;
    mData = nullptr;
    mPageNumber = 0;
}

void KRT_PhysicalPage::BlockNotify(KRT_CacheBlock& /*released*/) {
    mBlock = nullptr;
    Release();
}

void KRT_PhysicalPage::LoadPage(uint32_t physicalPage) {
    ScopeGuard unbind([this] { Release(); });
    if (physicalPage - 1 >= mFile.GetPageCount())
        mFile.GetInventory().ThrowDamaged();
    const uint64_t offset = mFile.GetPageOffset(physicalPage);
    // A search would otherwise wait for one line of the page after another.
    mFile.Prefetch(offset, mFile.GetPageSize());
    if (!mBlock || !mBlock->Holds(offset, mFile.GetPageSize())) {
        Detach();
        mBlock = &mFile.GetCache().GetRangeBlock(mFile, offset, mFile.GetPageSize(), true);
        mBlock->Lock(*this);
    }
    mData = mBlock->At(offset);
    mPageNumber = physicalPage;
    unbind.Dismiss();
}

uint32_t KRT_PhysicalPage::AppendPage() {
    if (!mFile.IsLoaded())
        mFile.GetInventory().ThrowDamaged();
    mFile.CheckLength(mFile.GetPageOffset(mFile.mPageCount + 2));
    const uint32_t page = ++mFile.mPageCount;
    ScopeGuard undo([this] { --mFile.mPageCount; });
    LoadPage(page);
    std::memset(mData, 0, mFile.GetPageSize());
    MarkPageDirty();
    undo.Dismiss();
    return page;
}

void KRT_PhysicalPage::InsertPage(uint32_t page) {
    const uint32_t physicalPage = AppendPage();
    ScopeGuard undo([&] {
        if (mFile.GetPageCount() == physicalPage)
            mFile.RemoveLastPage();
    });
    mFile.GetInventory().InsertEntry(page, physicalPage);
    undo.Dismiss();
}

void KRT_PhysicalPage::BinarySearch(uint32_t first, uint32_t last) {
    while (first < last) {
        const uint32_t middle = first + (last - first) / 2 + 1;
        GoTo(middle);
        const int order = Compare();
        if (order == 0)
            return;
        if (order < 0)
            last = middle - 1;
        else
            first = middle;
    }
    GoTo(last);
}

}  // namespace quenlo
