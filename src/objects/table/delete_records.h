#pragma once

#include "core/base/task.h"
#include "core/sets/bit_set.h"

namespace quenlo {

class ENX_BaseObject;

/// Deletes a set of records, each as `ENX_BaseObject::DeleteRecord` does. It passes over those that are
/// missing, refused, or locked by any thread. Nothing is rolled back after a failure.
class ENX_DeleteRecords final : public KRT_Task {
public:
    /// Copies the set.
    ENX_DeleteRecords(ENX_BaseObject& table, const KRT_Set& records, std::string_view name = "DeleteRecords");

    void Run() override;

private:
    ENX_BaseObject& mTable;
    KRT_BitSet mRecords;
};

}  // namespace quenlo
