#pragma once

#include <span>
#include <vector>

#include "core/sets/array_set.h"

namespace quenlo {

/// Gives each record its rank in the order of one field. The sort maps of the indexes implement it.
class RankMap {
public:
    virtual uint32_t Read(RecID record) = 0;

protected:
    ~RankMap() = default;
};

/// Orders records by one or more fields: Fill, LoadKeys and Sort for the first field; then CheckTies, and
/// RefineRanks for each further field while HasTies; then ToArraySet.
class KRT_MapSet {
public:
    struct Pair {
        uint32_t key;
        RecID record;
    };

    explicit KRT_MapSet(uint32_t count) : mPairs(count) {}

    uint32_t Count() const { return static_cast<uint32_t>(mPairs.size()); }
    /// The pairs are open to the owner.
    std::span<Pair> Pairs() { return mPairs; }

    /// Stores the records of a set of Count() members, in the order of its iterator.
    void Fill(const KRT_Set& records);
    /// Makes each record's rank its key.
    void LoadKeys(RankMap& ranks) { LoadKeys(mPairs, ranks); }

    /// Sorts all pairs by key. Equal keys end up in no particular order.
    void Sort(bool ascending) { Sort(mPairs, ascending); }
    static void SortAscending(std::span<Pair> pairs);
    static void SortDescending(std::span<Pair> pairs);

    /// Whether adjacent pairs may have equal keys; true until CheckTies or RefineRanks finds otherwise.
    bool HasTies() const { return mTies; }
    void SetTies(bool ties) { mTies = ties; }
    void CheckTies();
    /// Orders each run of equal keys by the next field, whose ranks are read for tied records only, and
    /// renumbers all keys as dense ranks from 1.
    void RefineRanks(RankMap& ranks, bool ascending);
    /// Orders each run of equal keys by ascending record number.
    void SortTies();

    /// The records in pair order, after SortTies.
    KRT_ArraySet ToArraySet();

private:
    static void LoadKeys(std::span<Pair> pairs, RankMap& ranks);
    static void Sort(std::span<Pair> pairs, bool ascending);

    std::vector<Pair> mPairs;
    bool mTies = true;
};

}  // namespace quenlo
