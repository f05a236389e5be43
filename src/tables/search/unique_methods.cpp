#include "tables/search/unique_methods.h"

#include <algorithm>
#include <vector>

#include "tables/search/apply_formula.h"
#include "tables/table/indexed_table.h"

namespace quenlo {
namespace {

/// A method field as it would be after some changes. Its formula is evaluated on a view of the table that has
/// only the changed columns, and so reads all others as they are stored.
class Preview {
public:
    Preview(const KRT_BaseField& method, const KRT_Table& table, std::span<const ColumnChange> changes)
        : mView(table.GetDataBase(), table.GetTableId(), table.GetKind()),
          mMethod(method.MakeCopy()),
          mRecords(table.MakeEmptySet()) {
        for (const ColumnChange& change : changes) {
            if (!table.FindField(change.field) || !method.GetMethod()->UsesField(change.field))
                continue;
            mChanges.push_back(&change);
            for (const RecID record : change.records)
                mRecords.Add(record);
            if (!mView.FindField(change.field))
                mView.AddField(change.field.MakeCopy());
        }
    }

    /// The records whose value may change.
    const KRT_BitSet& GetRecords() const { return mRecords; }

    /// A copy of the method field that holds the future value of `record`, until the next call.
    KRT_BaseField& Calculate(RecID record) {
        for (const auto& field : mView.GetFields())
            field->ReadRecord(record);
        for (const ColumnChange* const change : mChanges) {
            if (std::binary_search(change->records.begin(), change->records.end(), record))
                change->formula.GetValue(record, *mView.FindField(change->field));
        }
        mMethod->CalculateMethod(MethodInput{record, &mView});
        return *mMethod;
    }

private:
    KRT_IndexedTable mView;
    std::unique_ptr<KRT_BaseField> mMethod;
    std::vector<const ColumnChange*> mChanges;
    KRT_BitSet mRecords;
};

/// Keys of one column, packed end to end.
class KeyBag {
public:
    explicit KeyBag(const KRT_BaseField& column) : mColumn(column) {}

    void Add(const void* key) {
        const auto* const bytes = static_cast<const uint8_t*>(key);
        mOffsets.push_back(mBytes.size());
        mBytes.insert(mBytes.end(), bytes, bytes + mColumn.GetKeySize(key));
    }

    bool HasDuplicates() {
        std::sort(mOffsets.begin(), mOffsets.end(), [&](size_t a, size_t b) { return Compare(a, b) < 0; });
        return std::adjacent_find(mOffsets.begin(), mOffsets.end(),
                                  [&](size_t a, size_t b) { return Compare(a, b) == 0; }) != mOffsets.end();
    }

private:
    int Compare(size_t a, size_t b) const { return mColumn.CompareValues(&mBytes[a], &mBytes[b]); }

    const KRT_BaseField& mColumn;
    std::vector<uint8_t> mBytes;
    std::vector<size_t> mOffsets;
};

// A new key may meet another new one, or that of a record which keeps its own.
void CheckMethod(const KRT_BaseField& method, std::span<const ColumnChange> changes) {
    Preview preview(method, KRT_Table::Of(method), changes);
    KeyBag newKeys(method);
    KRT_ArraySet holders;
    preview.GetRecords().ForEach([&](RecID record) {
        KRT_BaseField& future = preview.Calculate(record);
        const bool isTaken = future.CountValue();
        for (const void* const key : future.GetKeys()) {
            newKeys.Add(key);
            if (isTaken)
                future.GetIndex()->AppendRecordsOf(key, holders);
        }
    });
    const auto keepsItsKey = [&](RecID record) { return !preview.GetRecords().Include(record); };
    if (std::any_of(holders.begin(), holders.end(), keepsItsKey) || newKeys.HasDuplicates())
        throw xKRT_FieldIsUnique();
}

}  // namespace

void CheckUniqueMethods(std::span<const ColumnChange> changes) {
    std::vector<const KRT_Table*> checked;
    for (const ColumnChange& change : changes) {
        const KRT_Table& table = KRT_Table::Of(change.field.GetOriginal());
        if (std::find(checked.begin(), checked.end(), &table) != checked.end())
            continue;
        checked.push_back(&table);
        for (const auto& field : table.GetFields()) {
            if (field->IsMethod() && field->HasFlag(FieldFlag::kUnique))
                CheckMethod(*field, changes);
        }
    }
}

}  // namespace quenlo
