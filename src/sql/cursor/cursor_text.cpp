// A cursor's import and export of delimited text.

#include <algorithm>

#include "objects/table/base_object.h"
#include "sql/cursor/cursor.h"
#include "sql/select/query.h"
#include "sql/text/text_exporter.h"
#include "sql/text/text_importer.h"

namespace quenlo {

void ENX_Cursor::ImportText(std::unique_ptr<KRT_FileWin> file, Delimiters delimiters,
                            std::string_view taskName) {
    if (!mHasResult || mDatabase.IsReadOnly())
        return;
    std::vector<KRT_IndexedTable*> levels;
    // A result exists only for a query with at least one table, so this pointer is not null.
    for (const auto& level : GetTable(1)->GetChain())
        levels.push_back(level.get());

    KRT_TextImporter importer(std::move(file), delimiters, taskName, std::move(levels));
    importer.Analyse();
    Require(importer.IsValid(), ErrorCode::kSyntax);
    for (const QueryColumn& column : mQuery->columns)
        importer.AddField(column.copy->GetQueryTableIndex() == 0 ? column.source.field : nullptr);
    importer.Run();
    // The rows change only after the import has returned, so an exception from it leaves them
    // alone.
    if (GetTableCount() == 1)
        MergeRows(importer.TakeRecords());
}

void ENX_Cursor::MergeRows(KRT_ArraySet records) {
    if (mRows.Count() > 0) {
        // With rows of records 5 and 2 and an imported 8, the rows become 2, 5, 8; a cursor on
        // record 5 goes from position 1 to 2.
        records = mRows.GetRecordsOf(0).MakeUnion(records);
        records.SetCount(
            static_cast<uint32_t>(std::unique(records.begin(), records.end()) - records.begin()));
    }
    // A current row implies that there were rows, so the records are the ordered union that the
    // binary search needs. This must run while the old rows can still tell the current record.
    if (mPosition != 0) {
        const RecID* current = std::lower_bound(records.begin(), records.end(), mRows.Get(mPosition).front());
        mPosition = static_cast<uint32_t>(current - records.begin()) + 1;
    }
    mRows = RowList(std::move(records));
}

void ENX_Cursor::ExportText(std::unique_ptr<KRT_FileWin> file, Delimiters delimiters,
                            std::string_view taskName) {
    if (!mHasResult)
        return;
    KRT_TextExporter exporter(std::move(file), delimiters, taskName, mRows.Count());
    // The lambda holds a reference into the query's column list, which must stay unchanged until
    // the export has run.
    for (const QueryColumn& column : mQuery->columns)
        exporter.AddField(*column.source.field,
                          [this, &column](uint32_t row) { return RecordOf(column, row); });
    exporter.Run();
    // Without rows this asks for row 0 and changes nothing.
    if (GetTableCount() > 1)
        LastRecord();
}

}  // namespace quenlo
