// Runs the same workloads on Quenlo and on SQLite, checks that the results agree, prints the median times and
// writes them to FOLDER/bench.csv.
//
//     bench FOLDER RECORDS ROUNDS

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>

#include "bench/engine.h"

namespace quenlo::bench {
namespace {

struct Workload {
    const char* name;  ///< Null for a step that only prepares the next.
    std::function<uint64_t(Engine&)> run;
    std::array<std::vector<double>, 2> seconds = {};
    std::array<uint64_t, 2> result = {};
};

struct Data {
    explicit Data(int32_t count) : tenth(count / 10), records(count), blob(100'000, 'b') {
        std::mt19937 random(1);
        const auto below = [&](int32_t bound) { return static_cast<int32_t>(random() % bound); };
        std::iota(records.begin(), records.end(), 1);
        std::shuffle(records.begin(), records.end(), random);
        for (const int32_t id : records) {
            rows.push_back({id, below(tenth), 1 + below(tenth), below(count) / 4.0, 1950 + below(70),
                            1 + below(12), 1 + below(28), "name " + std::to_string(below(count))});
        }
        for (int i = 0; i < 10'000; ++i)
            byEquality.runs.push_back({1 + below(count)});
        for (int i = 0; i < 100; ++i) {
            const int32_t id = below(count);
            const int32_t grp = below(tenth);
            byRange.runs.push_back({id, id + count / 200, grp, grp + tenth / 200});
        }
    }

    int32_t tenth;
    std::vector<int32_t> records;  ///< All record numbers, shuffled.
    std::vector<Row> rows;
    std::string blob;
    Queries byEquality = {"SELECT grp FROM keyed WHERE id = ?", {}};
    Queries byRange = {"SELECT id FROM keyed WHERE id >= ? AND id < ? OR grp >= ? AND grp < ?", {}};
};

/// Each works on what those before it left.
std::vector<Workload> MakeWorkloads(const Data& data) {
    const auto select = [](const char* text, bool ordered) {
        return [=](Engine& engine) { return engine.Select({text, {{}}}, ordered); };
    };
    const auto execute = [](const std::string& text) {
        return [=](Engine& engine) { return engine.Execute(text); };
    };
    const auto change = [](auto action) {
        return [=](Engine& engine) {
            action(engine);
            return uint64_t{0};
        };
    };
    const std::string aTenth = " WHERE id <= " + std::to_string(data.tenth);
    return {
        {"add without an index", change([&](Engine& engine) { engine.Add("plain", data.rows); })},
        {"add with two indexes", change([&](Engine& engine) { engine.Add("keyed", data.rows); })},
        {"build an index", change([](Engine& engine) { engine.BuildIndex("plain", "grp"); })},
        {"read by record number", [&](Engine& engine) { return engine.ReadRecords(data.records); }},
        {"scan one column", select("SELECT id FROM plain", false)},
        {"scan all columns", [](Engine& engine) { return engine.ScanAllColumns(); }},
        {"select by equality", [&](Engine& engine) { return engine.Select(data.byEquality, false); }},
        {"select by range", [&](Engine& engine) { return engine.Select(data.byRange, false); }},
        {"order by", select("SELECT id FROM plain ORDER BY grp", true)},
        {nullptr, change([&](Engine& engine) {
             engine.AddParents(data.tenth);
             engine.AddChildren(data.rows);
         })},
        {"pointer join",
         select("SELECT id, code FROM children, parents WHERE parent = parents.RecID", false)},
        {"update a tenth", execute("UPDATE keyed SET amount = 1.5" + aTenth)},
        {"delete a tenth", execute("DELETE FROM keyed" + aTenth)},
        {"write BLOBs", change([&](Engine& engine) { engine.WriteBlobs(data.tenth / 100, data.blob); })},
        {"read BLOBs", [](Engine& engine) { return engine.ReadBlobs(); }},
    };
}

void RunRound(std::vector<Workload>& workloads, const std::string& folder) {
    const std::array makers = {MakeQuenlo, MakeSQLite};
    for (size_t side = 0; side < makers.size(); ++side) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::unique_ptr<Engine> engine = makers[side](folder);
        for (Workload& workload : workloads) {
            const auto start = std::chrono::steady_clock::now();
            workload.result[side] = workload.run(*engine);
            const std::chrono::duration<double> time = std::chrono::steady_clock::now() - start;
            workload.seconds[side].push_back(time.count());
        }
    }
    std::filesystem::remove_all(folder);
    for (const Workload& workload : workloads) {
        if (workload.result[0] != workload.result[1])
            throw std::runtime_error(std::string("the results differ: ") + workload.name);
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(std::vector<Workload> workloads, const std::string& csvPath) {
    std::erase_if(workloads, [](const Workload& workload) { return workload.name == nullptr; });
    std::ofstream csv(csvPath);
    csv << "workload,quenlo_seconds,sqlite_seconds\n";
    std::printf("| Workload               | Quenlo, s | SQLite, s | Ratio |\n|---|--:|--:|--:|\n");
    double logSum = 0;
    for (const Workload& workload : workloads) {
        const double ours = Median(workload.seconds[0]);
        const double theirs = Median(workload.seconds[1]);
        csv << workload.name << ',' << ours << ',' << theirs << '\n';
        std::printf("| %-22s | %9.3f | %9.3f | %5.2f |\n", workload.name, ours, theirs, ours / theirs);
        logSum += std::log(ours / theirs);
    }
    std::printf("| geometric mean         |           |           | %5.2f |\n",
                std::exp(logSum / static_cast<double>(workloads.size())));
}

}  // namespace
}  // namespace quenlo::bench

int main(int argc, char** argv) try {
    using namespace quenlo::bench;
    if (argc != 4 || std::stoi(argv[2]) < 1000 || std::stoi(argv[3]) < 1)
        throw std::runtime_error("usage: bench FOLDER RECORDS ROUNDS, with 1000 records or more");
    const std::string folder = argv[1];
    const Data data(std::stoi(argv[2]));
    std::vector<Workload> workloads = MakeWorkloads(data);
    for (int round = std::stoi(argv[3]); round > 0; --round)
        RunRound(workloads, folder + "/bench-files");
    Report(std::move(workloads), folder + "/bench.csv");
} catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
}
