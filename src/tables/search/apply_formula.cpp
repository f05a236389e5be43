#include "tables/search/apply_formula.h"

#include <algorithm>

#include "core/base/scope_guard.h"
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
    Apply();
}

void KRT_ApplyFormula::RunTogether(std::span<const std::unique_ptr<KRT_ApplyFormula>> tasks) {
    std::vector<ColumnChange> changes;
    for (const auto& task : tasks)
        changes.push_back({task->mField, *task->mFormula, task->mRecords});
    CheckUniqueMethods(changes);
    for (const auto& task : tasks)
        task->Apply();
}

void KRT_ApplyFormula::Apply() {
    SetState(TaskState::kRunning);
    if (const uint64_t count = mRecords.Count(); count != 0) {
        const std::vector<KRT_BaseField*> methods = FindDependentMethods();
        for (KRT_BaseField* const method : methods)
            method->DeleteIndex(true);
        const ScopeGuard catchUp([&] {
            ReloadWrittenFields();
            for (KRT_BaseField* const method : methods)
                UpdateNullsOf(*method);
        });

        const bool isMuchOfTable = 100 * count >= kRebuildPercent * mField.GetTable()->GetRecordCount();
        if (mField.HasFlag(FieldFlag::kIndexed) && !isMuchOfTable)
            ApplyKeepingIndex();
        else
            ApplyWithoutIndex();
    }
    SetState(TaskState::kFinished);
}

void KRT_ApplyFormula::ApplyWithoutIndex() {
    if (mField.HasFlag(FieldFlag::kIndexed))
        mField.DeleteIndex(true);
    const ScopeGuard rebuild([&] { mField.BuildIndex(); });
    WriteValues(false);
}

void KRT_ApplyFormula::ApplyKeepingIndex() {
    mField.CreateIndex();
    ScopeGuard dropOnFailure([&] { mField.DeleteIndex(true); });
    WriteValues(true);
    dropOnFailure.Dismiss();
}

void KRT_ApplyFormula::WriteValues(bool moveKeys) {
    const std::unique_ptr<KRT_BaseField> copy = mField.MakeCopy();
    for (const RecID record : mRecords) {
        if (ShouldStop())
            break;
        copy->ReadRecord(record);
        copy->SaveOldValue();
        mFormula->GetValue(record, *copy);
        if (!copy->IsValueChanged())
            continue;
        // The old keys go first: writing releases the chain from which a Text makes them.
        if (moveKeys) {
            copy->UseOldValue();
            copy->IndexRemove();
            copy->UseNewValue();
        }
        copy->WriteRecord(record);
        if (moveKeys)
            copy->IndexInsert();
    }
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
