#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/base/array.h"
#include "core/base/error_code.h"

namespace quenlo {

class ENX_Cursor;
class QNK_BaseObject;
class QNK_DataBase;
class QNK_Field;

/// The result of one SELECT, with a kernel field for each column that shows the current row and takes its
/// edits. Rows and columns count from 1. See `ENX_Cursor` for the moves and the edits.
///
/// The cursor belongs to whoever made it and may outlive its database. The database *closes* it when the
/// files close and before a table that it reads is dropped or has its fields replaced; a closed cursor has no
/// columns, does nothing and answers 0, false, null or empty.
class QNK_Cursor {
public:
    explicit QNK_Cursor(QNK_DataBase& database);
    QNK_Cursor(const QNK_Cursor&) = delete;
    QNK_Cursor& operator=(const QNK_Cursor&) = delete;
    ~QNK_Cursor();

    /// Runs the statement, once, and goes to the first row. A fault in it is returned, not thrown.
    ErrorCode Open(std::string_view text);
    void Close();

    /// Both are null once the cursor is closed.
    QNK_DataBase* GetDataBase() const { return mDatabase; }
    ENX_Cursor* GetStored() const { return mStored.get(); }

    /// Whether the statement names `table` or shows one of its fields.
    bool Reads(const QNK_BaseObject& table) const;

    std::string_view GetSQL() const;
    bool IsReadOnly() const;

    uint16_t GetFieldCount() const { return static_cast<uint16_t>(mColumns.Count()); }
    /// The column at `position`, and the first of that name whatever its case; null when there is none.
    QNK_Field* GetField(uint16_t position) const { return mColumns.Get(position); }
    QNK_Field* FindField(std::string_view name) const;

    uint32_t GetRecordCount() const;
    void SetRecordCount(uint32_t count);
    uint32_t GetCurrentPosition() const;
    bool SetCurrentPosition(uint32_t row);
    bool FirstRecord();
    bool LastRecord();
    bool NextRecord();
    bool PrevRecord();

    void SetBlank();
    bool AddRecord();
    bool UpdateRecord();
    bool UpdateAllRecords();
    bool DeleteRecord();
    bool DeleteAllRecords();
    void DropRecord();

    /// Adds the records of a file of delimited text to the columns' tables and to the result.
    void ImportText(std::string_view path, char fieldDelimiter, char recordDelimiter,
                    std::string_view taskName);
    /// Replaces the file at `path` by the rows as delimited text.
    void ExportText(std::string_view path, char fieldDelimiter, char recordDelimiter,
                    std::string_view taskName);

private:
    void BuildColumns();

    QNK_DataBase* mDatabase;
    std::unique_ptr<ENX_Cursor> mStored;
    OwningArray<QNK_Field> mColumns;
};

}  // namespace quenlo
