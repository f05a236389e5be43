#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base/task.h"
#include "core/io/file.h"
#include "core/sets/array_set.h"
#include "sql/text/delimited_reader.h"

namespace quenlo {

class KRT_BaseField;
class KRT_IndexedTable;

/// Adds a record to a table for each record of a file of delimited text. Call `Analyse`, `AddField` for each
/// column, and then `Run`.
class KRT_TextImporter final : public KRT_Task {
public:
    /// Holds `source` open. `levels` are the record tables of one table: those of its ancestors, then its
    /// own.
    KRT_TextImporter(std::unique_ptr<KRT_File> source, Delimiters delimiters, std::string_view name,
                     std::vector<KRT_IndexedTable*> levels);

    /// Reads the first record, and tells whether the source is valid: empty, or with a first record that ends
    /// with the record delimiter.
    bool Analyse();

    /// The field of one of the levels that takes the next column; null skips the column.
    void AddField(KRT_BaseField* target) { mTargets.push_back(target); }

    /// Skips the records that repeat a unique value. Also after a failure the records added stay, the table
    /// is flushed with its indexes in order, and its fields show its current record.
    void Run() override;

    /// The records added, in order.
    KRT_ArraySet TakeRecords() { return std::move(mRecords); }

private:
    KRT_IndexedTable& GetTable() const { return *mLevels.back(); }
    bool HasTargets() const;
    bool IsBulkLoad() const;

    void ImportRecord();
    void ReadRecord();
    void DiscardValues();
    void Finish(bool bulk);

    std::unique_ptr<KRT_File> mSource;
    DelimitedReader mReader;
    std::vector<KRT_IndexedTable*> mLevels;
    std::vector<KRT_BaseField*> mTargets;
    uint64_t mColumnCount = 0;
    uint64_t mEstimatedRecords = 0;
    std::string mFieldText;
    KRT_ArraySet mRecords;
};

}  // namespace quenlo
