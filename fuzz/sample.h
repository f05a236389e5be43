// What the targets start from: a small database with every field type, and texts that make sense in it.

#pragma once

#include <span>
#include <string>
#include <string_view>

#include "fuzz/sandbox.h"

namespace quenlo::fuzz {

enum class SampleKind { kLittleEndian, kBigEndian };

/// The bytes of the sample's one volume. The first call for a kind makes it, so it must come outside
/// `Sandbox::Run`.
const std::string& SampleVolume(const Sandbox& sandbox, SampleKind kind = SampleKind::kLittleEndian);

/// Like `Sandbox::Run`, with the sample open.
template <class Trial>
void RunOnSample(const Sandbox& sandbox, Trial&& trial) {
    const std::string& volume = SampleVolume(sandbox);
    sandbox.Run([&](const Object& database) {
        WriteWholeFile(Sandbox::kVolume, volume);
        Expect(Open(database), "the sample does not open");
        trial(database);
    });
}

/// A packed bitmap of 9 by 7 pixels.
std::string SampleBitmap();

std::span<const std::string_view> SampleQueries();
std::span<const std::string_view> SampleStatements();

/// Formulas over the table `item`; together they call every function.
std::span<const std::string_view> SampleFormulas();

/// Runs a statement that must succeed.
void Execute(const Object& database, std::string_view statement);

}  // namespace quenlo::fuzz
