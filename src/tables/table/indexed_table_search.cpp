// Searching and sorting a table, and the index objects that do it.

#include "core/base/scope_guard.h"
#include "tables/index/index_variants.h"
#include "tables/index/sort_map.h"
#include "tables/search/query_parser.h"
#include "tables/search/regex_formula.h"
#include "tables/table/indexed_table.h"

namespace quenlo {

// Evaluates the tree recursively, starting from the first child's result and changing it in place
// with each further child.
FoundRecords KRT_IndexedTable::Select(const ConditionNode& node, const FoundRecords* among) {
    if (node.kind == ConditionNode::Kind::kLeaf)
        return SelectLeaf(node, among);
    Require(!node.children.empty(), ErrorCode::kAssertionNull);
    FoundRecords records = Select(node.children.front(), among);
    for (const ConditionNode& child : std::span(node.children).subspan(1)) {
        // A later child of an AND need be right only for the records still left, since the
        // intersection removes the others. An OR must pass the outer restriction instead: with {1}
        // found so far among {1, 2, 3}, passing {1} could lose a match at 2.
        if (node.kind == ConditionNode::Kind::kAnd)
            records.Intersect(Select(child, &records));
        else
            records.Union(Select(child, among));
    }
    return records;
}

// Every leaf's result has the same size, as the in-place operations need.
FoundRecords KRT_IndexedTable::SelectLeaf(const ConditionNode& leaf, const FoundRecords* among) {
    if (!leaf.field)
        Throw(ErrorCode::kAssertionFail);
    if (!leaf.comparison)
        return FoundRecords(GetHighestRecord());
    std::optional<FoundRecords> found = FindByComparison(*leaf.field, *leaf.comparison, among);
    if (!found)
        return FoundRecords(GetHighestRecord());
    if (!leaf.negated) {
        found->Resize(GetHighestRecord());
        // The move is needed because returning what an optional holds would otherwise copy it.
        return std::move(*found);
    }
    // With `among`, matches outside it may be absent from `found` and so remain in this
    // complement. That is allowed, as the result counts only within `among`.
    KRT_BitSet others = GetExistingRecords();
    found->SubtractFrom(others);
    return others;
}

std::optional<FoundRecords> KRT_IndexedTable::FindByComparison(KRT_BaseField& field,
                                                               const Comparison& comparison,
                                                               const FoundRecords* among) {
    return field.FindByCondition(comparison, among);
}

std::optional<KRT_BitSet> KRT_IndexedTable::SearchByFieldConditions() {
    const ScopeGuard discardTexts([&] {
        for (const auto& field : GetFields())
            field->SetSearchText(std::nullopt);
    });
    std::optional<KRT_BitSet> records;
    for (const auto& field : GetFields()) {
        std::optional<KRT_BitSet> found = field->FindBySearchText();
        if (!found)
            continue;
        // No value means that no field has given a set yet, which differs from an empty set. {1,
        // 2, 3} and then {2, 3, 5} leave {2, 3}.
        records = records ? KRT_BitSet::MakeIntersection(*records, *found) : std::move(*found);
        // Further intersections cannot add records, so the remaining fields are not asked.
        if (records->IsEmpty())
            break;
    }
    return records;
}

std::optional<KRT_BitSet> KRT_IndexedTable::FindBySearchText(KRT_BaseField& field, std::string_view text) {
    return KRT_QueryParser(field, text).Run();
}

KRT_BitSet KRT_IndexedTable::FindByPattern(KRT_BaseField& field, std::string_view pattern, bool caseSensitive,
                                           const KRT_BitSet& records) {
    KRT_BitSet matches = MakeEmptySet();
    // The visitor keeps a reference to `matches`, which is valid because the task runs and is
    // destroyed within the next statement.
    auto formula = std::make_unique<KRT_RegExprFormula>(matches, pattern, caseSensitive);
    KRT_UseFormula(field, std::move(formula), records, true).Run();
    return matches;
}

std::unique_ptr<FieldIndex> KRT_IndexedTable::MakeIndex(KRT_BaseField& field, IndexKind kind) {
    // Only an index that the table starts with can have a stored file. A later one must neither take over a
    // stale file that could not be deleted, nor leave one that the catalogue does not know of.
    return MakeColumnIndex(GetDataBase().GetIndexVolume(IsInitialised()), field, kind);
}

std::unique_ptr<SortMap> KRT_IndexedTable::MakeSortMap(KRT_BaseField& field) {
    field.CreateIndex();
    if (GetHighestRecord() == 0 || !field.GetIndex())
        return nullptr;
    // Ranks are indexed by record number, so a highest record of 5 needs six slots, 0 to 5.
    auto map = std::make_unique<KRT_SM>(GetDataBase().GetIndexVolume(false), field, GetHighestRecord() + 1);
    // Declared after the map, the guard runs while the map still exists. It gives up the index as
    // well, because the ranks are built from it.
    ScopeGuard dropOnFailure([&] {
        map->CloseAndDelete();
        field.DeleteIndex(true);
    });

    // NULL sorts first, and has its rank even when no record is null.
    uint32_t rank = 1;
    // For a nullable field the nulls get rank 1 and BuildSortMap is handed 2; otherwise it is
    // handed 1.
    if (field.HasFlag(FieldFlag::kNullable)) {
        field.FindNulls().ForEach([&](RecID record) { map->Ranks()[record] = rank; });
        ++rank;
    }
    // The cast is unchecked, so an index that CreateIndex gives a sortable field must be a
    // KRT_SecondaryIndex.
    static_cast<KRT_SecondaryIndex&>(*field.GetIndex()).BuildSortMap(*map, rank);
    dropOnFailure.Dismiss();
    return map;
}

// Makes a map with the same number of slots as MakeSortMap does, but needs no index and assigns no
// ranks.
std::unique_ptr<SortMap> KRT_IndexedTable::MakeBlankSortMap(KRT_BaseField& field) {
    auto map = std::make_unique<KRT_SM>(GetDataBase().GetIndexVolume(false), field, GetHighestRecord() + 1);
    map->Create();
    return map;
}

void KRT_IndexedTable::DeleteStoredSortMap(KRT_BaseField& field) {
    // The volume must be requested with the same argument as in the two methods that make maps.
    KRT_SM::DeleteStored(GetDataBase().GetIndexVolume(false), field);
}

}  // namespace quenlo
