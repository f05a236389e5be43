/*
 * Compares bit sets, record arrays, found records and sorted maps with plain standard containers.
 * `Walk` flattens a `KRT_Set` into a vector, `ArrayOf` goes the other way, and `ExpectMembers`
 * holds a bit set against a `std::set` by walking it in both directions, counting and asking for
 * positions. Random operands come from generators with fixed seeds, so a failing round repeats.
 * The sorting tests let `KRT_MapSet` ask for its keys field by field and compare its order with
 * that of a standard sort.
 */
#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "core/sets/array_set.h"
#include "core/sets/bit_set.h"
#include "core/sets/found_records.h"
#include "core/sets/map_set.h"

namespace quenlo {
namespace {

using Records = std::vector<RecID>;

Records Walk(const KRT_Set& set) {
    Records records;
    const auto walk = set.MakeIterator();
    for (bool more = walk->First(); more; more = walk->Next()) {
        records.push_back(walk->GetCurrent());
    }
    return records;
}

KRT_ArraySet ArrayOf(const Records& records) {
    KRT_ArraySet set;
    set.Append(records);
    return set;
}

void ExpectMembers(const KRT_BitSet& set, const std::set<RecID>& model) {
    const Records expected(model.begin(), model.end());
    ASSERT_EQ(Walk(set), expected);
    ASSERT_EQ(Walk(KRT_ArraySet(set)), expected);
    ASSERT_EQ(set.Count(), expected.size());
    ASSERT_EQ(set.IsEmpty(), expected.empty());

    Records backwards;
    KRT_BitSetIterator walk(set);
    for (RecID record = walk.LastValue(); record != 0; record = walk.PrevValue()) {
        backwards.push_back(record);
    }
    ASSERT_EQ(backwards, Records(expected.rbegin(), expected.rend()));
    // The step grows with n, giving 1, 2, 4, 7, 11, 17 and so on, so a set of thousands needs few
    // probes. Positions count from 1.
    for (uint32_t n = 1; n <= expected.size(); n += 1 + n / 2) {
        ASSERT_EQ(set.GetNthMember(n), expected[n - 1]);
    }
    ASSERT_FALSE(walk.GoToNth(0));
    ASSERT_FALSE(walk.GoToNth(set.Count() + 1));
}

TEST(BitSet, AgreesWithAModelAroundEveryWordBoundary) {
    std::mt19937 random(1);
    for (const uint32_t size : {0U, 1U, 24U, 25U, 63U, 64U, 65U, 4095U, 4096U, 4097U, 13000U}) {
        SCOPED_TRACE(size);
        KRT_BitSet all(size);
        all.SetRange(0, size + 5);
        KRT_BitSet set(size);
        std::set<RecID> model;
        for (int round = 0; round < 60; ++round) {
            // Yields 1 to size + 2, so some operands name records just outside the set, which it
            // must drop.
            const auto anyRecord = [&] { return static_cast<RecID>(1 + random() % (size + 2)); };
            const RecID single = anyRecord();
            const RecID from = anyRecord();
            const RecID to = from + static_cast<RecID>(random() % 150) - 1;
            KRT_BitSet other(size);
            other.Add(0);
            other.Add(single);
            other.SetRange(from, to);
            const auto operation = random() % 6;
            std::set<RecID> next;
            for (RecID record = 1; record <= size; ++record) {
                const bool a = model.contains(record);
                const bool b = record == single || (from <= record && record <= to);
                ASSERT_EQ(other.Include(record), b);
                const bool outcomes[] = {a || b, a || b, a && b, a && b, a && !b, !a};
                if (outcomes[operation]) {
                    next.insert(record);
                }
            }
            switch (operation) {
                case 0: set.Union(other); break;
                case 1: set = KRT_BitSet::MakeUnion(set, other); break;
                case 2: set.Intersect(other); break;
                case 3: set = KRT_BitSet::MakeIntersection(set, other); break;
                case 4: set.Subtract(other); break;
                // The model's complement holds 1 to `size` only; intersecting with `all` limits
                // the inverted set to the same records.
                default: set.Invert(); set.Intersect(all);
            }
            model = std::move(next);
            ASSERT_NO_FATAL_FAILURE(ExpectMembers(KRT_BitSet(set), model));
        }
    }
}

TEST(BitSet, CombinesSetsOfDifferentSizes) {
    KRT_BitSet wide(100, ArrayOf({90, 0, 1, 5, 40, 101, 5}));
    const KRT_BitSet narrow(20, ArrayOf({5, 7}));
    ExpectMembers(KRT_BitSet::MakeUnion(narrow, wide), {1, 5, 7, 40, 90});
    ExpectMembers(KRT_BitSet::MakeIntersection(wide, narrow), {5});
    ExpectMembers(KRT_BitSet::MakeIntersection(wide, KRT_BitSet()), {});

    // In place, the narrower operand decides only about its own range: 1 goes, but 40 and 90 stay,
    // where MakeIntersection above gave 5 alone.
    wide.Intersect(narrow);
    ExpectMembers(wide, {5, 40, 90});
    // Shrinking to 89 drops 90 for good, so growing to 5000 must not bring it back.
    wide.Resize(89);
    wide.Resize(5000);
    wide.Add(5000);
    wide.Remove(5);
    ExpectMembers(wide, {40, 5000});
}

TEST(BitSet, LoadsAStoredMapLowBitFirst) {
    const uint8_t map[] = {0x05, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0xFF};
    // Bit i of byte b is record 8b + i + 1: the top bit of byte 7 is 8 * 7 + 7 + 1 = 64. A size of
    // 74 keeps two of the last byte's eight records.
    ExpectMembers(KRT_BitSet(74, map), {1, 3, 64, 65, 73, 74});
    ExpectMembers(KRT_BitSet(2, map), {1});
    ExpectMembers(KRT_BitSet(0, map), {});
    EXPECT_EQ(KRT_BitSet(1000, map).Count(), 12U);
}

TEST(ArraySet, KeepsItsOrderUntilSorted) {
    KRT_ArraySet set = ArrayOf({7, 3});
    set.AppendReversed(Records{1, 8, 9});
    set.Remove(4, 1);
    EXPECT_EQ(Walk(set), (Records{7, 3, 9, 1}));
    EXPECT_TRUE(set.Include(1));

    KRT_ArraySetIterator walk(set);
    // A failed step keeps the position: after Prev fails the walk is still on 7, so the next value
    // is 3. A failed GoToNth does lose it, and GetCurrent then gives 0.
    EXPECT_FALSE(walk.Prev());
    EXPECT_EQ(walk.NextValue(), 3U);
    EXPECT_EQ(walk.LastValue(), 1U);
    EXPECT_FALSE(walk.Next());
    EXPECT_EQ(walk.PrevValue(), 9U);
    EXPECT_FALSE(walk.GoToNth(5));
    EXPECT_EQ(walk.GetCurrent(), 0U);

    // Sorted and cut to three, the set is 1, 3, 7. Appending 2 behind 7 breaks the order again,
    // and Include has to find it all the same.
    set.Sort();
    set.SetCount(3);
    EXPECT_TRUE(set.Include(7));
    EXPECT_FALSE(set.Include(9));
    set.Append(2);
    EXPECT_TRUE(set.Include(2));
    set.SetCapacity(2);
    EXPECT_EQ(Walk(set), (Records{1, 3}));
}

TEST(ArraySet, UnionSortsItsOperandsAndKeepsTheirOwnDuplicates) {
    KRT_ArraySet a = ArrayOf({3, 1, 2, 1});
    KRT_ArraySet b = ArrayOf({5, 1, 2});
    // Sorted, the operands are 1, 1, 2, 3 and 1, 2, 5. A record that both hold comes out as often
    // as the operand with more of it has it, so 1 appears twice and 2 once.
    EXPECT_EQ(Walk(a.MakeUnion(b)), (Records{1, 1, 2, 3, 5}));
    EXPECT_EQ(Walk(b), (Records{1, 2, 5}));
}

TEST(FoundRecords, KeepsAnArraysRecordsWithinItsSizeOnceInAscendingOrder) {
    const std::tuple<uint32_t, Records, Records> cases[] = {
        {10, {}, {}},     {10, {0}, {}},     {10, {11}, {}},
        {10, {10}, {10}}, {10, {1, 1}, {1}}, {10, {7, 0, 3, 7, 12, 1}, {1, 3, 7}},
    };
    for (const auto& [bitCount, given, kept] : cases) {
        const FoundRecords found(bitCount, ArrayOf(given));
        Records members;
        found.ForEach([&](RecID record) { members.push_back(record); });
        EXPECT_EQ(members, kept) << given.size();
        EXPECT_TRUE(found.IsArray());
    }
}

// Ranks are multiples of UINT32_MAX / distinct, for three values 0, 1431655765 and 2863311530. Few
// values give many ties, and the largest need an unsigned comparison. Slot 0 lets a record number
// index the vector directly.
struct RandomRanks final : RankMap {
    RandomRanks(std::mt19937& random, uint32_t count, uint32_t distinct) : ranks(count + 1) {
        for (uint32_t& rank : ranks) {
            rank = static_cast<uint32_t>(random() % distinct) * (UINT32_MAX / distinct);
        }
    }
    uint32_t Read(RecID record) override { return ranks[record]; }
    std::vector<uint32_t> ranks;
};

TEST(MapSet, SortsByEachFieldInTurnAndThenByRecord) {
    std::mt19937 random(2);
    for (const uint32_t count : {0U, 1U, 40U, 5000U}) {
        RandomRanks first(random, count, 3);
        RandomRanks second(random, count, 20);
        RandomRanks third(random, count, 30);
        KRT_BitSet records(count);
        records.SetRange(1, count);

        const KRT_MapSet::SortKey keys[] = {{&first, false}, {&second, true}, {&third, false}};
        KRT_MapSet map(count);
        map.Fill(records);
        ASSERT_TRUE(map.Order(3, [&](uint32_t field) { return keys[field]; }));

        Records expected = Walk(records);
        // Complementing an unsigned rank reverses its order, which turns the two descending fields
        // into ascending parts of the tuple. The record comes last because 5000 records share at
        // most 3 * 20 * 30 = 1800 rank combinations, so ties are certain.
        const auto key = [&](RecID r) {
            return std::tuple(~first.Read(r), second.Read(r), ~third.Read(r), r);
        };
        std::sort(expected.begin(), expected.end(), [&](RecID a, RecID b) { return key(a) < key(b); });
        EXPECT_EQ(Walk(map.ToArraySet()), expected);
    }
}

TEST(MapSet, OrderEndsAtTheFirstFieldWithoutRanksAndAsksNoFurther) {
    std::mt19937 random(3);
    RandomRanks first(random, 100, 4);
    KRT_BitSet records(100);
    records.SetRange(1, 100);
    std::vector<uint32_t> asked;
    const auto keyOf = [&](const std::vector<KRT_MapSet::SortKey>& keys) {
        return [&asked, keys](uint32_t field) {
            asked.push_back(field);
            return keys[field];
        };
    };

    KRT_MapSet map(100);
    map.Fill(records);
    // The empty key at field 1 ends the sort: field 2 is not asked for, and the ranks of field 0
    // are enough for a true result.
    ASSERT_TRUE(map.Order(3, keyOf({{&first, true}, {}, {&first, false}})));
    Records expected = Walk(records);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](RecID a, RecID b) { return first.Read(a) < first.Read(b); });
    EXPECT_EQ(Walk(map.ToArraySet()), expected);
    EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1}));

    asked.clear();
    KRT_MapSet unordered(100);
    unordered.Fill(records);
    EXPECT_FALSE(unordered.Order(2, keyOf({{}, {&first, true}})));
    EXPECT_EQ(Walk(unordered.ToArraySet()), Walk(records));
    EXPECT_EQ(asked, (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace quenlo
