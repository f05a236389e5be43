#include "sql/cursor/cursor.h"

#include <algorithm>
#include <atomic>

#include "core/base/scope_guard.h"
#include "fields/base/type_names.h"
#include "fields/blob/blob_field.h"
#include "objects/table/base_object.h"
#include "sql/cursor/join_set.h"
#include "sql/cursor/row_order.h"
#include "sql/select/parser.h"
#include "tables/search/apply_formula.h"

namespace quenlo {
namespace {

/// A row of several tables can be edited only when all links are one-to-one, and no table would have to stand
/// on two records at once.
bool IsReadOnlyQuery(const Query& query) {
    if (query.tables.size() == 1)
        return false;
    std::vector<const ENX_BaseObject*> tables;
    for (const uint32_t item : query.tables) {
        if (std::find(tables.begin(), tables.end(), &query.TableOf(item)) != tables.end())
            return true;
        tables.push_back(&query.TableOf(item));
    }
    return std::any_of(query.links.begin(), query.links.end(),
                       [](const SQL_LInfo& entry) { return entry.link->HasManyBranch(); });
}

/// Holds at most one emptied query: a program opens one cursor after another, and the lists of the last one's
/// query keep their room for the next, which then allocates none of them anew.
class SpareQuery {
public:
    SpareQuery() = default;
    SpareQuery(const SpareQuery&) = delete;
    SpareQuery& operator=(const SpareQuery&) = delete;
    ~SpareQuery() { const std::unique_ptr<Query> last(mSpare.exchange(nullptr)); }

    /// The spare query, or a new one.
    std::unique_ptr<Query> Take() {
        std::unique_ptr<Query> spare(mSpare.exchange(nullptr));
        return spare ? std::move(spare) : std::make_unique<Query>();
    }

