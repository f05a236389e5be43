#include "tables/index/indexer_task.h"

#include <algorithm>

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

    // The scan's sets count against the budget too: they grow with the table, as the entries do.
    const uint32_t budget = KRT_FieldSorter::GetBudget();
    const uint64_t scan = KRT_BaseField::GetPushKeysMemory(recordCount);
    const uint32_t sorterBudget = budget - static_cast<uint32_t>(std::min<uint64_t>(scan, budget / 2));

    const KRT_BitSet existing = table.GetExistingRecords();
    const auto sorter = pages.GetFormat().GetWidth() != 0
                            ? std::make_unique<KRT_FieldSorter>(pages, recordCount, sorterBudget)
                            : std::make_unique<KRT_FieldSorterStr>(pages, recordCount, sorterBudget);
    mIndex.mField.PushKeys(existing, *sorter);
    sorter->Flush();
    if (mIndex.IsUnique())
        mIndex.RequireDistinctCutValues(pages);

    // Only now does the index count as consistent, so one that a crash cuts short is built again.
    mIndex.mEntryCount = recordCount;
    mIndex.MarkHeaderChanged();
}

}  // namespace quenlo
