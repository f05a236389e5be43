#pragma once

#include <memory>
#include <span>
#include <vector>

#include "core/base/task.h"
#include "core/sets/array_set.h"

namespace quenlo {

class KRT_BaseField;

/// A value for each record.
class KRT_Formula {
public:
    virtual ~KRT_Formula() = default;

    /// Gives `field`, a private copy that holds the stored value of `record`, the new one.
    virtual void GetValue(RecID record, KRT_BaseField& field) = 0;
};

/// The same value for every record.
class KRT_ReplaceFormula final : public KRT_Formula {
public:
    /// NULL, which a column that is not Nullable stores as its zero or empty value.
    KRT_ReplaceFormula() = default;
    /// A copy of `value`, in the form of the column's buffer.
    explicit KRT_ReplaceFormula(Bytes value);
    /// What `source`, a copy of the column, holds now. Of a BLOB kind, the first record written takes the
    /// chain over and the others get copies of it.
    explicit KRT_ReplaceFormula(const KRT_BaseField& source);

    void GetValue(RecID record, KRT_BaseField& field) override;

private:
    std::vector<uint8_t> mValue;
    uint32_t mLength = 0;
    bool mIsNull = true;
};

/// What a bulk write does with the records that a thread locks.
enum class LockedRecords : uint8_t { kSkip, kWrite };

/// Writes a formula's values into a stored field, for those records of a set that exist. It keeps the index
/// true, and those of the method fields that read the field. The table's fields stay on their record, which
/// is read again if it was written. Nothing is rolled back after a failure, nothing is synced, and on a
/// read-only database nothing is done.
class KRT_ApplyFormula final : public KRT_Task {
public:
    /// Copies the set. A constant field gives 341, and one whose key is missing 326.
    KRT_ApplyFormula(KRT_BaseField& field, std::unique_ptr<KRT_Formula> formula, const KRT_Set& records,
                     std::string_view name = "ApplyFormula", LockedRecords locked = LockedRecords::kSkip);

    /// Gives 344 when the values would make a duplicate in a unique method field. The values themselves are
    /// not tested: if the field is unique, that is for the caller to do.
    void Check() const;
    /// `Check`s first.
    void Run() override;
    /// Runs the tasks in order, after one check of the state that they lead to.
    static void RunTogether(std::span<const std::unique_ptr<KRT_ApplyFormula>> tasks);

private:
    void Apply();
    void ApplyWithoutIndex();
    void ApplyKeepingIndex();
    void WriteValues(bool moveKeys);
    std::vector<KRT_BaseField*> FindDependentMethods() const;
    void UpdateNullsOf(KRT_BaseField& method) const;
    void ReloadWrittenFields();

    KRT_BaseField& mField;
    std::unique_ptr<KRT_Formula> mFormula;
    /// Ascending. An array, so that a few records of a large table cost little.
    KRT_ArraySet mRecords;
};

}  // namespace quenlo
