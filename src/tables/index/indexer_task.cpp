#include "tables/index/indexer_task.h"

#include "core/base/scope_guard.h"
#include "fields/base/base_field.h"
#include "tables/index/field_sorter.h"
#include "tables/index/logical_page.h"
#include "tables/index/secondary_index.h"

namespace quenlo {

void KRT_IndexerTask::Run() {
    const MutexLock lock(mIndex.mIndexMutex);
    SetState(TaskState::kRunning);
    const ScopeGuard finish([&] { SetState(TaskState::kFinished); });
    if (mIndex.Exists())
        return;

    ScopeGuard discard([&] { mIndex.Delete(); });
    mIndex.Create();
    Require(mIndex.Load(), ErrorCode::kFailToBuildIndex);
    Fill();
    mIndex.WriteBack();
    mIndex.GetVolume().WriteBack();
    discard.Dismiss();
}

void KRT_IndexerTask::Fill() {
    const KRT_SecondaryIndex::Access access(mIndex);
    KRT_LogicalPage& pages = access.Pages();
    const FieldTable& table = *mIndex.mField.GetTable();
    const uint32_t recordCount = table.GetRecordCount();

    const auto sorter = pages.GetFormat().GetWidth() != 0
                            ? std::make_unique<KRT_FieldSorter>(pages, recordCount)
                            : std::make_unique<KRT_FieldSorterStr>(pages, recordCount);
    mIndex.mField.PushKeys(table.GetExistingRecords(), *sorter);
    sorter->Flush();

    // Only now does the index count as consistent, so one that a crash cuts short is built again.
    mIndex.mEntryCount = recordCount;
    mIndex.MarkHeaderChanged();
}

}  // namespace quenlo