    /// Empties `query` and keeps it in place of the spare one, which is deleted.
    void Give(std::unique_ptr<Query> query) {
        query->Clear();
        query->text.clear();
        const std::unique_ptr<Query> replaced(mSpare.exchange(query.release()));
    }

private:
    std::atomic<Query*> mSpare = nullptr;
};

SpareQuery gSpareQuery;

}  // namespace

ENX_Cursor::ENX_Cursor(ENX_DataBase& database) : mDatabase(database), mQuery(gSpareQuery.Take()) {
    mDatabase.AddCursor(*this);
}

ENX_Cursor::~ENX_Cursor() {
    if (mIsListed)
        mDatabase.RemoveCursor(*this);
    gSpareQuery.Give(std::move(mQuery));
}

void ENX_Cursor::ReleaseTables() {
    mIsListed = false;
    Reset();
}

void ENX_Cursor::Reset() {
    mQuery->Clear();
    mHasResult = mReadOnly = false;
    mRows = RowList();
    mPosition = 0;
}

ErrorCode ENX_Cursor::ParseSQL(std::string_view text) {
    Require(mIsListed, ErrorCode::kDatabaseIsNotOpened);
    Reset();
    ENX_Parser parser(mDatabase, text, *mQuery);
    mError = parser.Parse();
    return mError;
}

ErrorCode ENX_Cursor::Execute() {
    if (mError != ErrorCode::kNoError || mQuery->tables.empty())
        return mError;

    KRT_ArraySet rows = ENX_JoinSet(*mQuery).Run();
    SortRows(*mQuery, rows);
    mRows = RowList(std::move(rows), GetTableCount());
    mHasResult = true;
    mReadOnly = IsReadOnlyQuery(*mQuery);
    SetPosition(1);
    return mError;
}

const std::string& ENX_Cursor::GetSQL() const {
    return mQuery->text;
}

uint32_t ENX_Cursor::GetTableCount() const {
    return static_cast<uint32_t>(mQuery->tables.size());
}

ENX_BaseObject* ENX_Cursor::GetTable(uint32_t position) const {
    return position >= 1 && position <= GetTableCount() ? &mQuery->TableOf(mQuery->tables[position - 1])
                                                        : nullptr;
}

bool ENX_Cursor::NamesTable(const ENX_BaseObject& table) const {
    return std::any_of(mQuery->from.begin(), mQuery->from.end(),
                       [&](const ENX_Psevdonim& item) { return item.table == &table; });
}

uint32_t ENX_Cursor::GetColumnCount() const {
    return static_cast<uint32_t>(mQuery->columns.size());
}

KRT_BaseField* ENX_Cursor::GetColumn(uint32_t position) const {
    return position >= 1 && position <= GetColumnCount() ? mQuery->columns[position - 1].copy.get() : nullptr;
}

KRT_BaseField* ENX_Cursor::GetTableField(uint32_t position) const {
    return GetColumn(position) != nullptr ? mQuery->columns[position - 1].source.field : nullptr;
}

bool ENX_Cursor::SetPosition(uint32_t row) {
    if (MoveTo(row))
        return true;
    mPosition = 0;
    SetBlank();
    return false;
}

void ENX_Cursor::SetRecordCount(uint32_t count) {
    if (count >= mRows.Count())
        return;
    mRows.Truncate(count);
    if (mPosition > count)
        SetPosition(count);
}

void ENX_Cursor::DropRecord() {
    if (mPosition == 0)
        return;
    mRows.Remove(mPosition);
    SetPosition(std::min(mPosition, mRows.Count()));
}

void ENX_Cursor::SetBlank() {
    for (const QueryColumn& column : mQuery->columns) {
        if (column.copy->IsMethod())
            column.copy->SetRecord(0);  // Or it would go on computing the row that it has left.
        column.copy->SetNull();
    }
}

bool ENX_Cursor::AddRecord() {
    if (!MayEdit())
        return false;
    for (const uint32_t item : mQuery->tables)
        mQuery->TableOf(item).ClearRecordBuffer();
    PassValues(false);

    std::vector<RecID> records;
    for (const uint32_t item : mQuery->tables)
        records.push_back(mQuery->TableOf(item).AddRecord());
    mRows.Append(records);
    mPosition = mRows.Count();
    AcceptValues();
    return true;
}

bool ENX_Cursor::UpdateRecord() {
    if (!MayEdit() || mPosition == 0)
        return false;
    if (!SeekTables())
        RefuseLostRecord();
    PassValues(true);
    for (const uint32_t item : mQuery->tables)
        mQuery->TableOf(item).UpdateRecord();
    AcceptValues();
    return true;
}

bool ENX_Cursor::DeleteRecord() {
    if (!MayEdit() || !SeekTables())
        return false;
    for (uint32_t position = 1; position <= GetTableCount(); ++position) {
        // The cascade of an earlier table may have moved this one, or taken its record.
        ENX_BaseObject& table = *GetTable(position);
        const bool exists = position == 1 || table.GetRecordTable().GoTo(mRows.Get(mPosition)[position - 1]);
        if (exists && !table.DeleteRecord())
            return false;
    }
    DropRecord();
    return true;
}

bool ENX_Cursor::DeleteAllRecords() {
    if (!MayEdit())
        return false;
    if (GetTableCount() == 1)
        GetTable(1)->DeleteRecords(mRows.GetRecordsOf(0));
    mRows.Truncate(0);
    SetPosition(0);
    return true;
}

bool ENX_Cursor::UpdateAllRecords() {
    if (!MayEdit() || mPosition == 0)
        return false;
    RequireWholeRows();
    std::vector<std::unique_ptr<KRT_ApplyFormula>> tasks;
    bool hasChanges = false;
    for (const QueryColumn& column : mQuery->columns) {
        const KRT_BaseField& value = *column.copy;
        if (!value.IsChanged() || !value.IsStored() || value.HasFlag(FieldFlag::kUnique))
            continue;
        hasChanges = true;
        KRT_BitSet records = value.GetTable()->MakeEmptySet();
        for (uint32_t row = 1; row <= mRows.Count(); ++row) {
            if (const RecID record = RecordOf(column, row))
                records.Add(record);
        }
        if (!records.IsEmpty())
            tasks.push_back(std::make_unique<KRT_ApplyFormula>(
                *column.source.field, std::make_unique<KRT_ReplaceFormula>(value), records, "Replacing..."));
    }
    if (hasChanges && tasks.empty())
        RefuseLostRecord();
    KRT_ApplyFormula::RunTogether(tasks);
    mDatabase.Flush();
    return true;
}

bool ENX_Cursor::MayEdit() {
    if (mReadOnly) {
        mError = ErrorCode::kCantBeUpdated;
        DiscardChangedBlobs();
    }
    return mHasResult && !mReadOnly && !mDatabase.IsReadOnly();
}

bool ENX_Cursor::MoveTo(uint32_t row) {
    if (row == 0 || row > mRows.Count())
        return false;
    mPosition = row;
    PrefetchAhead();
    // A row that cannot be read shows no value, rather than what the columns held of the row before.
    ScopeGuard blankUnread([&] { ShowNoValues(); });
    LoadRow();
    blankUnread.Dismiss();
    return true;
}

// The rows of a sort or a join jump about in their tables, and each would wait for memory in its turn. Even
// finding a value's address is such a wait, so a whole batch is asked for at once, which lets them overlap.
void ENX_Cursor::PrefetchAhead() const {
    constexpr uint32_t kBatch = 16;
    if (mPosition % kBatch != 0 || mRows.Count() - mPosition < 2 * kBatch)
        return;
    const uint32_t first = mPosition + kBatch;
    const std::span<const RecID> ahead = mRows.Get(first);
    if (ahead.size() == 1 && ahead[0] - mRows.Get(mPosition)[0] <= 2 * kBatch)
        return;  // The processor sees a scan coming by itself.
    for (const QueryColumn& column : mQuery->columns) {
        for (uint32_t row = first; row < first + kBatch; ++row)
            column.copy->Prefetch(mRows.Get(row)[column.copy->GetQueryTableIndex()]);
    }
}

void ENX_Cursor::LoadRow() {
    for (const QueryColumn& column : mQuery->columns) {
        KRT_BaseField& field = *column.copy;
        if (const RecID record = RecordOf(column, mPosition))
            field.ReadRecord(record);
        else
            ShowNoValue(field);
    }
}

// Not an edit: `UpdateAllRecords` must not spread this NULL over the other rows.
void ENX_Cursor::ShowNoValue(KRT_BaseField& column) {
    column.SetRecord(0);
    column.SetNull();
    column.SetChanged(false);
}

void ENX_Cursor::ShowNoValues() {
    for (const QueryColumn& column : mQuery->columns)
        ShowNoValue(*column.copy);
}

RecID ENX_Cursor::RecordOf(const QueryColumn& column, uint32_t row) const {
    const RecID record = mRows.Get(row)[column.copy->GetQueryTableIndex()];
    const ENX_BaseObject& table = mQuery->TableOf(column.source.item);
    if (!table.GetRecordTable().RecordExists(record))
        return 0;
    return table.GetParent() ? table.MapRecordUpChain(record, *column.source.field) : record;
}

// Emptying a parent leaves its children's records without the parts above, where the new value would be
// dropped unseen.
void ENX_Cursor::RequireWholeRows() const {
    for (const QueryColumn& column : mQuery->columns) {
        const KRT_BaseField& value = *column.copy;
        const ENX_BaseObject& table = mQuery->TableOf(column.source.item);
        if (!table.GetParent() || !value.IsChanged() || !value.IsStored() ||
            value.HasFlag(FieldFlag::kUnique))
            continue;
        for (uint32_t row = 1; row <= mRows.Count(); ++row) {
            if (table.GetRecordTable().RecordExists(mRows.Get(row)[value.GetQueryTableIndex()]) &&
                RecordOf(column, row) == 0)
                throw xENX_CorruptedChain();
        }
    }
}

void ENX_Cursor::PassValues(bool changedOnly) {
    for (const QueryColumn& column : mQuery->columns) {
        if (column.copy->IsStored() && (!changedOnly || column.copy->IsChanged()))
            column.source.field->AssignFrom(*column.copy);
    }
}

void ENX_Cursor::AcceptValues() {
    for (const QueryColumn& column : mQuery->columns) {
        KRT_BaseField& field = *column.copy;
        const RecID record = RecordOf(column, mPosition);
        // A record may have been given a copy of the chain that a BLOB column holds.
        if (field.IsStored() && !IsBlobType(field.GetType()))
            field.SetRecord(record);
        else
            field.ReadRecord(record);
        field.SetChanged(false);
    }
}

// The new values of the columns have nowhere to go.
void ENX_Cursor::RefuseLostRecord() {
    mError = ErrorCode::kRecordNotFound;
    DiscardChangedBlobs();
    throw xKRT_Exception(ErrorCode::kRecordNotFound);
}

// A BLOB column that was given a value has written it into a chain that no record holds yet.
void ENX_Cursor::DiscardChangedBlobs() {
    for (const QueryColumn& column : mQuery->columns) {
        if (BF_BLOB* const blob = BF_BLOB::StoredIn(*column.copy); blob && blob->IsChanged()) {
            blob->DiscardOwnValue();
            blob->SetChanged(false);
        }
    }
}

bool ENX_Cursor::SeekTables() {
    if (mPosition == 0)
        return false;
    const std::span<const RecID> records = mRows.Get(mPosition);
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (!GetTable(i + 1)->GetRecordTable().RecordExists(records[i])) {
            mError = ErrorCode::kRecordNotFound;
            return false;
        }
    }
    for (uint32_t i = 0; i < records.size(); ++i)
        GetTable(i + 1)->GetRecordTable().GoTo(records[i]);
    return true;
}

}  // namespace quenlo
