#include "sql/text/text_exporter.h"

#include <algorithm>

#include "core/base/scope_guard.h"
#include "fields/base/base_field.h"

namespace quenlo {
namespace {

/// The file is written past the cache, which the columns have more use for, in pieces of about this size.
constexpr size_t kPieceSize = 64 * 1024;

/// The longest text of any field but a Text.
constexpr size_t kMaxShortText = UINT16_MAX;

}  // namespace

KRT_TextExporter::KRT_TextExporter(std::unique_ptr<KRT_FileWin> target, Delimiters delimiters,
                                   std::string_view name, uint32_t rowCount)
    : KRT_Task(name.empty() ? "Export" : name),
      mTarget(std::move(target)),
      mDelimiters(delimiters),
      mRowCount(rowCount),
      mShortText(kMaxShortText + 1, '\0') {
    mTarget->Create();
}

KRT_TextExporter::~KRT_TextExporter() = default;

void KRT_TextExporter::AddField(const KRT_BaseField& field, RecordOfRow recordOfRow) {
    mColumns.push_back({field.MakeCopy(), std::move(recordOfRow)});
}

void KRT_TextExporter::Run() {
    SetState(TaskState::kRunning);
    const ScopeGuard finished([&] { SetState(TaskState::kFinished); });
    const KRT_StFileOpen open(*mTarget);
    for (uint32_t done = 0; done < mRowCount && !ShouldStop(); ++done)
        WriteRecord(done + 1);
    WritePending();
    mTarget->Flush();
    if (mFirstReadFailure)
        std::rethrow_exception(mFirstReadFailure);
}

void KRT_TextExporter::WriteRecord(uint32_t row) {
    for (Column& column : mColumns) {
        const std::string_view text = FieldToText(column, row);
        if (mDelimiters.IsQuoted())
            AppendQuoted(text);
        else
            mPending += text;
        mPending += &column == &mColumns.back() ? mDelimiters.record : mDelimiters.field;
        if (mPending.size() >= kPieceSize)
            WritePending();
    }
}

std::string_view KRT_TextExporter::FieldToText(Column& column, uint32_t row) {
    KRT_BaseField& field = *column.field;
    try {
        field.ReadRecord(column.recordOfRow(row));
        if (field.GetType() != FieldType::kText)
            return {mShortText.data(), field.GetValueAsText(mShortText)};
        mLongText = field.GetValueAsString().value_or("");
        return mLongText;
    } catch (const std::exception&) {
        if (!mFirstReadFailure)
            mFirstReadFailure = std::current_exception();
        return {};
    }
}

void KRT_TextExporter::AppendQuoted(std::string_view text) {
    constexpr char kQuote = Delimiters::kQuote;
    mPending += kQuote;
    for (size_t quote = text.find(kQuote); quote != std::string_view::npos; quote = text.find(kQuote)) {
        mPending += text.substr(0, quote + 1);
        mPending += kQuote;
        text.remove_prefix(quote + 1);
    }
    mPending += text;
    mPending += kQuote;
}

void KRT_TextExporter::WritePending() {
    for (std::string_view rest = mPending; !rest.empty();) {
        const auto length = static_cast<uint32_t>(std::min<size_t>(rest.size(), INT32_MAX));
        mTarget->WriteAt(rest.data(), mWritten, length);
        mWritten += length;
        rest.remove_prefix(length);
    }
    mPending.clear();
}

}  // namespace quenlo
