/*
 * Works out what the deletion of a record brings with it, and only then carries it out. `Make`
 * expands the doomed records step by step: each link is handed the plan, and `Cascade`, `Restrict`
 * and `SetNull` gather further records to delete, records that forbid the deletion, and pointers
 * to zero. `CarryOut` may follow only a `Make` that returned true, and works through the same
 * steps backwards. `CheckDeleteAll` uses the planning half alone, for the emptying of a whole
 * table.
 */
#include "objects/table/deletion_plan.h"

#include <algorithm>

#include "core/base/scope_guard.h"
#include "objects/links/object_ptr.h"
#include "objects/table/base_object.h"

namespace quenlo {

uint64_t DeletionPlan::Entry::GetKey() const {
    // Table 3 and record 5 give 12884901893, which is 3 * 2^32 + 5. Sorted by this key, entries
    // group by table and ascend by record within each. The table id is widened before the shift,
    // which would otherwise lose it.
    return uint64_t{table->GetRecordTable().GetTableId()} << 32 | record;
}

bool DeletionPlan::Delete(ENX_BaseObject& table, RecID record) {
    DeletionPlan plan;
    plan.Add({&table, record}, true);
    if (!plan.Make())
        return false;
    plan.CarryOut();
    return true;
}

void DeletionPlan::CheckDeleteAll(ENX_BaseObject& table) {
    DeletionPlan plan;
    std::vector<const ENX_BaseObject*> emptied{&table};
    // The list grows while it is walked, hence the index. A table enters it once, so tables that
    // point at each other in a ring come to an end.
    for (size_t next = 0; next < emptied.size(); ++next) {
        const ENX_BaseObject& target = *emptied[next];
        target.RequireUnlocked();
        for (ENX_Link* const link : target.GetLinks()) {
            auto* const pointer = dynamic_cast<F_ObjectPTR*>(link);
            if (!pointer)
                continue;
            const KRT_BitSet pointing = pointer->FindAffectedByDeleteAll(target);
            if (pointing.IsEmpty())
                continue;
            ENX_BaseObject& own = *pointer->GetBranchTable(1);
            if (pointer->GetDeletionControl() != DeletionControl::kCascade)
                pointer->CheckReset(pointing);
            else if (pointing.Count() != own.GetRecordCount() && own.HasDependents())
                plan.Cascade(own, KRT_ArraySet(pointing));
            else if (std::find(emptied.begin(), emptied.end(), &own) == emptied.end())
                emptied.push_back(&own);
        }
    }
    plan.Make();
}

// The record of an exclusive child through which `entry` is deleted, if there is one.
std::optional<DeletionPlan::Entry> DeletionPlan::FindHolder(Entry entry) {
    if (entry.table->GetChildrenKind() != InheritanceType::kExclusive)
        return std::nullopt;
    for (ENX_BaseObject* const child : entry.table->GetChildren()) {
        // `FindChildRecord` returns 0 for no record, and the search goes on to the next child.
        if (const RecID record = child->FindChildRecord(entry.record))
            return Entry{child, record};
    }
    // An abstract table's record has to be part of some child's record.
    if (entry.table->IsAbstract())
        throw xENX_CorruptedChain();
    return std::nullopt;
}

void DeletionPlan::Add(Entry entry, bool isFirst) {
    const ENX_ObjectTable& records = entry.table->GetRecordTable();
    // Marked as visited before anything else is decided, so records that point at each other in a
    // ring are not added again. A missing record is no refusal.
    if (!records.RecordExists(entry.record) || !mVisited.insert(entry.GetKey()).second)
        return;
    // The record that was asked for only has to be writable, while one that merely follows must
    // have no locker at all.
    if (isFirst ? !records.IsRecordWritable(entry.record) : records.GetRecordLocker(entry.record) != 0)
        mIsRefused = true;
    else if (const std::optional<Entry> holder = FindHolder(entry))
        Add(*holder, isFirst);
    else
        mDoomed.push_back(entry);
}

void DeletionPlan::Cascade(ENX_BaseObject& table, const KRT_ArraySet& records) {
    // `mExpanding` is set only while `Expand` asks the links, so a cascade from `CheckDeleteAll`
    // records no wait.
    if (mExpanding && !records.IsEmpty())
        mWaits.push_back({mExpanding, nullptr, &table});
    for (const RecID record : records)
        Add({&table, record}, false);
}

void DeletionPlan::Restrict(ENX_BaseObject& table, const KRT_ArraySet& records) {
    // While the first step is expanded, a restricting record refuses the deletion at once. Those
    // found in later steps are kept, since they do no harm if they turn out to be doomed
    // themselves, which `Make` can tell only at the end.
    const bool isFirstRecord = mSteps.size() == 1;
    mIsRefused |= isFirstRecord && !records.IsEmpty();
    for (const RecID record : records)
        mRestricting.push_back({&table, record});
}

void DeletionPlan::SetNull(F_ObjectPTR& pointer, const KRT_ArraySet& records) {
    if (mExpanding && !records.IsEmpty())
        mWaits.push_back({mExpanding, &pointer, nullptr});
    // One entry for each pointer, so that `CheckReset` sees all of its records together.
    auto found = std::find_if(mZeroed.begin(), mZeroed.end(),
                              [&](const auto& zeroed) { return zeroed.first == &pointer; });
    if (found == mZeroed.end())
        found = mZeroed.emplace(found, &pointer, KRT_ArraySet());
    found->second.Append({records.begin(), records.end()});
}

// Takes the entry by value, because `Add` may grow `mDoomed` and move the element it came from.
void DeletionPlan::Expand(Entry entry) {
    ENX_BaseObject& table = *entry.table;
    table.RequireUnlocked();
    if (table.GetChildrenKind() == InheritanceType::kShared) {
        // With shared inheritance several children may each have a record for this one, so all are
        // asked. Where a child has none, `Add` gets record 0 and has to drop it as missing.
        for (ENX_BaseObject* const child : table.GetChildren())
            Add({child, child->FindChildRecord(entry.record)}, false);
    }
    const ScopedValue expanding(mExpanding, &table);
    for (ENX_Link* const link : table.GetLinks())
        link->PlanDeletion(table, entry.record, *this);
}

bool DeletionPlan::Make() {
    for (size_t next = 0; next < mDoomed.size() && !mIsRefused;) {
        mSteps.push_back(next);
        // `end` is fixed before the step begins, so what it adds forms the next step. If the first
        // record brings 2 others and those bring 3, `mSteps` is {0, 1, 3} and `mDoomed` holds 6
        // entries.
        for (const size_t end = mDoomed.size(); next < end; ++next)
            Expand(mDoomed[next]);
    }
    const auto goesToo = [&](Entry entry) { return Includes(entry); };
    // Judged only after all steps, when it is known which records go.
    return !mIsRefused && std::all_of(mRestricting.begin(), mRestricting.end(), goesToo) && SettleZeroed();
}

// A record that goes needs no zero, and in a Unique pointer must not take the only one.
bool DeletionPlan::SettleZeroed() {
    for (auto& [pointer, records] : mZeroed) {
        ENX_BaseObject* const table = pointer->GetBranchTable(1);
        const RecID* const end = std::remove_if(records.begin(), records.end(), [&](RecID record) {
            return Includes({table, record});
        });
        records.SetCount(static_cast<uint32_t>(end - records.begin()));
        const auto isWritable = [&](RecID record) {
            return table->GetRecordTable().IsRecordWritable(record);
        };
        // Refused here, before `CarryOut` has changed anything.
        if (!std::all_of(records.begin(), records.end(), isWritable))
            return false;
        pointer->CheckReset(records);
    }
    return true;
}

void DeletionPlan::OrderWaits() const {
    // A wait names either a pointer whose zeros, or a table whose removals, must be stored before
    // the target's own removals.
    for (const Wait& wait : mWaits) {
        const ENX_ObjectTable& target = wait.target->GetRecordTable();
        if (wait.pointer)
            target.StoreRemovalsAfter(*wait.pointer);
        else
            target.StoreRemovalsAfter(wait.referrer->GetRecordTable());
    }
}

// The farthest records go first, so that a failure leaves the targets of those that remain. On the disk the
// zeroed pointers and the removed records that pointed to others precede the maps that free those numbers.
void DeletionPlan::CarryOut() {
    for (const auto& [pointer, records] : mZeroed)
        pointer->ResetPointers(records);
    OrderWaits();

    // Steps {0, 1, 3} are done as entries 3 to 5, then 1 to 2, then 0. Cutting `mDoomed` back
    // after each keeps the current step at its end.
    for (; !mSteps.empty(); mSteps.pop_back()) {
        const std::span<Entry> step = std::span(mDoomed).subspan(mSteps.back());
        std::sort(step.begin(), step.end(), [](Entry a, Entry b) { return a.GetKey() < b.GetKey(); });
        for (const auto [table, record] : step) {
            // The links are told while the record still exists.
            table->NotifyLinksRecordDeleted(record);
            if (table->GetCurrentRecord() == record || table->GetRecordTable().GoTo(record))
                table->DeleteCurrentRecord();
        }
        OrderWaits();
        mDoomed.resize(mSteps.back());
    }
}

}  // namespace quenlo
