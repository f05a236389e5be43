// Replays the inputs with which the fuzzer once found a fault.

#include <gtest/gtest.h>

#include "fuzz/targets.h"

namespace quenlo::fuzz {
namespace {

class FuzzCases : public testing::TestWithParam<const Target*> {};

TEST_P(FuzzCases, RunWithoutAFinding) {
    const Target& target = *GetParam();
    const Sandbox sandbox;

    // A seed shows that the target itself still works.
    target.run(sandbox, target.makeSeeds(sandbox).front());

    std::error_code noCases;
    const auto folder = std::filesystem::path(QUENLO_FUZZ_CASES) / target.name;
    for (const auto& file : std::filesystem::directory_iterator(folder, noCases)) {
        // Printed first, as a failure may well be a crash.
        std::printf("%s\n", file.path().c_str());
        std::fflush(stdout);
        target.run(sandbox, ReadWholeFile(file.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(, FuzzCases, testing::ValuesIn(kTargets),
                         [](const auto& test) { return std::string(test.param->name); });

}  // namespace
}  // namespace quenlo::fuzz
