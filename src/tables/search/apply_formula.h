#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/base/task.h"
#include "core/sets/array_set.h"

namespace quenlo {

class HeldChains;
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
/// is read again if it was written. A failure keeps the records written before it, and gives the one that it
/// met its old value back (see `RunTogether`); nothing is synced, and on a read-only database nothing is
/// done.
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
    /// Runs the tasks record by record, after one check of the state that they lead to. A failure leaves
    /// the record that it met with its old values, however long.
    static void RunTogether(std::span<const std::unique_ptr<KRT_ApplyFormula>> tasks);

private:
    /// Makes the column of `tasks[task]` ready for the writes, then those after it, and writes them all
    /// once every one is.
    static void Apply(std::span<KRT_ApplyFormula* const> tasks, size_t task);
    /// Runs `write`, keeping the index of the column and the method fields that read it true.
    void KeepColumnTrue(const std::function<void()>& write);
    /// Writes every column of `tasks` into each record in turn.
    static void WriteValues(std::span<KRT_ApplyFormula* const> tasks);
    /// After a failure in `record`: writes back the old values of the columns `written` and of the one that
    /// was `writing`, and discards the new values of the chained ones among `copies`.
    static void WriteBack(RecID record, std::span<KRT_BaseField* const> written, KRT_BaseField* writing,
                          std::span<const std::unique_ptr<KRT_BaseField>> copies);
    bool HasChains() const;
    /// False when the new value is the stored one.
    bool LoadValue(RecID record, KRT_BaseField& copy);
    void StoreValue(KRT_BaseField& copy, HeldChains& chains);
    std::vector<KRT_BaseField*> FindDependentMethods() const;
    void UpdateNullsOf(KRT_BaseField& method) const;
    void ReloadWrittenFields();

    KRT_BaseField& mField;
    std::unique_ptr<KRT_Formula> mFormula;
    /// Ascending. An array, so that a few records of a large table cost little.
    KRT_ArraySet mRecords;
    /// Whether the writes move the keys one by one, rather than the index being built anew after them.
    bool mMovesKeys = false;
};

}  // namespace quenlo
