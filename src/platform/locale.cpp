/*
 * Answers with the date settings that a test has put in place, or else with the native ones.
 */
#include "platform/locale.h"

namespace quenlo::platform {
namespace {

std::optional<DateSettings> gDateSettings;

}  // namespace

DateSettings GetDateSettings() {
    return gDateSettings ? *gDateSettings : native::GetDateSettings();
}

void ReplaceDateSettings(std::optional<DateSettings> settings) {
    gDateSettings = settings;
}

}  // namespace quenlo::platform
