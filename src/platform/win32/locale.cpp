#include "platform/locale.h"

#include "platform/win32/windows_api.h"

namespace quenlo::platform {
namespace {

/// A setting of one character; `fallback` when it is longer or the system has none.
char LocaleCharacter(LCTYPE setting, char fallback) {
    char text[2];
    return GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, setting, text, sizeof(text)) == sizeof(text) ? text[0]
                                                                                              : fallback;
}

/// The system refuses a null pointer even with a length of 0.
const char* Start(std::string_view text) {
    return text.empty() ? "" : text.data();
}

}  // namespace

std::optional<int> CompareByLanguage(uint32_t languageId, std::string_view a, std::string_view b,
                                     CompareStrength strength) {
    const DWORD flags = strength == CompareStrength::kLetters   ? NORM_IGNORECASE | NORM_IGNORENONSPACE
                        : strength == CompareStrength::kAccents ? NORM_IGNORECASE
                                                                : 0;
    const int order = CompareStringA(languageId, flags, Start(a), static_cast<int>(a.size()), Start(b),
                                     static_cast<int>(b.size()));
    return order == 0 ? std::nullopt : std::optional(order - CSTR_EQUAL);
}

DateSettings native::GetDateSettings() {
    const DateSettings fallback;
    return {static_cast<uint8_t>(LocaleCharacter(LOCALE_IDATE, '0') - '0'),
            LocaleCharacter(LOCALE_SDATE, fallback.dateSeparator),
            LocaleCharacter(LOCALE_STIME, fallback.timeSeparator)};
}

}  // namespace quenlo::platform
