// The entry points for libFuzzer, which leaves arguments that begin with two dashes alone:
//
//     fuzzer --target=NAME --seeds=FOLDER     writes the target's seeds
//     fuzzer --target=NAME [libFuzzer's own]  searches, or replays the given inputs
//
// Paths must be absolute, since the sandbox changes the current directory.

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/base/types.h"
#include "fuzz/targets.h"

namespace quenlo::fuzz {
namespace {

const Target* gTarget = nullptr;

const Sandbox& GetSandbox() {
    static const Sandbox sandbox;
    return sandbox;
}

std::optional<std::string> FindOption(std::span<char*> arguments, std::string_view prefix) {
    for (const std::string_view argument : arguments) {
        if (argument.starts_with(prefix))
            return std::string(argument.substr(prefix.size()));
    }
    return std::nullopt;
}

void Initialize(std::span<char*> arguments) {
    for (const Target* target : kTargets) {
        if (FindOption(arguments, "--target=") == target->name)
            gTarget = target;
    }
    if (!gTarget) {
        std::fputs("Give --target= one of:\n", stderr);
        for (const Target* target : kTargets)
            std::puts(std::string(target->name).c_str());
        std::exit(EXIT_FAILURE);
    }

    // The library must be loaded before libFuzzer looks for the code to measure.
    const Sandbox& sandbox = GetSandbox();
    if (const auto folder = FindOption(arguments, "--seeds=")) {
        int number = 0;
        for (const std::string& seed : gTarget->makeSeeds(sandbox))
            WriteWholeFile(*folder + "/seed-" + std::to_string(++number), seed);
        std::exit(EXIT_SUCCESS);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* count, char*** arguments) {
    Initialize({*arguments, static_cast<size_t>(*count)});
    return 0;
}

// A `Finding` ends the process like a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gTarget->run(GetSandbox(), AsText({data, size}));
    return 0;
}

}  // namespace quenlo::fuzz
