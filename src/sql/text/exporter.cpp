/*
 * Rows are exported one by one, each column's value being read through its own field copy, turned
 * into text and passed to the subclass's `AppendValue`. Failures of reading are held back in
 * `mFirstReadFailure`, while those of writing leave `Run` directly.
 */
#include "sql/text/exporter.h"

#include "core/base/scope_guard.h"
#include "fields/base/base_field.h"

namespace quenlo {
namespace {

/// The longest text of any field but a Text.
constexpr size_t kMaxShortText = UINT16_MAX;

}  // namespace

KRT_Exporter::KRT_Exporter(std::unique_ptr<KRT_FileWin> target, std::string_view name, uint32_t rowCount)
    : KRT_Task(name.empty() ? "Export" : name),
      mTarget(std::move(target)),
      mRowCount(rowCount),
      mShortText(kMaxShortText + 1, '\0') {}

KRT_Exporter::~KRT_Exporter() = default;

void KRT_Exporter::AddField(const KRT_BaseField& field, RecordOfRow recordOfRow) {
    mColumns.push_back({field.MakeCopy(), std::move(recordOfRow)});
}

void KRT_Exporter::Run() {
    SetState(TaskState::kRunning);
    // The guard sets the state also when an exception leaves this method.
    const ScopeGuard finished([&] { SetState(TaskState::kFinished); });
    for (; mRowsDone < mRowCount && !ShouldStop(); ++mRowsDone)
        WriteRecord(mRowsDone + 1);
    // The file is finished before the held failure is thrown, or it would stay incomplete.
    mTarget.Finish();
    mFirstReadFailure.Rethrow();
}

void KRT_Exporter::WriteRecord(uint32_t row) {
    for (Column& column : mColumns) {
        const std::string_view text =
            mFirstReadFailure.Run([&] { return FieldToText(column, row); }).value_or(std::string_view());
        AppendValue(mTarget.GetBuffer(), text, &column == &mColumns.back());
        mTarget.WriteIfFull();
    }
}

// The result points into `mShortText` or `mLongText`, so it has to be used before the next call.
std::string_view KRT_Exporter::FieldToText(Column& column, uint32_t row) {
    KRT_BaseField& field = *column.field;
    const RecID record = column.recordOfRow(row);
    if (record == 0)
        return {};
    field.RequireUnlocked();
    field.ReadRecord(record);
    if (field.GetType() != FieldType::kText)
        return {mShortText.data(), field.GetValueAsText(mShortText)};
    mLongText = field.GetValueAsString().value_or("");
    return mLongText;
}

}  // namespace quenlo
