#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error_code.h"
#include "objects/database/database.h"
#include "sql/cursor/row_list.h"
#include "sql/text/delimiters.h"

namespace quenlo {

class ENX_BaseObject;
class KRT_BaseField;
class KRT_FileWin;
struct Query;
struct QueryColumn;

/// The result of one SELECT: rows of record numbers, and one field for each column that shows the current row
/// and takes its edits. Rows, columns and tables count from 1; row 0 means none.
///
/// A faulty statement and a refused edit are reported in the error code. Every other failure is thrown, and
/// what was done before it stays done. A cursor whose statement failed has no rows and changes nothing. The
/// cursor must be deleted before a table that it names is dropped or changes its fields.
class ENX_Cursor final : private DataBaseCursor {
public:
    explicit ENX_Cursor(ENX_DataBase& database);
    ENX_Cursor(const ENX_Cursor&) = delete;
    ENX_Cursor& operator=(const ENX_Cursor&) = delete;
    ~ENX_Cursor();

    /// Reads the statement and makes the columns; those made before a fault stay. Returns the error code.
    ErrorCode ParseSQL(std::string_view text);

    /// Finds the rows and goes to the first, unless the error code is set. Returns the error code.
    ErrorCode Execute();

    ENX_DataBase& GetDataBase() const { return mDatabase; }

    /// The statement, with blanks for its line breaks.
    const std::string& GetSQL() const;

    /// The last fault; a later success does not clear it.
    ErrorCode GetError() const { return mError; }

    /// Whether edits are refused, with `kCantBeUpdated`, because a record may stand in several rows of a
    /// result that shows several tables.
    bool IsReadOnly() const { return mReadOnly; }

    /// The entries of the FROM list that have a column, in the order of their first one; an alias gives its
    /// table.
    uint32_t GetTableCount() const;
    ENX_BaseObject* GetTable(uint32_t position) const;

    /// Whether `table` is in the FROM list, with or without a column.
    bool NamesTable(const ENX_BaseObject& table) const;

    /// A column is the cursor's own copy of a table's field. Both getters give null for no such position.
    uint32_t GetColumnCount() const;
    KRT_BaseField* GetColumn(uint32_t position) const;
    KRT_BaseField* GetTableField(uint32_t position) const;

    uint32_t GetRecordCount() const { return mRows.Count(); }
    uint32_t GetPosition() const { return mPosition; }

    /// Each loads the row that it reaches. Without such a row it returns false and changes nothing. When the
    /// row cannot be read, the failure is thrown and the row stays current, its columns NULL.
    bool FirstRecord() { return MoveTo(1); }
    bool LastRecord() { return MoveTo(mRows.Count()); }
    bool NextRecord() { return MoveTo(mPosition + 1); }
    bool PrevRecord() { return MoveTo(mPosition - 1); }

    /// Without such a row it returns false, and leaves no row current and the columns blank.
    bool SetPosition(uint32_t row);

    /// Keeps only the first `count` rows. No table changes.
    void SetRecordCount(uint32_t count);

    /// Removes the current row from the result. No table changes.
    void DropRecord();

    /// Makes every column NULL and changed.
    void SetBlank();

    /// Adds a record with the columns' values to each table, without linking them, as a new last and current
    /// row. After a refusal with 344 the columns keep their values, but for new BLOB values, which are
    /// released.
    bool AddRecord();

    /// Writes the changed columns into the current row's records. When one is gone, nothing is written, the
    /// new BLOB values of the columns are released and `kRecordNotFound` is thrown.
    bool UpdateRecord();

    /// Deletes the current row's records, and the row; the next one becomes current. False when a record is
    /// gone, and at the first table that refuses.
    bool DeleteRecord();

    /// Empties the result, and deletes its records when it shows one table only.
    bool DeleteAllRecords();

    /// Writes the value of each changed column, unless it is unique, into every row, and flushes the
    /// database. A duplicate in a unique method field gives 344, with nothing written. When no row's record
    /// is left, it does as `UpdateRecord` does for a gone one.
    bool UpdateAllRecords();

    /// Adds the records of a file of delimited text to the table of the first column; the columns of other
    /// tables are skipped. In a result of one table they become rows, and the position follows its record. A
    /// source that is not valid gives `kSyntax`. After a failure the rows are as they were.
    void ImportText(std::unique_ptr<KRT_FileWin> file, Delimiters delimiters, std::string_view taskName);

    /// Replaces `file` by the rows' stored values. A result of several tables ends on its last row.
    void ExportText(std::unique_ptr<KRT_FileWin> file, Delimiters delimiters, std::string_view taskName);

private:
    void ReleaseTables() override;
    void Reset();

    /// Whether the tables may be changed through this cursor; sets the error code when it is read-only.
    bool MayEdit();

    bool MoveTo(uint32_t row);
    void PrefetchAhead() const;
    void LoadRow();
    static void ShowNoValue(KRT_BaseField& column);
    /// After a failed read: every column NULL and unchanged, until a move succeeds.
    void ShowNoValues();

    /// Adds records of the one table as rows: in their own order to an empty result, else all by number.
    void MergeRows(KRT_ArraySet records);

    /// The record whose stored value a column shows in `row`; 0 when it is gone. That of an inherited field
    /// lies in an ancestor's table, and is 0 too when the row's record has lost the part there.
    RecID RecordOf(const QueryColumn& column, uint32_t row) const;
    /// 523 when a row's record has lost the part that holds the value of a changed column: `UpdateAllRecords`
    /// asks it first, so that it then writes nothing.
    void RequireWholeRows() const;

    /// Hands the values of the stored columns, or only of the changed ones, to their tables' fields.
    void PassValues(bool changedOnly);

    /// Once the values are stored: the columns stand, unchanged, on the records of the current row.
    void AcceptValues();

    /// Makes each table stand on its record of the current row; none moves when a record is gone.
    bool SeekTables();
    /// Releases the columns' new BLOB values and throws `kRecordNotFound`.
    [[noreturn]] void RefuseLostRecord();
    /// Releases the new values of the BLOB columns, which a refused edit leaves to no record.
    void DiscardChangedBlobs();

    ENX_DataBase& mDatabase;
    bool mIsListed = true;  ///< False once the database has closed, after which it may be gone.
    ErrorCode mError = ErrorCode::kNoError;
    std::unique_ptr<Query> mQuery;
    bool mHasResult = false;
    bool mReadOnly = false;
    RowList mRows;
    uint32_t mPosition = 0;
};

}  // namespace quenlo
