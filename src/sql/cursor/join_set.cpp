/*
 * Answers a query by walking the records of one entry and following links from each to the others.
 * Run turns the conditions into mSets, plans mSteps, thins the sets against the direction of the
 * walk and then joins. During the join mRecords holds the record of each entry reached so far, and
 * complete combinations go to mRows. The order matters: planning compares the counts of the sets,
 * and both later passes over the sets read the first step.
 */
#include "sql/cursor/join_set.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "core/base/scope_guard.h"
#include "objects/table/base_object.h"

namespace quenlo {

KRT_ArraySet ENX_JoinSet::Run() {
    // Without links the query has a single table, since one whose tables are not all linked fails to parse.
    // That common case needs no list of sets.
    if (mQuery.links.empty()) {
        std::optional<FoundRecords> set;
        for (const SQL_Condition& condition : mQuery.conditions)
            Narrow(set, condition);
        if (!set)
            set = mQuery.TableOf(0).GetAllRecords();
        return std::move(*set).ToArraySet();
    }
    MakeTableSets();
    for (uint32_t item = 0; item < mSets.size(); ++item) {
        if (mSets[item] ? mSets[item]->IsEmpty() : mQuery.TableOf(item).GetRecordCount() == 0)
            return std::move(mRows);
    }
    PlanSteps();
    FillLongWalkSets();
    NarrowSets();
    Join();
    // An entry can take part in the join without being in mQuery.tables, so a record with two
    // partners in such an entry gives the same row twice.
    if (mQuery.distinct)
        RemoveRepeatedRows();
    return std::move(mRows);
}

void ENX_JoinSet::MakeTableSets() {
    mSets.resize(mQuery.from.size());
    for (const SQL_Condition& condition : mQuery.conditions)
        Narrow(mSets[condition.item], condition);
}

void ENX_JoinSet::Narrow(std::optional<FoundRecords>& set, const SQL_Condition& condition) const {
    FoundRecords found =
        mQuery.TableOf(condition.item).SelectByCondition(condition.node, set ? &*set : nullptr);
    if (set)
        set->Intersect(found);
    else
        set = std::move(found);
}

void ENX_JoinSet::FillLongWalkSets() {
    const uint32_t walkedCount = CountAt(mSteps.front().from.item);
    for (uint32_t item = 0; item < mSets.size(); ++item) {
        if (walkedCount > FoundRecords::GetArrayLimit(GetHighestAt(item)))
            SetAt(item);
    }
}

void ENX_JoinSet::PlanSteps() {
    const SQL_LInfo& start = mQuery.links.front();
    const bool secondIsSmaller = CountAt(start.second.item) < CountAt(start.first.item);
    std::vector<bool> joined(mQuery.from.size());
    // One end of the first link is joined here, so that link becomes the first step and its `from`
    // is the entry to walk. On a tie that is the link's first end.
    joined[(secondIsSmaller ? start.second : start.first).item] = true;

    // The links are a tree, so one of them has exactly one end joined until all are used.
    while (mSteps.size() < mQuery.links.size()) {
        const SQL_LInfo& entry = *std::find_if(
            mQuery.links.begin(), mQuery.links.end(),
            [&](const SQL_LInfo& link) { return joined[link.first.item] != joined[link.second.item]; });
        const bool forward = joined[entry.first.item];
        // With links 0-1 and 1-2, and entry 1 smaller than entry 0, the steps are 1 to 0, then 1
        // to 2.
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
    const uint64_t walkedCount = CountAt(mSteps.front().from.item);
    // Backwards, so that an entry's set is already thinned by the steps beyond it when it thins
    // the one nearer to the start.
    for (auto step = mSteps.rbegin(); step != mSteps.rend(); ++step) {
        const uint32_t nearer = step->from.item;
        // Estimates how many nearer records point to one record. With highest records 1000 and 300
        // that is 4, so 10 records at the far end count as 2 * 4 * 10 = 80, and the pass is made
        // only for a walk of at least 80.
        const uint64_t partnersEach = GetHighestAt(nearer) / GetHighestAt(step->to.item) + 1;
        if (step->link->GetLinkType() != LinkType::kObjectPtr ||
            2 * partnersEach * CountAt(step->to.item) > walkedCount)
            continue;
        KRT_ArraySet linked;
        SetAt(step->to.item).ForEach([&](RecID record) {
            step->link->FindLinked(step->to.branch, record, step->partners);
            for (const RecID partner : step->partners) {
                if (Includes(nearer, partner))
                    linked.Append(partner);
            }
        });
        // Replacing the set loses no earlier condition, because Includes has tested each partner
        // against the old one.
        mSets[nearer] = FoundRecords(GetHighestAt(nearer), std::move(linked));
    }
}

void ENX_JoinSet::Join() {
    // Set up before the first branch opens, so that a failure halfway also closes those already
    // open.
    const ScopeGuard closeBranches([this] {
        for (const Step& step : mSteps)
            step.link->CloseBranches();
    });
    for (const Step& step : mSteps)
        step.link->OpenBranch(step.from.branch);

    mRecords.resize(mQuery.from.size());
    const uint32_t walked = mSteps.front().from.item;
    SetAt(walked).ForEach([&](RecID record) {
        mRecords[walked] = record;
        JoinPartners();
    });
}

// mSteps[depth - 1] is the step being moved on; one without further partners hands control back to
// the step before. If record 1 leads to 4 and 5, 4 leads to 7 and 8, and 5 to nothing, the rows
// are 1-4-7 and 1-4-8.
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
        if (Includes(step.to.item, partner)) {
            mRecords[step.to.item] = partner;
            return true;
        }
    }
    return false;
}

uint32_t ENX_JoinSet::CountAt(uint32_t item) const {
    return mSets[item] ? mSets[item]->Count() : mQuery.TableOf(item).GetRecordCount();
}

uint32_t ENX_JoinSet::GetHighestAt(uint32_t item) const {
    return mQuery.TableOf(item).GetRecordTable().GetHighestRecord();
}

bool ENX_JoinSet::Includes(uint32_t item, RecID record) const {
    return mSets[item] ? mSets[item]->Include(record)
                       : mQuery.TableOf(item).GetRecordTable().RecordExists(record);
}

FoundRecords& ENX_JoinSet::SetAt(uint32_t item) {
    if (!mSets[item])
        mSets[item] = mQuery.TableOf(item).GetAllRecords();
    return *mSets[item];
}

void ENX_JoinSet::RemoveRepeatedRows() {
    // An open hash table, at most half full, of the rows that are kept.
    const size_t width = mQuery.tables.size();
    // Three rows ask for 6 slots and get 8. The power of two lets a mask pick the slot, and an
    // empty result still gets one slot.
    std::vector<const RecID*> slots(std::bit_ceil(2 * (mRows.Count() / width)));
    const size_t mask = slots.size() - 1;

    // Kept rows are packed towards the front during the reading. keptEnd never passes the row
    // being read, so no unread row is overwritten, and the first of equal rows stays.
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
