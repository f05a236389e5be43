#include "tables/search/apply_formula.h"

#include <algorithm>

#include "core/base/scope_guard.h"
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
}

void KRT_ApplyFormula::Run() {
    SetState(TaskState::kRunning);
    if (const uint64_t count = mRecords.Count(); count != 0) {
        mField.RequireUnlocked();
        const std::vector<KRT_BaseField*> methods = FindDependentMethods();
        for (KRT_BaseField* const method : methods)
            method->DeleteIndex(true);
        const ScopeGuard catchUp([&] {
            ReloadWrittenFields();
            for (KRT_BaseField* const method : methods)
                method->UpdateMethodNulls({mField.GetTable()->GetHighestRecord(), mRecords});
        });

        if (!mField.HasFlag(FieldFlag::kIndexed))
            WriteValues(false);
        else if (100 * count >= kRebuildPercent * mField.GetTable()->GetRecordCount())
            ApplyWithoutIndex();
        else
            ApplyKeepingIndex();
    }
    SetState(TaskState::kFinished);
}

void KRT_ApplyFormula::ApplyWithoutIndex() {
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
    std::vector<KRT_BaseField*> methods;
    for (const auto& field : KRT_Table::Of(mField.GetOriginal()).GetFields()) {
        if (field->IsMethod() && field->GetMethod()->UsesField(mField))
            methods.push_back(field.get());
    }
    return methods;
}

void KRT_ApplyFormula::ReloadWrittenFields() {
    for (KRT_BaseField* const field :
         {&mField, &mField.GetOriginal(), mField.FindCopyIn(*mField.GetTable())}) {
        if (field && mRecords.Include(field->GetRecord()))
            field->ReadRecord(field->GetRecord());
    }
}

}  // namespace quenlo
