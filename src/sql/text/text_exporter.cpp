/*
 * Writes rows as delimited text. Each column maps the row to a record, reads its field there and
 * appends the text to the target's buffer, followed by a delimiter. A failed read does not end the
 * export: the first failure is kept and thrown once the output is finished.
 */
#include "sql/text/text_exporter.h"

#include "core/base/scope_guard.h"
#include "core/text/text_helpers.h"
#include "fields/base/base_field.h"

namespace quenlo {
namespace {

/// The longest text of any field but a Text.
constexpr size_t kMaxShortText = UINT16_MAX;

}  // namespace

KRT_TextExporter::KRT_TextExporter(std::unique_ptr<KRT_FileWin> target, Delimiters delimiters,
                                   std::string_view name, uint32_t rowCount)
    : KRT_Task(name.empty() ? "Export" : name),
      mTarget(std::move(target)),
      mDelimiters(delimiters),
      mRowCount(rowCount),
      mShortText(kMaxShortText + 1, '\0') {}

KRT_TextExporter::~KRT_TextExporter() = default;

void KRT_TextExporter::AddField(const KRT_BaseField& field, RecordOfRow recordOfRow) {
    mColumns.push_back({field.MakeCopy(), std::move(recordOfRow)});
}

void KRT_TextExporter::Run() {
    SetState(TaskState::kRunning);
    const ScopeGuard finished([&] { SetState(TaskState::kFinished); });
    for (uint32_t done = 0; done < mRowCount && !ShouldStop(); ++done)
        WriteRecord(done + 1);
    // Comes before the rethrow, so that the rows that could be read still reach the file.
    mTarget.Finish();
    mFirstReadFailure.Rethrow();
}

void KRT_TextExporter::WriteRecord(uint32_t row) {
    std::string& pending = mTarget.GetBuffer();
    for (Column& column : mColumns) {
        // Stays empty when the read fails; the delimiter still follows, so the record keeps its
        // number of columns.
        std::string_view text;
        mFirstReadFailure.Run([&] { text = FieldToText(column, row); });
        if (mDelimiters.IsQuoted())
            AppendQuoted(pending, text, Delimiters::kQuote);
        else
            pending += text;
        pending += &column == &mColumns.back() ? mDelimiters.record : mDelimiters.field;
        mTarget.WriteIfFull();
    }
}

std::string_view KRT_TextExporter::FieldToText(Column& column, uint32_t row) {
    KRT_BaseField& field = *column.field;
    const RecID record = column.recordOfRow(row);
    // Record 0 gives an empty text, and the field is not read.
    if (record == 0)
        return {};
    field.RequireUnlocked();
    field.ReadRecord(record);
    if (field.GetType() != FieldType::kText)
        return {mShortText.data(), field.GetValueAsText(mShortText)};
    // Held in a member because the returned view points into it. The next Text value overwrites
    // it, so the caller must append the view before that.
    mLongText = field.GetValueAsString().value_or("");
    return mLongText;
}

}  // namespace quenlo
