#pragma once

#include <functional>

#include "bench/engine.h"

namespace quenlo::bench {

/// What both engines are given, made before any clock runs. It depends on the count alone.
struct Data {
    explicit Data(int32_t count);

    int32_t tenth;
    std::vector<int32_t> records;  ///< All record numbers, shuffled.
    std::vector<Row> rows;
    std::string blob;
    Query byEquality = {.text = "SELECT grp FROM keyed WHERE id = ?", .runs = {}};
    Query byRange = {.text = "SELECT id FROM keyed WHERE id >= ? AND id < ? OR grp >= ? AND grp < ?",
                     .runs = {}};
};

struct Workload {
    const char* name;
    std::function<uint64_t(Engine&)> run;
    bool isTimed = true;  ///< False for a step that only prepares the next, or checks those before.
};

/// Each works on what those before it left. `data` outlives them.
std::vector<Workload> MakeWorkloads(const Data& data);

}  // namespace quenlo::bench
