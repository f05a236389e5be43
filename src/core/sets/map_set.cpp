#include "core/sets/map_set.h"

#include <algorithm>

#include "core/sets/radix_sort.h"

namespace quenlo {
namespace {

using Pair = KRT_MapSet::Pair;

/// Calls `visit` for each run of adjacent pairs with equal keys. It may change the keys of its run.
template <typename Visitor>
void ForEachRun(std::span<Pair> pairs, Visitor visit) {
    for (size_t first = 0, end = 0; first < pairs.size(); first = end) {
        while (end < pairs.size() && pairs[end].key == pairs[first].key)
            ++end;
        visit(pairs.subspan(first, end - first));
    }
}

}  // namespace

void KRT_MapSet::Fill(const KRT_Set& records) {
    const auto walk = records.MakeIterator();
    walk->First();
    for (Pair& pair : mPairs) {
        pair.record = walk->GetCurrent();
        walk->Next();
    }
}

bool KRT_MapSet::Order(uint32_t count, const std::function<SortKey(uint32_t)>& keyOf) {
    for (Pair& pair : mPairs)
        pair.key = 0;
    mTies = true;
    // Refining the single run of all pairs sorts them by the first field like every later one.
    for (uint32_t field = 0; field < count && mTies; ++field) {
        const SortKey key = keyOf(field);
        if (!key.ranks) {
            if (field == 0)
                return false;
            break;
        }
        RefineRanks(*key.ranks, key.ascending);
    }
    SortTies();
    return true;
}

void KRT_MapSet::RefineRanks(RankMap& ranks, bool ascending) {
    if (mPairs.empty())
        return;
    uint32_t rank = 0;
    ForEachRun(mPairs, [&](std::span<Pair> run) {
        if (run.size() > 1) {
            LoadKeys(run, ranks);
            Sort(run, ascending);
        }
        ForEachRun(run, [&](std::span<Pair> stillTied) {
            ++rank;
            for (Pair& pair : stillTied)
                pair.key = rank;
        });
    });
    mTies = rank != Count();
}

void KRT_MapSet::SortTies() {
    if (mTies) {
        ForEachRun(mPairs,
                   [](std::span<Pair> run) { RadixSort(run, [](const Pair& pair) { return pair.record; }); });
    }
}

KRT_ArraySet KRT_MapSet::ToArraySet() {
    KRT_ArraySet records(Count());
    std::transform(mPairs.begin(), mPairs.end(), records.begin(),
                   [](const Pair& pair) { return pair.record; });
    records.SetCount(Count());
    return records;
}

void KRT_MapSet::LoadKeys(std::span<Pair> pairs, RankMap& ranks) {
    for (Pair& pair : pairs)
        pair.key = ranks.Read(pair.record);
}

void KRT_MapSet::Sort(std::span<Pair> pairs, bool ascending) {
    if (ascending)
        RadixSort(pairs, [](const Pair& pair) { return pair.key; });
    else
        RadixSort(pairs, [](const Pair& pair) { return ~pair.key; });
}

}  // namespace quenlo
