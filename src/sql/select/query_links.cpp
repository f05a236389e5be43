/*
 * Links between the entries of a query's FROM list are gathered here and checked to form a tree.
 * `AddWrittenLink` turns one equality of two fields into an entry of `query.links`. `MakeLinks`
 * counts those entries, so it has to run after the last of them is added, and it turns to the
 * stored links only when a table is left out. Each end of an entry pairs an index into the FROM
 * list with a branch of the link.
 */
#include "sql/select/query_links.h"

#include <algorithm>
#include <numeric>

#include "fields/base/type_names.h"
#include "objects/links/object_ptr.h"
#include "objects/links/rdb_relation.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

// The branches of an object pointer.
constexpr uint16_t kPointing = 1;
constexpr uint16_t kTarget = 2;

/// Whether the records with a given value can be looked up. A binary field has an index only when it is
/// unique.
bool IsJoinKey(const KRT_BaseField& field) {
    const FieldType type = field.GetType();
    if (IsBinaryType(type))
        return field.HasFlag(FieldFlag::kUnique);
    return !IsBlobType(type);
}

bool JoinableTypes(FieldType a, FieldType b) {
    return a == b || (IsStringType(a) && IsStringType(b));
}

// The order of the arguments matters, so a caller that accepts both spellings has to ask twice.
bool IsPointerWithRecID(FieldReference pointer, FieldReference other) {
    return pointer.field->GetType() == FieldType::kObjectPtr && other.field->GetType() == FieldType::kRecID;
}

// With three tables, one link is too few, two that touch all three pass, and three are ambiguous.
// A table without a link is reported before a surplus, so three links between the same two tables
// still count as missing.
ErrorCode CheckLinks(const Query& query) {
    // The FROM list must not be empty, or this unsigned subtraction wraps around.
    const size_t needed = query.from.size() - 1;
    if (needed == 0)
        return query.links.empty() ? ErrorCode::kNoError : ErrorCode::kAmbiguousLink;
    std::vector<bool> linked(query.from.size());
    for (const SQL_LInfo& entry : query.links)
        linked[entry.first.item] = linked[entry.second.item] = true;
    if (query.links.size() < needed || std::count(linked.begin(), linked.end(), false) > 0)
        return ErrorCode::kMissingLink;
    return query.links.size() > needed ? ErrorCode::kAmbiguousLink : ErrorCode::kNoError;
}

/// With one link fewer than there are tables, a cycle means that some are not connected.
bool HasCycle(const Query& query) {
    if (query.links.empty())
        return false;
    // Each table starts as its own group, and a link merges the groups of its ends. Five tables
    // with the links 0-1, 1-2, 2-0 and 3-4 pass the count, but the groups become 0,0,0,3,4 and the
    // third link then finds group 0 at both ends.
    std::vector<uint32_t> group(query.from.size());
    std::iota(group.begin(), group.end(), 0);
    for (const SQL_LInfo& entry : query.links) {
        // These are copies because `std::replace` takes its values by reference while it changes
        // the elements.
        const uint32_t kept = group[entry.first.item];
        const uint32_t merged = group[entry.second.item];
        if (kept == merged)
            return true;
        std::replace(group.begin(), group.end(), merged, kept);
    }
    return false;
}

void AddStoredLinks(Query& query, uint32_t first, uint32_t second) {
    const ENX_BaseObject& firstTable = query.TableOf(first);
    const ENX_BaseObject& secondTable = query.TableOf(second);
    for (uint32_t n = 1; n <= firstTable.CountLinksWith(secondTable); ++n) {
        ENX_Link* const link = firstTable.GetLinkWith(secondTable, n);
        // Only the link is compared, not the entries it joins, so a stored link enters the query
        // at most once.
        const auto isListed = [link](const SQL_LInfo& entry) { return entry.link == link; };
        if (std::any_of(query.links.begin(), query.links.end(), isListed))
            continue;
        // Of two aliases of one table, the earlier is the target.
        const bool firstIsTarget = link->GetBranchTable(kTarget) == &firstTable;
        query.links.push_back({link,
                               {first, firstIsTarget ? kTarget : kPointing},
                               {second, firstIsTarget ? kPointing : kTarget},
                               nullptr});
    }
}

}  // namespace

bool AddWrittenLink(Query& query, FieldReference first, FieldReference second) {
    // Every refusal comes before the entry is appended, so false leaves the query unchanged.
    if (first.item == second.item)
        return false;

    SQL_LInfo entry = {nullptr, {first.item, kPointing}, {second.item, kTarget}, nullptr};
    const bool secondPoints = IsPointerWithRecID(second, first);
    if (secondPoints || IsPointerWithRecID(first, second)) {
        auto& pointer = static_cast<F_ObjectPTR&>(*(secondPoints ? second : first).field);
        // A RecID of some other table says nothing about this pointer, even if the types fit.
        if (pointer.GetTarget() != &query.TableOf((secondPoints ? first : second).item))
            return false;
        if (secondPoints)
            std::swap(entry.first.branch, entry.second.branch);
        // The pointer field is itself the link and is only borrowed, whereas a relation made below
        // belongs to the entry.
        entry.link = &pointer;
    } else {
        if (!IsJoinKey(*first.field) || !IsJoinKey(*second.field) ||
            !JoinableTypes(first.field->GetType(), second.field->GetType()))
            return false;
        entry.ownedLink = std::make_unique<ENX_RdbRelation>(*first.field, *second.field);
        entry.link = entry.ownedLink.get();
    }
    // Moving the entry hands over `ownedLink` but leaves the relation where it is, so `entry.link`
    // stays valid.
    query.links.push_back(std::move(entry));
    return true;
}

ErrorCode MakeLinks(Query& query) {
    if (CheckLinks(query) == ErrorCode::kMissingLink) {
        for (uint32_t first = 0; first < query.from.size(); ++first) {
            for (uint32_t second = first + 1; second < query.from.size(); ++second)
                AddStoredLinks(query, first, second);
        }
    }
    // Stored links can overshoot: two tables with two links between them go from missing to
    // ambiguous.
    const ErrorCode fault = CheckLinks(query);
    return fault == ErrorCode::kNoError && HasCycle(query) ? ErrorCode::kMissingLink : fault;
}

}  // namespace quenlo
