#pragma once

#include <functional>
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

/// Orders records by one or more fields: Fill, then Order, then ToArraySet.
class KRT_MapSet {
public:
    struct Pair {
        uint32_t key;
        RecID record;
    };

    /// One field of an ordering: the ranks of its records, null when it has none, and its direction.
    struct SortKey {
        RankMap* ranks = nullptr;
        bool ascending = true;
    };

    explicit KRT_MapSet(uint32_t count) : mPairs(count) {}

    uint32_t Count() const { return static_cast<uint32_t>(mPairs.size()); }
    /// The pairs are open to the owner.
    std::span<Pair> Pairs() { return mPairs; }

    /// Stores the records of a set of Count() members, in the order of its iterator.
    void Fill(const KRT_Set& records);

    /// Orders the pairs, which all tie to begin with, by the fields 0 to `count` - 1 in turn: `keyOf(n)` is
    /// asked for field n only while some pairs still tie, and the ordering ends at the first field without
    /// ranks. Pairs that tie at the end are in record order. No values are compared: a field's key is the
    /// rank of a record. False, with the pairs in their order, when field 0 has no ranks.
    bool Order(uint32_t count, const std::function<SortKey(uint32_t)>& keyOf);

    /// The records in pair order.
    KRT_ArraySet ToArraySet();

private:
    /// Orders each run of equal keys by the next field, whose ranks are read for tied records only, and
    /// renumbers all keys as dense ranks from 1.
    void RefineRanks(RankMap& ranks, bool ascending);
    /// Orders each run of equal keys by ascending record number.
    void SortTies();

    static void LoadKeys(std::span<Pair> pairs, RankMap& ranks);
    /// Sorts by key. Equal keys end up in no particular order.
    static void Sort(std::span<Pair> pairs, bool ascending);

    std::vector<Pair> mPairs;
    bool mTies = true;  // Whether adjacent pairs may have equal keys.
};

}  // namespace quenlo
