#include "sql/cursor/join_set.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "core/base/scope_guard.h"
#include "objects/table/base_object.h"

namespace quenlo {

KRT_ArraySet ENX_JoinSet::Run() {
    MakeTableSets();
    if (mQuery.links.empty())
        return std::move(mSets.front()).ToArraySet();
    if (std::none_of(mSets.begin(), mSets.end(), [](const FoundRecords& set) { return set.IsEmpty(); })) {
        PlanSteps();
        NarrowSets();
        Join();
        if (mQuery.distinct)
            RemoveRepeatedRows();
    }
    return std::move(mRows);
}

void ENX_JoinSet::MakeTableSets() {
    std::vector<std::optional<FoundRecords>> selected(mQuery.from.size());
    for (const SQL_Condition& condition : mQuery.conditions) {
        std::optional<FoundRecords>& set = selected[condition.item];
        FoundRecords found =
            mQuery.TableOf(condition.item).SelectByCondition(condition.node, set ? &*set : nullptr);
        if (set)
            set->Intersect(found);
        else
            set = std::move(found);
    }
    for (uint32_t item = 0; item < selected.size(); ++item)
        mSets.push_back(selected[item] ? std::move(*selected[item])
                                       : FoundRecords(mQuery.TableOf(item).GetAllRecords()));
}

void ENX_JoinSet::PlanSteps() {
    const SQL_LInfo& start = mQuery.links.front();
    const bool secondIsSmaller = mSets[start.second.item].Count() < mSets[start.first.item].Count();
    std::vector<bool> joined(mQuery.from.size());
    joined[(secondIsSmaller ? start.second : start.first).item] = true;

    // The links are a tree, so one of them has exactly one end joined until all are used.
    while (mSteps.size() < mQuery.links.size()) {
        const SQL_LInfo& entry = *std::find_if(
            mQuery.links.begin(), mQuery.links.end(),
            [&](const SQL_LInfo& link) { return joined[link.first.item] != joined[link.second.item]; });
        const bool forward = joined[entry.first.item];
        mSteps.push_back({entry.link, forward ? entry.first : entry.second,
                          forward ? entry.second : entry.first, KRT_ArraySet()});
        joined[mSteps.back().to.item] = true;
    }
}

// The order of the rows fixes where the walk starts, though the narrowest condition may lie links away.
// Following the pointers back from there first takes out the records that could end in no row.
void ENX_JoinSet::NarrowSets() {
    if (mSteps.size() < 2)
        return;
    const uint64_t walkedCount = mSets[mSteps.front().from.item].Count();
    for (auto step = mSteps.rbegin(); step != mSteps.rend(); ++step) {
        FoundRecords& nearer = mSets[step->from.item];
        const FoundRecords& farther = mSets[step->to.item];
        const uint64_t partnersEach = nearer.BitCount() / farther.BitCount() + 1;
        if (step->link->GetLinkType() != LinkType::kObjectPtr ||
            2 * partnersEach * farther.Count() > walkedCount)
            continue;
        KRT_ArraySet linked;
        farther.ForEach([&](RecID record) {
            step->link->FindLinked(step->to.branch, record, step->partners);
            linked.Append({step->partners.begin(), step->partners.end()});
        });
        nearer.Intersect(FoundRecords(nearer.BitCount(), std::move(linked)));
    }
}

void ENX_JoinSet::Join() {
    const ScopeGuard closeBranches([this] {
        for (const Step& step : mSteps)
            step.link->CloseBranches();
    });
    for (const Step& step : mSteps)
        step.link->OpenBranch(step.from.branch);

    const uint32_t walked = mSteps.front().from.item;
    mSets[walked].ForEach([&](RecID record) {
        mRecords[walked] = record;
        JoinPartners();
    });
}

void ENX_JoinSet::JoinPartners() {
    FindPartners(mSteps.front());
    for (size_t depth = 1; depth > 0;) {
        if (!MoveToNextPartner(mSteps[depth - 1])) {
            --depth;
        } else if (depth < mSteps.size()) {
            FindPartners(mSteps[depth++]);
        } else {
            for (const uint32_t item : mQuery.tables)
                mRows.Append(mRecords[item]);
        }
    }
}

void ENX_JoinSet::FindPartners(Step& step) {
    step.nextPartner = 0;
    step.link->FindLinked(step.from.branch, mRecords[step.from.item], step.partners);
}

bool ENX_JoinSet::MoveToNextPartner(Step& step) {
    while (step.nextPartner < step.partners.Count()) {
        const RecID partner = step.partners[step.nextPartner++];
        if (mSets[step.to.item].Include(partner)) {
            mRecords[step.to.item] = partner;
            return true;
        }
    }
    return false;
}

void ENX_JoinSet::RemoveRepeatedRows() {
    // An open hash table, at most half full, of the rows that are kept.
    const size_t width = mQuery.tables.size();
    std::vector<const RecID*> slots(std::bit_ceil(2 * (mRows.Count() / width)));
    const size_t mask = slots.size() - 1;

    RecID* keptEnd = mRows.begin();
    for (const RecID* row = mRows.begin(); row != mRows.end(); row += width) {
        uint64_t hash = 0;
        for (size_t i = 0; i < width; ++i)
            hash = (hash + row[i]) * 0x9E3779B97F4A7C15;
        size_t slot = static_cast<size_t>(hash >> 32) & mask;
        while (slots[slot] != nullptr && !std::equal(row, row + width, slots[slot]))
            slot = (slot + 1) & mask;
        if (slots[slot] == nullptr) {
            slots[slot] = keptEnd;
            for (size_t i = 0; i < width; ++i)
                *keptEnd++ = row[i];
        }
    }
    mRows.SetCount(static_cast<uint32_t>(keptEnd - mRows.begin()));
}

}  // namespace quenlo
