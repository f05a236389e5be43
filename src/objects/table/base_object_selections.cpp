// Finding a table's records by field conditions, and putting them in order.

#include "core/base/scope_guard.h"
#include "objects/links/link.h"
#include "objects/table/base_object.h"
#include "objects/table/search_set.h"

namespace quenlo {
namespace {

/// Nothing, on either side, is no condition.
void Narrow(std::optional<KRT_BitSet>& records, std::optional<KRT_BitSet> found) {
    if (found)
        records = records ? KRT_BitSet::MakeIntersection(*records, *found) : std::move(*found);
}

// Ranks a record by its own number, so ordering by the record number needs no map from the field.
class RecordNumberRanks final : public RankMap {
public:
    uint32_t Read(RecID record) override { return record; }
};

RecordNumberRanks gRecordNumberRanks;

}  // namespace

// Groups are alternatives, while the conditions inside one group narrow each other. A group that
// yields no set is passed over and does not widen the result: groups that find {1, 2}, nothing and
// {5} give {1, 2, 5}. The optional stays empty when no group contributed a set.
std::optional<KRT_BitSet> ENX_BaseObject::Search(ENX_SearchSet& set) {
    std::optional<KRT_BitSet> records;
    for (uint32_t n = 1; ENX_SearchGroup* const group = set.GetGroup(n); ++n) {
        group->ClearUsedFlags();
        if (std::optional<KRT_BitSet> found = EvaluateGroup(*group))
            records = records ? KRT_BitSet::MakeUnion(*records, *found) : std::move(*found);
    }
    return records;
}

// What the linked tables find are their own record numbers, which are taken as they are.
std::optional<KRT_BitSet> ENX_BaseObject::EvaluateGroup(ENX_SearchGroup& group) {
    const KRT_Array<ENX_BaseObject> linked = GetLinkedTables();
    bool searchesLinked = false;
    for (const ENX_BaseObject* const table : linked)
        searchesLinked = group.FlagTableConditions(*table);

    std::optional<KRT_BitSet> records;
    if (searchesLinked) {
        for (ENX_BaseObject* const table : linked)
            Narrow(records, table->EvaluateGroup(group));
    }
    group.PassValues(*this);
    Narrow(records, SearchChain());
    return records;
}

KRT_Array<ENX_BaseObject> ENX_BaseObject::GetLinkedTables() const {
    KRT_Array<ENX_BaseObject> tables;
    for (const ENX_Link* const link : mLinks) {
        for (uint16_t branch = 1; branch <= link->GetBranchCount(); ++branch) {
            if (ENX_BaseObject* const table = link->GetBranchTable(branch); table && table != this)
                tables.Append(table);
        }
    }
    return tables;
}

// Narrows one set from the top level of the chain down to the table's own, so the result is in
// this table's record numbers.
std::optional<KRT_BitSet> ENX_BaseObject::SearchChain() {
    // A guard, because the search texts must not outlive this search, however it ends.
    const ScopeGuard discardTexts([&] {
        for (const auto& level : mChain) {
            for (const auto& field : level->GetFields())
                field->SetSearchText(std::nullopt);
        }
    });
    std::optional<KRT_BitSet> records;
    for (const auto& level : mChain) {
        // Each level numbers its records itself, so the set is carried over before it meets this
        // level's finds, even if this level has no condition.
        if (records)
            records = level->MapFromPrevious(std::move(*records));
        std::optional<KRT_BitSet> found = level->SearchByFieldConditions();
        if (!records && found && found->IsEmpty())
            return std::nullopt;
        Narrow(records, std::move(found));
    }
    return records;
}

RankMap* ENX_BaseObject::GetFieldSortMap(KRT_BaseField& field) {
    if (field.HasFlag(FieldFlag::kByWords))
        return nullptr;
    RankMap* const ranks = field.GetType() == FieldType::kRecID ? static_cast<RankMap*>(&gRecordNumberRanks)
                                                                : field.GetSortMap(true);
    // Ranks go by the record numbers of the field's owner, which mean nothing for a table further
    // down the chain.
    return field.GetOwner() == this ? ranks : nullptr;
}

// An empty optional means that no order was made: nothing was selected, no sort item was given, or
// `Order` declined.
std::optional<KRT_ArraySet> ENX_BaseObject::SortSelection(const KRT_Set& selection,
                                                          std::span<const ENX_SortItem> order) {
    if (selection.IsEmpty() || order.empty())
        return std::nullopt;
    const RecID highest = mRecordTable->GetHighestRecord();
    const auto* const array = dynamic_cast<const KRT_ArraySet*>(&selection);
    // The cast is unchecked: a selection that is no `KRT_ArraySet` has to be a `KRT_BitSet`.
    KRT_BitSet records = array ? KRT_BitSet(highest, *array) : static_cast<const KRT_BitSet&>(selection);
    records.Resize(highest);

    KRT_MapSet pairs(records.Count());
    pairs.Fill(records);
    const bool ordered = pairs.Order(static_cast<uint32_t>(order.size()), [&](uint32_t field) {
        // `field` is an index into `order`, not the position of a field in the table.
        return KRT_MapSet::SortKey{GetFieldSortMap(*order[field].field), order[field].ascending};
    });
    if (!ordered)
        return std::nullopt;
    return pairs.ToArraySet();
}

}  // namespace quenlo
