#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/sandbox.h"

namespace quenlo::fuzz {

using Seeds = std::vector<std::string>;

/// One kind of hostile input.
struct Target {
    /// Also the name of its folder of regression cases.
    std::string_view name;
    /// Gives any bytes to the library. No run depends on an earlier one. Throws `Finding`.
    void (*run)(const Sandbox& sandbox, std::string_view input);
    /// Valid inputs, for the search to start from.
    Seeds (*makeSeeds)(const Sandbox& sandbox);
};

extern const Target kSelectTarget;
extern const Target kStatementsTarget;
extern const Target kFormulaTarget;
extern const Target kImportTarget;
extern const Target kDumpTarget;
extern const Target kJpegTarget;
extern const Target kVolumeTarget;
extern const Target kCallsTarget;

inline constexpr std::array kTargets = {&kSelectTarget, &kStatementsTarget, &kFormulaTarget, &kImportTarget,
                                        &kDumpTarget,   &kJpegTarget,       &kVolumeTarget,  &kCallsTarget};

}  // namespace quenlo::fuzz
