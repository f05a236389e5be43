/*
 * Deletes a set of records one at a time as a task. The constructor keeps those that exist at that
 * moment, and `Run` makes each the table's current record before deleting it, until the set ends
 * or a stop is asked for.
 */
#include "objects/table/delete_records.h"

#include "objects/table/base_object.h"

namespace quenlo {

ENX_DeleteRecords::ENX_DeleteRecords(ENX_BaseObject& table, const KRT_Set& records, std::string_view name)
    : KRT_Task(name), mTable(table), mRecords(table.GetRecordTable().GetExistingAmong(records)) {}

// In ascending order, because deleting the highest record trims the files of every field.
void ENX_DeleteRecords::Run() {
    SetState(TaskState::kRunning);
    const ENX_ObjectTable& records = mTable.GetRecordTable();
    KRT_BitSetIterator walk(mRecords);
    for (RecID record = walk.FirstValue(); record != 0 && !ShouldStop(); record = walk.NextValue()) {
        // Checked again here, since an earlier deletion in this walk may have taken this record
        // along.
        if (!records.RecordExists(record) || records.GetRecordLocker(record) != 0)
            continue;
        if (mTable.GetCurrentRecord() != record)
            mTable.GetRecordTable().GoTo(record);
        mTable.DeleteRecord();
    }
    SetState(TaskState::kFinished);
}

}  // namespace quenlo
