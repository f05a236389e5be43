/*
 * Makes the data and the list of workloads that both engines are run on. Data draws rows, record
 * numbers, a BLOB and query parameters from one generator with a fixed seed. MakeWorkloads wraps
 * engine calls as functions that return a checksum, a count of changed records, or 0. The list is
 * in working order, since later entries read, change or check what earlier ones stored.
 */
#include "bench/workloads.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace quenlo::bench {
namespace {

constexpr size_t kBlobSize = 100'000;
constexpr int32_t kRecordsPerBlob = 1000;
constexpr int kEqualitySelects = 10'000;
constexpr int kRangeSelects = 100;
/// Each of the two ranges of a select spans this part of its field's values.
constexpr int32_t kRangeDivisor = 200;

auto Select(Query query) {
    return [query = std::move(query)](Engine& engine) { return engine.Select(query); };
}

auto Execute(std::string statement) {
    return [statement = std::move(statement)](Engine& engine) { return engine.Execute(statement); };
}

/// A change without a result of its own: the workloads that read what it wrote check it.
template <class Action>
auto Change(Action action) {
    // Returning 0 for every engine makes the comparison of results pass for such a step.
    return [action](Engine& engine) {
        action(engine);
        return uint64_t{0};
    };
}

}  // namespace

Data::Data(int32_t count) : tenth(count / 10), records(count), blob(kBlobSize, '\0') {
    std::mt19937 random(1);
    // Gives 0 to bound - 1. The bound must not be 0, so `count` has to be at least 10 for `tenth`
    // to serve as one.
    const auto below = [&](int32_t bound) { return static_cast<int32_t>(random() % bound); };

    // One permutation of 1 to count serves twice: as the order of reading by record number, and as
    // the ids, which are thereby unique and unsorted.
    std::iota(records.begin(), records.end(), 1);
    std::shuffle(records.begin(), records.end(), random);
    rows.reserve(records.size());
    for (const int32_t id : records) {
        // Parents lie in 1 to tenth, the record numbers that AddParents creates. Quarters are
        // exact in a double, and a day of at most 28 exists in every month.
        rows.push_back({id, below(tenth), 1 + below(tenth), below(count) / 4.0, 1950 + below(70),
                        1 + below(12), 1 + below(28), "name " + std::to_string(below(count))});
    }
    std::generate(blob.begin(), blob.end(), [&] { return static_cast<char>(random()); });

    // Every number drawn is an existing id, so each select finds one row until records are
    // deleted.
    for (int i = 0; i < kEqualitySelects; ++i)
        byEquality.runs.push_back({1 + below(count)});
    for (int i = 0; i < kRangeSelects; ++i) {
        const int32_t id = below(count);
        const int32_t grp = below(tenth);
        // With 100000 records the ranges span 500 ids and 50 groups.
        byRange.runs.push_back({id, id + count / kRangeDivisor, grp, grp + tenth / kRangeDivisor});
    }
}

std::vector<Workload> MakeWorkloads(const Data& data) {
    // One BLOB for each 1000 rows, so 100000 rows give 100. It is a local, so the workload copies
    // it, while `data` is captured by reference.
    const auto blobCount = static_cast<uint32_t>(data.rows.size() / kRecordsPerBlob);
    const auto addFamilies = [&](Engine& engine) {
        engine.AddParents(data.tenth);
        engine.AddChildren(data.rows);
    };
    return {
        {"add without an index", Change([&](Engine& engine) { engine.Add("plain", data.rows); })},
        {"add with two indexes", Change([&](Engine& engine) { engine.Add("keyed", data.rows); })},
        {"build an index", Change([](Engine& engine) { engine.BuildIndex("plain", "grp"); })},
        {"read by record number", [&](Engine& engine) { return engine.ReadRecords("plain", data.records); }},
        {"scan one column", Select({.text = "SELECT id FROM plain"})},
        {"scan all columns", [](Engine& engine) { return engine.ScanAllColumns("plain"); }},
        {"select by equality", Select(data.byEquality)},
        {"select by range", Select(data.byRange)},
        {"order by", Select({.text = "SELECT id FROM plain ORDER BY grp", .isOrdered = true})},
        {"add parents and children", Change(addFamilies), false},
        {"pointer join",
         Select(
             {.text = "SELECT id, code FROM children, parents WHERE parent = parents.RecID", .columns = 2})},
        {"update a tenth",
         Execute("UPDATE keyed SET amount = 1.5 WHERE id <= " + std::to_string(data.tenth))},
        {"delete a tenth", Execute("DELETE FROM keyed WHERE id > " + std::to_string(9 * data.tenth))},
        {"scan what is left", [](Engine& engine) { return engine.ScanAllColumns("keyed"); }, false},
        {"write BLOBs", Change([&, blobCount](Engine& engine) { engine.WriteBlobs(blobCount, data.blob); })},
        {"read BLOBs", [](Engine& engine) { return engine.ReadBlobs(); }},
    };
}

}  // namespace quenlo::bench
