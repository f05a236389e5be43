#include "core/pages/page_optimiser.h"

#include "core/base/scope_guard.h"
#include "core/pages/page_file.h"

namespace quenlo {

KRT_PageOptimiser::KRT_PageOptimiser(KRT_PageFile& file)
    : KRT_Task("Page defragmentation"),
      mFile(file),
      mCopy(file.GetVolume(), file.GetOwnerID(),
            MakeKindWord(FileKind::kTemporaryCopy, file.GetSubNumber())) {}

void KRT_PageOptimiser::Run() {
    SetState(TaskState::kRunning);
    mFile.WriteBack();
    {
        // Once installed, the copy's identity names no file, and there is nothing to delete.
        const ScopeGuard dropCopy([this] { mCopy.Delete(); });
        MakeCopy();
        CopyRange(0, mFile.GetHeaderSize());
        CopyInventory();
        CopyLogicalPages();
        mCopy.WriteBack();
        if (!ShouldStop())
            InstallCopy();
    }
    if (VolumeOwner* database = mFile.GetVolume().GetOwner())
        database->Flush();
    SetState(TaskState::kFinished);
}

void KRT_PageOptimiser::MakeCopy() {
    mCopy.Delete();
    mCopy.SetCiphers(mFile.GetCiphers());
    mCopy.Create();
    mCopy.Open();
}

void KRT_PageOptimiser::CopyRange(uint64_t offset, uint32_t length) {
    mBuffer.resize(length);
    mFile.ReadFrom(offset, mBuffer.data(), length);
    mCopy.Write(mBuffer.data(), length);
}

void KRT_PageOptimiser::CopyInventory() {
    const KRT_InventoryPage& inventory = mFile.GetInventory();
    for (uint32_t page = 1; page <= inventory.GetCount(); ++page) {
        const uint32_t runBits = inventory.ReadEntry(page) & ~KRT_InventoryPage::kPageMask;
        mCopy.WriteNumber(mFile.GetHeaderSize() + uint64_t{page - 1} * sizeof(uint32_t),
                          runBits | (mFile.GetInventoryPageCount() + page));
    }
    mCopy.SetPosition(mFile.GetPageOffset(mFile.GetInventoryPageCount() + 1u));
}

void KRT_PageOptimiser::CopyLogicalPages() {
    for (uint32_t page = 1; page <= mFile.GetLogicalPageCount(); ++page) {
        mOldPages.push_back(mFile.GetInventory().GetPhysicalPage(page));
        CopyRange(mFile.GetPageOffset(mOldPages.back()), mFile.GetPageSize());
    }
}

void KRT_PageOptimiser::InstallCopy() {
    const ScopeGuard reopen([this, openCount = mFile.GetOpenCount()] {
        mFile.KRT_EmbededFile::Open();
        mFile.mOpenCount = openCount;
        mFile.LoadPages();
        mFile.PagesRenumbered(mOldPages);
    });
    mFile.ReplaceWith(mCopy);
}

}  // namespace quenlo
