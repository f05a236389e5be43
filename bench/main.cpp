// Runs the same workloads on Quenlo and on SQLite, checks that the results agree, prints the median times and
// writes them to FOLDER/bench.csv.
//
//     bench FOLDER RECORDS ROUNDS CACHE_KB [WORKLOAD...]
//
// Named workloads run alone, in their usual order; a workload that needs another's data needs it named too.
// The caches then differ from those of a full run, so such figures serve only to compare two builds.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>

#include "bench/workloads.h"

namespace quenlo::bench {
namespace {

/// What one engine has done with one workload.
struct Outcome {
    std::vector<double> seconds;  ///< Of each round.
    uint64_t result = 0;

    double GetMedian() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

using Outcomes = std::vector<Outcome>;

/// The most memory that the process has held so far.
double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

/// Runs all workloads once, on a new database.
void RunRound(EngineMaker make, const Settings& settings, const std::vector<Workload>& workloads,
              Outcomes& outcomes) {
    std::filesystem::remove_all(settings.folder);
    std::filesystem::create_directories(settings.folder);
    std::unique_ptr<Engine> engine = make(settings);
    for (size_t i = 0; i < workloads.size(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        outcomes[i].result = workloads[i].run(*engine);
        const std::chrono::duration<double> time = std::chrono::steady_clock::now() - start;
        outcomes[i].seconds.push_back(time.count());
    }
    engine.reset();
    std::filesystem::remove_all(settings.folder);
}

void Report(const std::vector<Workload>& workloads, const Outcomes& quenlo, const Outcomes& sqlite,
            const std::string& csvPath) {
    std::ofstream csv(csvPath);
    csv << "workload,quenlo_seconds,sqlite_seconds\n";
    std::printf("| Workload               | Quenlo, s | SQLite, s | Ratio |\n|---|--:|--:|--:|\n");
    double logSum = 0;
    int count = 0;
    for (size_t i = 0; i < workloads.size(); ++i) {
        if (!workloads[i].isTimed)
            continue;
        const double ours = quenlo[i].GetMedian();
        const double theirs = sqlite[i].GetMedian();
        csv << workloads[i].name << ',' << ours << ',' << theirs << '\n';
        std::printf("| %-22s | %9.4f | %9.4f | %5.2f |\n", workloads[i].name, ours, theirs, ours / theirs);
        logSum += std::log(ours / theirs);
        ++count;
    }
    std::printf("| geometric mean         |           |           | %5.2f |\n", std::exp(logSum / count));
}

/// The workloads of `all` whose names are among `names`, or all of them when there are no names.
std::vector<Workload> Choose(std::vector<Workload> all, const std::vector<std::string>& names) {
    if (names.empty())
        return all;
    for (const std::string& name : names) {
        if (std::none_of(all.begin(), all.end(),
                         [&](const Workload& workload) { return name == workload.name; }))
            throw std::runtime_error("no such workload: " + name);
    }
    std::erase_if(all, [&](const Workload& workload) {
        return std::find(names.begin(), names.end(), workload.name) == names.end();
    });
    return all;
}

void Run(const std::string& folder, int32_t records, int rounds, int32_t cacheKilobytes,
         const std::vector<std::string>& names) {
    const Settings settings = {folder + "/bench-files", cacheKilobytes};
    const Data data(records);
    const std::vector<Workload> workloads = Choose(MakeWorkloads(data), names);
    Outcomes quenlo(workloads.size());
    Outcomes sqlite(workloads.size());

    const double dataMegabytes = PeakMegabytes();
    double quenloMegabytes = 0;
    for (int round = 0; round < rounds; ++round) {
        RunRound(MakeQuenlo, settings, workloads, quenlo);
        if (round == 0)  // Later peaks may be SQLite's.
            quenloMegabytes = PeakMegabytes() - dataMegabytes;
        RunRound(MakeSQLite, settings, workloads, sqlite);
        for (size_t i = 0; i < workloads.size(); ++i) {
            if (quenlo[i].result != sqlite[i].result)
                throw std::runtime_error(std::string("the results differ: ") + workloads[i].name);
        }
    }
    Report(workloads, quenlo, sqlite, folder + "/bench.csv");
    std::printf("\nQuenlo's peak memory, the cache included: %.0f MB\n", quenloMegabytes);
}

}  // namespace
}  // namespace quenlo::bench

int main(int argc, char** argv) try {
    constexpr int kFewestRecords = 1000;
    if (argc < 5 || std::stoi(argv[2]) < kFewestRecords || std::stoi(argv[3]) < 1 || std::stoi(argv[4]) < 1) {
        throw std::runtime_error(
            "usage: bench FOLDER RECORDS ROUNDS CACHE_KB [WORKLOAD...], with 1000 records or more");
    }
    quenlo::bench::Run(argv[1], std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]),
                       {argv + 5, argv + argc});
} catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
}
