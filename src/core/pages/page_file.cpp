#include "core/pages/page_file.h"

#include <algorithm>

#include "core/base/run_caught.h"
#include "core/base/scope_guard.h"
#include "core/pages/page_optimiser.h"
#include "core/pages/physical_page.h"

namespace quenlo {

KRT_PageFile::KRT_PageFile(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord, bool isIndex,
                           uint32_t headerSize)
    : KRT_EmbededFile(volume, owner, kindWord), mInventory(*this, isIndex), mHeaderSize(headerSize) {}

KRT_PageFile::~KRT_PageFile() {
    IgnoreFailure([this] {
        mInventory.StoreEntries();
        CutSpareTail();
    });
}

bool KRT_PageFile::IsUnfinished() {
    const uint64_t stored = Exists() ? GetStoredLength() : 0;
    if (stored == 0)
        return false;
    // A made file holds its header area and at least one page.
    if (stored < mHeaderSize)
        return true;
    // The stored bytes as they are: a header that was written is never all zeros, enciphered or not.
    std::vector<uint8_t> header(mHeaderSize);
    KRT_EmbededFile::ReadStored(0, header);
    return std::all_of(header.begin(), header.end(), [](uint8_t byte) { return byte == 0; });
}

void KRT_PageFile::Create() {
    if (Exists() && !IsEmpty())
        return;
    ScopeGuard undo([this] { KRT_EmbededFile::Delete(); });
    KRT_EmbededFile::Create();
    KRT_EmbededFile::Open();
    SetBlockGrid(mHeaderSize, mPageSize);
    mInventoryPageCount = 1;
    mPageCount = 1;
    mHeaderChanged = true;
    SetLength(GetPageOffset(mPageCount + 1));
    WriteBack();
    KRT_EmbededFile::Close();
    undo.Dismiss();
}

void KRT_PageFile::Open() {
    KRT_EmbededFile::Open();
    if (IsLoaded() || !IsOpen())
        return;
    ScopeGuard undo([this] { KRT_EmbededFile::Close(); });
    LoadPages();
    undo.Dismiss();
}

void KRT_PageFile::Close() {
    if (!IsOpen())
        return;
    const ScopeGuard close([this] { KRT_EmbededFile::Close(); });
    WriteChangedHeader();
}

void KRT_PageFile::LoadPages() {
    if (GetLength() < mHeaderSize)
        return;
    const uint64_t position = GetPosition();
    const Layout layout = ReadHeader();
    SetPosition(position);
    if (layout.pageSize == 0 || layout.pageSize % kCacheUnit != 0)
        return;
    const auto pageCount = static_cast<uint32_t>((GetLength() - mHeaderSize) / layout.pageSize);
    if (layout.inventoryPageCount == 0 || layout.inventoryPageCount > pageCount)
        return;

    ScopeGuard undo([this] { UnloadPages(); });
    SetBlockGrid(mHeaderSize, layout.pageSize);
    mPageSize = layout.pageSize;
    mPageCount = pageCount;
    mInventoryPageCount = layout.inventoryPageCount;
    mInventory.LoadEntries();
    // A page that no entry names is free room: the next page appended takes its place.
    const uint32_t named = mInventoryPageCount + mInventory.GetCount();
    if (named < mPageCount && std::ranges::all_of(mInventory.mEntries, [&](uint32_t entry) {
            return (entry & KRT_InventoryPage::kPageMask) <= named;
        }))
        mPageCount = named;
    undo.Dismiss();
}

void KRT_PageFile::UnloadPages() {
    for (KRT_PhysicalPage* object : mPageObjects)
        object->Release();
    mInventory.Clear();
    mInventoryPageCount = 0;
    mPageCount = 0;
    mHeaderChanged = false;
    mHasSpareTail = false;
    ResetPages();
}

void KRT_PageFile::Reset() {
    KRT_EmbededFile::Reset();
    UnloadPages();
}

void KRT_PageFile::SetCipher(CipherPtr cipher, bool decrypting) {
    KRT_EmbededFile::SetCipher(std::move(cipher), decrypting);
    if (!decrypting)
        return;
    UnloadPages();
    if (IsOpen())
        LoadPages();
}

void KRT_PageFile::StorePendingChanges() {
    WriteChangedHeader();
    mInventory.StoreEntries();
    CutSpareTail();
}

// A page that has left the inventory stays in the file until the inventory and the page that took its place
// are written back: cut off first, it would leave a crash an inventory that names a page past the end.
void KRT_PageFile::CutSpareTail() {
    if (!mHasSpareTail)
        return;
    WriteBackBlocks();
    KRT_EmbededFile::Open();
    const ScopeGuard close([this] { KRT_EmbededFile::Close(); });
    if (IsLoaded())
        SetLength(GetPageOffset(mPageCount + 1));
    mHasSpareTail = false;
    PagesCutOff();
}

void KRT_PageFile::WriteChangedHeader() {
    if (!mHeaderChanged || !IsLoaded())
        return;
    const uint64_t position = GetPosition();
    WriteHeader();
    SetPosition(position);
    mHeaderChanged = false;
}

void KRT_PageFile::Defragment() {
    const KRT_StFileOpen open(*this);
    if (mInventory.GetDisorder() != 0 && !IsVolumeReadOnly())
        KRT_PageOptimiser(*this).Run();
}

void KRT_PageFile::FreePage(uint32_t page) {
    const uint32_t hole = mInventory.GetPhysicalPage(page);
    if (hole != mPageCount)
        MovePage(mPageCount, hole);
    // Now that the hole is filled the entry names another's page, so it goes whatever fails.
    const ScopeGuard removeEntry([&] { mInventory.RemoveEntry(page); });
    RemoveLastPage();
}

// A move cut short leaves a page that a free has emptied still listed, or one page's bytes under two entries,
// and nothing undoes it. So each step that may meet a write, a read included (it may have to make room in the
// cache), is tried twice.
void KRT_PageFile::MovePage(uint32_t from, uint32_t to) {
    std::vector<uint8_t> content(mPageSize);
    TryTwice([&] { ReadFrom(GetPageOffset(from), content.data(), mPageSize); });
    ReleaseObjectsOn(to);
    TryTwice([&] { WriteTo(GetPageOffset(to), content.data(), mPageSize); });
    mPageCount = std::max(mPageCount, to);

    if (const uint32_t page = mInventory.GetLogicalPage(from))
        mInventory.SetPhysicalPage(page, to);
    for (KRT_PhysicalPage* object : mPageObjects) {
        if (object->IsPage(from))
            object->LoadPage(to);
    }
    TryTwice([&] { PageMoved(from, to); });
}

void KRT_PageFile::RemoveLastPage() {
    ReleaseObjectsOn(mPageCount);
    --mPageCount;
    mHasSpareTail = true;
}

void KRT_PageFile::GrowInventory() {
    CheckLength(GetPageOffset(mPageCount + 2));
    MovePage(mInventoryPageCount + 1u, mPageCount + 1);
    ++mInventoryPageCount;
    mHeaderChanged = true;
}

void KRT_PageFile::DropLastInventoryPage() {
    if (mPageCount > mInventoryPageCount)
        MovePage(mPageCount, mInventoryPageCount);
    --mInventoryPageCount;
    mHeaderChanged = true;
    RemoveLastPage();
}

void KRT_PageFile::ReleaseObjectsOn(uint32_t physicalPage) {
    for (KRT_PhysicalPage* object : mPageObjects) {
        if (object->IsPage(physicalPage))
            object->Release();
    }
}

}  // namespace quenlo
