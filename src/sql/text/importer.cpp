#include "sql/text/importer.h"

#include <algorithm>

#include "core/base/scope_guard.h"
#include "tables/table/indexed_table.h"

namespace quenlo {
namespace {

/// Entering one key into an index costs about as much as building the index for this many records.
constexpr uint64_t kInsertionCost = 10;

}  // namespace

KRT_BaseField* KRT_Importer::GetTarget(size_t column) const {
    KRT_BaseField* const target = column < mTargets.size() ? mTargets[column] : nullptr;
    return target && !target->IsMethod() && target->GetType() != FieldType::kRecID ? target : nullptr;
}

void KRT_Importer::Run() {
    SetState(TaskState::kRunning);
    const ScopeGuard finished([&] { SetState(TaskState::kFinished); });
    if (!HasTargets() || GetTable().IsReadOnly())
        return;

    const bool bulk = IsBulkLoad();
    const ScopeGuard finish([&] { Finish(bulk); });
    if (bulk)
        GetTable().DropNonUniqueIndexes();
    while (!IsAtEnd() && !ShouldStop())
        ImportRecord();
}

bool KRT_Importer::HasTargets() const {
    const auto columns = static_cast<size_t>(std::min<uint64_t>(mShape.columnCount, mTargets.size()));
    return std::any_of(mTargets.begin(), mTargets.begin() + columns,
                       [](const KRT_BaseField* target) { return target != nullptr; });
}

bool KRT_Importer::IsBulkLoad() const {
    return mShape.estimatedRecords * kInsertionCost > GetTable().GetRecordCount();
}

void KRT_Importer::ImportRecord() {
    for (KRT_IndexedTable* level : mLevels)
        level->SetBlank();
    ScopeGuard notAdded([&] { DiscardValues(); });
    ReadRecord();
    try {
        const RecID record = GetTable().AddRecord(true);
        notAdded.Dismiss();
        mRecords.Append(record);
    } catch (const xKRT_Exception& failure) {
        if (failure.GetCode() != ErrorCode::kFieldIsUnique)
            throw;
    }
}

void KRT_Importer::DiscardValues() {
    // The BLOB fields wrote their data as soon as they were given it.
    for (KRT_IndexedTable* level : mLevels)
        level->DiscardBlobValues();
}

void KRT_Importer::Finish(bool bulk) {
    KRT_IndexedTable& table = GetTable();
    if (bulk)
        table.MakeIndexes();
    // The fields may hold a line that was skipped, or a part of one.
    for (KRT_IndexedTable* level : mLevels)
        level->SetBlank();
    table.GoTo(table.GetCurrentRecord());
    if (bulk)
        table.BuildMissingIndexes();
    for (KRT_IndexedTable* level : mLevels)
        level->Flush();
}

}  // namespace quenlo
