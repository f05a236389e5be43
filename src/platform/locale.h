#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quenlo::platform {

/// How the system writes dates and times. What it does not tell keeps the value given here.
struct DateSettings {
    uint8_t order = 0;  ///< 0 month first, 1 day first, 2 year first.
    char dateSeparator = '/';
    char timeSeparator = ':';
};

DateSettings GetDateSettings();

/// For tests: replaces the system's settings. An empty argument brings them back.
void ReplaceDateSettings(std::optional<DateSettings> settings);

/// What a comparison by language counts: the letters alone, with the lengths of the texts; the letters and
/// then the accents; or those and then case. The letters of two whole texts decide before any accent does.
enum class CompareStrength : uint8_t { kLetters, kAccents, kFull };

/// -1, 0 or 1 as `a` sorts before, like or after `b` in a language; nothing when the system refuses the
/// language.
std::optional<int> CompareByLanguage(uint32_t languageId, std::string_view a, std::string_view b,
                                     CompareStrength strength = CompareStrength::kFull);

namespace native {

DateSettings GetDateSettings();

}  // namespace native
}  // namespace quenlo::platform
