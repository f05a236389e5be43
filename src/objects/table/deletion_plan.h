#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/sets/array_set.h"

namespace quenlo {

class ENX_BaseObject;
class F_ObjectPTR;

/// Everything that follows from deleting one record. The whole of it is worked out before anything changes,
/// so a refusal at any depth leaves the database as it was. The walk keeps a list, not a stack, and visits a
/// record once: cycles and long chains are safe, and the cost is that of the records it touches.
class DeletionPlan {
public:
    /// Deletes `record`, which exists, and all that cascades from it. False when a link restricts one of
    /// these records, when another thread locks one that would change, or any thread one that it cascades to.
    /// A record of an abstract table that no child holds gives 523, a Unique pointer that cannot be zeroed
    /// 344, and a missing key 326.
    static bool Delete(ENX_BaseObject& table, RecID record);
    /// Throws the 326, 344 or 523 that emptying `table` would meet at any depth, and changes nothing. It does
    /// not look past a refusal, since the records that are then passed over decide what follows.
    static void CheckDeleteAll(ENX_BaseObject& table);

    // What a link answers for the record that it is asked about.

    /// These records go too.
    void Cascade(ENX_BaseObject& table, const KRT_ArraySet& records);
    /// These records refuse the deletion, unless it is a cascaded one and they go too.
    void Restrict(ENX_BaseObject& table, const KRT_ArraySet& records);
    /// These records lose their pointer.
    void SetNull(F_ObjectPTR& pointer, const KRT_ArraySet& records);

private:
    struct Entry {
        ENX_BaseObject* table;
        RecID record;

        /// Orders the entries by table and record.
        uint64_t GetKey() const;
    };

    DeletionPlan() = default;

    static std::optional<Entry> FindHolder(Entry entry);
    void Add(Entry entry, bool isFirst);
    bool Includes(Entry entry) const { return mVisited.contains(entry.GetKey()); }
    void Expand(Entry entry);
    /// Completes the plan from the records that it has been given. False when it is refused.
    bool Make();
    bool SettleZeroed();
    /// Orders the waits in the cache, once what they wait for has changed.
    void OrderWaits() const;
    void CarryOut();

    /// By their distance from the first record. `mSteps` has the index at which each distance begins.
    std::vector<Entry> mDoomed;
    std::vector<size_t> mSteps;
    /// The doomed records, and the ancestors' records that they stand for.
    std::unordered_set<uint64_t> mVisited;
    std::vector<Entry> mRestricting;
    std::vector<std::pair<F_ObjectPTR*, KRT_ArraySet>> mZeroed;
    /// A table whose records go, with a pointer that is zeroed for them or a table whose records go with
    /// them: the map of the first stores its removals only after those.
    struct Wait {
        ENX_BaseObject* target;
        F_ObjectPTR* pointer;
        ENX_BaseObject* referrer;
    };
    std::vector<Wait> mWaits;
    ENX_BaseObject* mExpanding = nullptr;  // The table of the record whose links `Expand` asks.
    bool mIsRefused = false;
};

}  // namespace quenlo
