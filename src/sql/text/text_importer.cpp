#include "sql/text/text_importer.h"

#include <algorithm>

#include "core/base/scope_guard.h"
#include "fields/blob/blob_field.h"
#include "tables/table/indexed_table.h"

namespace quenlo {
namespace {

using End = DelimitedReader::End;

/// Entering one key into an index costs about as much as building the index for this many records.
constexpr uint64_t kInsertionCost = 10;

bool TakesValues(const KRT_BaseField* target) {
    return target && !target->IsMethod() && target->GetType() != FieldType::kRecID;
}

/// A number or a date is converted whole: cutting its text would change its value.
std::string_view CutToFit(std::string_view text, const KRT_BaseField& target) {
    return target.HasNumberSlots() ? text : text.substr(0, target.GetMaxTextLength());
}

}  // namespace

KRT_TextImporter::KRT_TextImporter(std::unique_ptr<KRT_File> source, Delimiters delimiters,
                                   std::string_view name, std::vector<KRT_IndexedTable*> levels)
    : KRT_Task(name.empty() ? "Import" : name),
      mSource(std::move(source)),
      mReader(*mSource, delimiters),
      mLevels(std::move(levels)) {
    mSource->Open();
}

bool KRT_TextImporter::Analyse() {
    if (mSource->IsEmpty())
        return true;
    End end = End::kField;
    for (; end == End::kField; ++mColumnCount)
        end = mReader.ReadField(nullptr);
    mEstimatedRecords = mSource->GetLength() / mReader.GetPosition();
    return end == End::kRecord;
}

void KRT_TextImporter::Run() {
    SetState(TaskState::kRunning);
    const ScopeGuard finished([&] { SetState(TaskState::kFinished); });
    if (!HasTargets() || GetTable().IsReadOnly())
        return;

    const bool bulk = IsBulkLoad();
    const ScopeGuard finish([&] { Finish(bulk); });
    if (bulk)
        GetTable().DropNonUniqueIndexes();
    mReader.Rewind();
    while (!mReader.IsAtEnd() && !ShouldStop())
        ImportRecord();
}

bool KRT_TextImporter::HasTargets() const {
    const auto columns = static_cast<size_t>(std::min<uint64_t>(mColumnCount, mTargets.size()));
    return std::any_of(mTargets.begin(), mTargets.begin() + columns,
                       [](const KRT_BaseField* target) { return target != nullptr; });
}

bool KRT_TextImporter::IsBulkLoad() const {
    return mEstimatedRecords * kInsertionCost > GetTable().GetRecordCount();
}

void KRT_TextImporter::ImportRecord() {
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

void KRT_TextImporter::ReadRecord() {
    End end = End::kField;
    for (size_t column = 0; end == End::kField; ++column) {
        KRT_BaseField* target = column < mTargets.size() ? mTargets[column] : nullptr;
        const bool wanted = TakesValues(target);
        end = mReader.ReadField(wanted ? &mFieldText : nullptr);
        if (wanted && !mFieldText.empty())
            target->SetValueFromText(CutToFit(mFieldText, *target));
    }
}

void KRT_TextImporter::DiscardValues() {
    // These fields wrote their data as soon as they were given it.
    for (KRT_BaseField* target : mTargets) {
        if (auto* blob = dynamic_cast<BF_BLOB*>(target))
            blob->DiscardValue();
    }
}

void KRT_TextImporter::Finish(bool bulk) {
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
