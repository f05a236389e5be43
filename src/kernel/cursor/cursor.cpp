#include "kernel/cursor/cursor.h"

#include <utility>

#include "core/io/file_win.h"
#include "core/text/ascii.h"
#include "kernel/database/database.h"
#include "kernel/table/base_object.h"
#include "objects/table/base_object.h"
#include "sql/cursor/cursor.h"

namespace quenlo {

QNK_Cursor::QNK_Cursor(QNK_DataBase& database)
    : mDatabase(&database), mStored(std::make_unique<ENX_Cursor>(database.GetStored())) {
    database.mCursors.Append(this);
}

QNK_Cursor::~QNK_Cursor() {
    Close();
}

ErrorCode QNK_Cursor::Open(std::string_view text) {
    if (!mStored)
        return ErrorCode::kNoError;
    mStored->ParseSQL(text);
    const ErrorCode error = mStored->Execute();
    BuildColumns();
    return error;
}

void QNK_Cursor::BuildColumns() {
    const uint32_t count = mStored->GetColumnCount();
    mColumns.SetCapacity(count);
    // The columns of a table mostly stand side by side, so its kernel table is looked up once for each run.
    const ENX_BaseObject* owner = nullptr;
    QNK_BaseObject* table = nullptr;
    for (uint32_t position = 1; position <= count; ++position) {
        KRT_BaseField& column = *mStored->GetColumn(position);
        const auto* columnOwner = static_cast<const ENX_BaseObject*>(column.GetOwner());
        if (table == nullptr || columnOwner != owner) {
            owner = columnOwner;
            table = mDatabase->FindBaseObjectFor(owner);
            Require(table != nullptr, ErrorCode::kAssertionNull);
        }
        mColumns.Append(table->WrapFieldForCursor(column));
    }
}

void QNK_Cursor::Close() {
    if (mDatabase)
        std::exchange(mDatabase, nullptr)->mCursors.Remove(this);
    // Releasing a column's host object can run host code that deletes this cursor, so nothing of the cursor
    // is touched from then on.
    const std::unique_ptr<ENX_Cursor> stored = std::move(mStored);
    const OwningArray<QNK_Field> columns = std::move(mColumns);
}

bool QNK_Cursor::Reads(const QNK_BaseObject& table) const {
    for (const auto& column : mColumns) {
        if (column->GetBaseObject() == &table)
            return true;
    }
    return mStored && table.GetStored() && mStored->NamesTable(*table.GetStored());
}

std::string_view QNK_Cursor::GetSQL() const {
    return mStored ? mStored->GetSQL() : std::string_view();
}

QNK_Field* QNK_Cursor::FindField(std::string_view name) const {
    for (const auto& column : mColumns) {
        if (EqualsNoCase(column->GetName(), name))
            return column.get();
    }
    return nullptr;
}

uint32_t QNK_Cursor::GetRecordCount() const {
    return mStored ? mStored->GetRecordCount() : 0;
}

void QNK_Cursor::SetRecordCount(uint32_t count) {
    if (mStored)
        mStored->SetRecordCount(count);
}

uint32_t QNK_Cursor::GetCurrentPosition() const {
    return mStored ? mStored->GetPosition() : 0;
}

bool QNK_Cursor::SetCurrentPosition(uint32_t row) {
    return mStored && mStored->SetPosition(row);
}

bool QNK_Cursor::IsReadOnly() const {
    return mStored && mStored->IsReadOnly();
}

bool QNK_Cursor::FirstRecord() {
    return mStored && mStored->FirstRecord();
}

bool QNK_Cursor::LastRecord() {
    return mStored && mStored->LastRecord();
}

bool QNK_Cursor::NextRecord() {
    return mStored && mStored->NextRecord();
}

bool QNK_Cursor::PrevRecord() {
    return mStored && mStored->PrevRecord();
}

bool QNK_Cursor::AddRecord() {
    return mStored && mStored->AddRecord();
}

bool QNK_Cursor::UpdateRecord() {
    return mStored && mStored->UpdateRecord();
}

bool QNK_Cursor::UpdateAllRecords() {
    return mStored && mStored->UpdateAllRecords();
}

bool QNK_Cursor::DeleteRecord() {
    return mStored && mStored->DeleteRecord();
}

bool QNK_Cursor::DeleteAllRecords() {
    return mStored && mStored->DeleteAllRecords();
}

void QNK_Cursor::SetBlank() {
    if (mStored)
        mStored->SetBlank();
}

void QNK_Cursor::DropRecord() {
    if (mStored)
        mStored->DropRecord();
}

void QNK_Cursor::ImportText(std::string_view path, char fieldDelimiter, char recordDelimiter,
                            std::string_view taskName) {
    if (mStored)
        mStored->ImportText(std::make_unique<KRT_FileWin>(path), {fieldDelimiter, recordDelimiter}, taskName);
}

void QNK_Cursor::ExportText(std::string_view path, char fieldDelimiter, char recordDelimiter,
                            std::string_view taskName) {
    if (mStored)
        mStored->ExportText(std::make_unique<KRT_FileWin>(path), {fieldDelimiter, recordDelimiter}, taskName);
}

}  // namespace quenlo
