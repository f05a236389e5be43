#pragma once

#include <string_view>
#include <vector>

#include "core/base/task.h"
#include "core/sets/array_set.h"

namespace quenlo {

class KRT_BaseField;
class KRT_IndexedTable;

/// Adds a record to a table for each record of a source, whose format is the subclass's. Call `Analyse`,
/// `AddField` for each column if the source `IsValid`, and then `Run`.
class KRT_Importer : public KRT_Task {
public:
    /// Looks at the source's first record, without taking it.
    virtual void Analyse() = 0;
    bool IsValid() const { return mShape.isValid; }

    /// The field of one of the levels that takes the next column; null skips the column.
    void AddField(KRT_BaseField* target) { mTargets.push_back(target); }

    /// Skips the records that repeat a unique value. Also after a failure the records added stay, the table
    /// is flushed with its indexes in order, and its fields show its current record.
    void Run() override;

    /// How much of the source has been read.
    virtual uint16_t GetPercentDone() const = 0;

    /// The records added, in order.
    KRT_ArraySet TakeRecords() { return std::move(mRecords); }

protected:
    /// What `Analyse` finds.
    struct Shape {
        bool isValid = false;
        uint64_t columnCount = 0;
        uint64_t estimatedRecords = 0;
    };

    /// `levels` are the record tables of one table: those of its ancestors, then its own.
    KRT_Importer(std::string_view name, std::vector<KRT_IndexedTable*> levels)
        : KRT_Task(name.empty() ? "Import" : name), mLevels(std::move(levels)) {}

    virtual bool IsAtEnd() = 0;
    /// Takes the next record of the source into the targets, which are blank.
    virtual void ReadRecord() = 0;

    /// The field that stores the values of a column, counted from 0; null when none does.
    KRT_BaseField* GetTarget(size_t column) const;

    Shape mShape;

private:
    KRT_IndexedTable& GetTable() const { return *mLevels.back(); }
    bool HasTargets() const;
    bool IsBulkLoad() const;

    void ImportRecord();
    void DiscardValues();
    void Finish(bool bulk);

    std::vector<KRT_IndexedTable*> mLevels;
    std::vector<KRT_BaseField*> mTargets;
    KRT_ArraySet mRecords;
};

}  // namespace quenlo
