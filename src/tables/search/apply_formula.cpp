#include "tables/search/apply_formula.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/base/first_failure.h"
#include "core/base/scope_guard.h"
#include "fields/blob/blob_field.h"
#include "fields/blob/held_chains.h"
#include "tables/search/unique_methods.h"
#include "tables/table/table.h"

namespace quenlo {
namespace {

// From this share of a table on, building the index anew is faster than moving the keys one by one.
constexpr uint64_t kRebuildPercent = 30;

}  // namespace

KRT_ReplaceFormula::KRT_ReplaceFormula(Bytes value)
    : mValue(value.begin(), value.end()), mLength(static_cast<uint32_t>(value.size())), mIsNull(false) {}

KRT_ReplaceFormula::KRT_ReplaceFormula(const KRT_BaseField& source)
    : mValue(source.GetBuffer(), source.GetBuffer() + source.GetValueSize()),
      mLength(source.GetLength()),
      mIsNull(source.IsNull()) {}

void KRT_ReplaceFormula::GetValue(RecID /*record*/, KRT_BaseField& field) {
    field.SetNull();
    if (mIsNull)
        return;
    std::copy_n(mValue.begin(), std::min<size_t>(mValue.size(), field.GetValueSize()), field.GetBuffer());
    field.SetLength(std::min(mLength, field.GetValueSize()));
    field.MarkSet();
}

KRT_ApplyFormula::KRT_ApplyFormula(KRT_BaseField& field, std::unique_ptr<KRT_Formula> formula,
                                   const KRT_Set& records, std::string_view name, LockedRecords locked)
    : KRT_Task(name), mField(field), mFormula(std::move(formula)) {
    if (field.HasFlag(FieldFlag::kConstant))
        throw xKRT_FieldIsConstant();
    const KRT_Table& table = KRT_Table::Of(field);
    if (table.IsReadOnly() || !field.IsStored())
        return;
    const std::unique_ptr<KRT_SetIterator> walk = records.MakeIterator();
    for (bool more = walk->First(); more; more = walk->Next()) {
        const RecID record = walk->GetCurrent();
        if (table.RecordExists(record) &&
            (locked == LockedRecords::kWrite || table.GetRecordLocker(record) == 0))
            mRecords.Append(record);
    }
    mRecords.Sort();
    mRecords.SetCount(
        static_cast<uint32_t>(std::unique(mRecords.begin(), mRecords.end()) - mRecords.begin()));
    if (!mRecords.IsEmpty())
        field.RequireUnlocked();
}

void KRT_ApplyFormula::Check() const {
    const ColumnChange change{mField, *mFormula, mRecords};
    CheckUniqueMethods({&change, 1});
}

void KRT_ApplyFormula::Run() {
    Check();
    KRT_ApplyFormula* const self = this;
    Apply({&self, 1}, 0);
}

void KRT_ApplyFormula::RunTogether(std::span<const std::unique_ptr<KRT_ApplyFormula>> tasks) {
    std::vector<ColumnChange> changes;
    for (const auto& task : tasks)
        changes.push_back({task->mField, *task->mFormula, task->mRecords});
    CheckUniqueMethods(changes);
    // The columns with chains come last in each record, so that a failure before them costs no chain.
    std::vector<KRT_ApplyFormula*> ordered;
    for (const bool chains : {false, true}) {
        for (const auto& task : tasks) {
            if (task->HasChains() == chains)
                ordered.push_back(task.get());
        }
    }
    Apply(ordered, 0);
}

bool KRT_ApplyFormula::HasChains() const {
    return BF_BLOB::StoredIn(mField) != nullptr;
}

// Each task makes its column ready in turn, and the last one writes all of them; what each does once the
// writes end, or fail, comes back in the reverse order.
void KRT_ApplyFormula::Apply(std::span<KRT_ApplyFormula* const> tasks, size_t task) {
    if (task == tasks.size())
        return WriteValues(tasks);
    KRT_ApplyFormula& self = *tasks[task];
    self.SetState(TaskState::kRunning);
    if (self.mRecords.IsEmpty())
        Apply(tasks, task + 1);
    else
        self.KeepColumnTrue([&] { Apply(tasks, task + 1); });
    self.SetState(TaskState::kFinished);
}

void KRT_ApplyFormula::KeepColumnTrue(const std::function<void()>& write) {
    const std::vector<KRT_BaseField*> methods = FindDependentMethods();
    for (KRT_BaseField* const method : methods)
        method->DeleteIndex(true);
    const ScopeGuard catchUp([&] {
        ReloadWrittenFields();
        for (KRT_BaseField* const method : methods)
            UpdateNullsOf(*method);
    });

    const bool isMuchOfTable =
        100 * mRecords.Count() >= kRebuildPercent * mField.GetTable()->GetRecordCount();
    mMovesKeys = mField.HasFlag(FieldFlag::kIndexed) && !isMuchOfTable;
    if (!mMovesKeys) {
        if (mField.HasFlag(FieldFlag::kIndexed))
            mField.DeleteIndex(true);
        const ScopeGuard rebuild([&] { mField.BuildIndex(); });
        return write();
    }
    mField.CreateIndex();
    ScopeGuard dropOnFailure([&] { mField.DeleteIndex(true); });
    write();
    dropOnFailure.Dismiss();
}

void KRT_ApplyFormula::WriteValues(std::span<KRT_ApplyFormula* const> tasks) {
    std::vector<std::unique_ptr<KRT_BaseField>> copies;
    std::vector<RecID> records;
    for (KRT_ApplyFormula* const task : tasks) {
        copies.push_back(task->mField.MakeCopy());
        records.insert(records.end(), task->mRecords.begin(), task->mRecords.end());
    }
    // One column walks its own records; several walk all of theirs, in order.
    const bool isAlone = tasks.size() == 1;
    if (!isAlone) {
        std::sort(records.begin(), records.end());
        records.erase(std::unique(records.begin(), records.end()), records.end());
    }

    std::vector<KRT_BaseField*> written;
    for (const RecID record : records) {
        if (std::any_of(tasks.begin(), tasks.end(),
                        [](const KRT_ApplyFormula* task) { return task->ShouldStop(); }))
            break;
        written.clear();
        KRT_BaseField* writing = nullptr;
        // A column that fails leaves the record as it was, never part old and part new. The chained columns
        // keep their old chains until the last column is written, and are put back first.
        ScopeGuard writeBack([&] { WriteBack(record, written, writing, copies); });
        HeldChains chains(record);
        for (size_t task = 0; task < tasks.size(); ++task) {
            KRT_BaseField& copy = *copies[task];
            if ((!isAlone && !tasks[task]->mRecords.Include(record)) || !tasks[task]->LoadValue(record, copy))
                continue;
            writing = &copy;
            tasks[task]->StoreValue(copy, chains);
            written.push_back(std::exchange(writing, nullptr));
        }
        writeBack.Dismiss();
        chains.Commit();
    }
}

bool KRT_ApplyFormula::LoadValue(RecID record, KRT_BaseField& copy) {
    copy.ReadRecord(record);
    copy.SaveOldValue();
    mFormula->GetValue(record, copy);
    return copy.IsValueChanged();
}

void KRT_ApplyFormula::StoreValue(KRT_BaseField& copy, HeldChains& chains) {
    // The old keys go first: writing releases the chain from which a Text makes them.
    if (mMovesKeys) {
        copy.UseOldValue();
        copy.IndexRemove();
        copy.UseNewValue();
    }
    chains.Write(copy);
    if (mMovesKeys)
        copy.IndexInsert();
}

// The keys need no care here: a failure drops or rebuilds the index of every column of the run. The chained
// columns have their old chains back by now, and the new values that no other copy holds are released.
void KRT_ApplyFormula::WriteBack(RecID record, std::span<KRT_BaseField* const> written,
                                 KRT_BaseField* writing,
                                 std::span<const std::unique_ptr<KRT_BaseField>> copies) {
    std::vector<KRT_BaseField*> begun(written.begin(), written.end());
    if (writing)
        begun.push_back(writing);
    FirstFailure failure;
    for (KRT_BaseField* const copy : begun) {
        if (BF_BLOB::StoredIn(*copy))
            continue;
        failure.Run([&] {
            copy->UseOldValue();
            copy->WriteRecord(record);
        });
    }
    for (const auto& copy : copies) {
        if (BF_BLOB* const blob = BF_BLOB::StoredIn(*copy))
            failure.Run([&] { blob->DiscardOwnValue(); });
    }
    failure.Rethrow();
}

std::vector<KRT_BaseField*> KRT_ApplyFormula::FindDependentMethods() const {
    const FieldOwner* const owner = mField.GetOriginal().GetOwner();
    return owner ? owner->FindDependentMethods(mField) : std::vector<KRT_BaseField*>();
}

// A table that inherits the column numbers its records in its own way.
void KRT_ApplyFormula::UpdateNullsOf(KRT_BaseField& method) const {
    const KRT_Table& table = KRT_Table::Of(method);
    if (table.FindField(mField))
        method.UpdateMethodNulls({table.GetHighestRecord(), mRecords});
    else
        method.UpdateMethodNulls(table.GetExistingRecords());
}

void KRT_ApplyFormula::ReloadWrittenFields() {
    for (KRT_BaseField* const field :
         {&mField, &mField.GetOriginal(), mField.FindCopyIn(*mField.GetTable())}) {
        if (field && mRecords.Include(field->GetRecord()))
            field->ReadRecord(field->GetRecord());
    }
}

}  // namespace quenlo
