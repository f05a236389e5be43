/*
 * Loads record after record into a private copy of a field and passes each value to the visitor.
 * Depending on the field, that is the copy's own buffer or the BLOB data, read into one vector
 * that is reused for the whole walk.
 */
#include "tables/search/use_formula.h"

#include <vector>

#include "fields/base/type_names.h"
#include "fields/blob/blob_field.h"
#include "tables/table/table.h"

namespace quenlo {

// Numbers without an existing record are dropped here, before the walk starts.
KRT_UseFormula::KRT_UseFormula(KRT_BaseField& field, std::unique_ptr<KRT_ConstFormula> formula,
                               const KRT_Set& records, bool useData, std::string_view name)
    : KRT_Task(name),
      mField(field),
      mFormula(std::move(formula)),
      mRecords(KRT_Table::Of(field).GetExistingAmong(records)),
      mUseData(useData) {}

void KRT_UseFormula::Run() {
    SetState(TaskState::kRunning);
    RunByKind();
    SetState(TaskState::kFinished);
}

void KRT_UseFormula::RunByKind() {
    const bool showsData = IsBlobType(mField.GetType()) && (mUseData || mField.IsMethod());
    const std::unique_ptr<KRT_BaseField> copy = mField.MakeCopy();
    std::vector<uint8_t> data;
    KRT_BitSetIterator walk(mRecords);
    // Record number 0 marks the end of the walk. A requested stop takes effect between two
    // records, and Run then still sets kFinished.
    for (RecID record = walk.FirstValue(); record != 0 && !ShouldStop(); record = walk.NextValue()) {
        copy->LoadRecord(record);
        if (!showsData) {
            mFormula->Visit(record, {copy->GetBuffer(), copy->GetValueSize()}, copy->IsNull());
            continue;
        }
        const auto& blob = static_cast<const BF_BLOB&>(*copy);
        data.resize(blob.GetDataSize());
        // The visitor gets the length that ReadData returns, not the size of the buffer.
        if (!data.empty())
            mFormula->Visit(record, {data.data(), blob.ReadData(data)}, false);
    }
}

}  // namespace quenlo
