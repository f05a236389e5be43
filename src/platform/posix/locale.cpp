// Stored indexes depend on the order of strings, so it cannot follow the C library's locales. Every language
// has one fixed order of Windows-1252: by letters first, then by accents, then lower case before upper case.

#include "platform/locale.h"

#include <algorithm>
#include <array>

namespace quenlo::platform {
namespace {

/// The forms of each letter in the order of their accents, each in lower and then in upper case. The one form
/// without an upper case stands twice.
constexpr std::string_view kLetters[] = {
    "aA\xE1\xC1\xE0\xC0\xE2\xC2\xE4\xC4\xE3\xC3\xE5\xC5\xE6\xC6",
    "bB",
    "cC\xE7\xC7",
    "dD\xF0\xD0",
    "eE\xE9\xC9\xE8\xC8\xEA\xCA\xEB\xCB",
    "fF",
    "gG",
    "hH",
    "iI\xED\xCD\xEC\xCC\xEE\xCE\xEF\xCF",
    "jJ",
    "kK",
    "lL",
    "mM",
    "nN\xF1\xD1",
    "oO\xF3\xD3\xF2\xD2\xF4\xD4\xF6\xD6\xF5\xD5\xF8\xD8\x9C\x8C",
    "pP",
    "qQ",
    "rR",
    "sS\x9A\x8A\xDF\xDF",
    "tT\xFE\xDE",
    "uU\xFA\xDA\xF9\xD9\xFB\xDB\xFC\xDC",
    "vV",
    "wW",
    "xX",
    "yY\xFD\xDD\xFF\x9F",
    "zZ\x9E\x8E",
};

struct Weight {
    int16_t letter;
    int8_t accent;
    int8_t upperCase;
};

/// Signs come first, by their codes, then digits, then letters.
constexpr auto kWeights = [] {
    std::array<Weight, 256> weights{};
    for (int16_t code = 0; code < 256; ++code)
        weights[code].letter = static_cast<int16_t>(code >= '0' && code <= '9' ? 256 + code : code);
    int16_t letter = 512;
    for (const std::string_view forms : kLetters) {
        for (size_t i = 0; i < forms.size(); ++i)
            weights[static_cast<uint8_t>(forms[i])] = {letter, static_cast<int8_t>(i / 2),
                                                       static_cast<int8_t>(i % 2)};
        ++letter;
    }
    return weights;
}();

int Sign(int difference) {
    return int{difference > 0} - int{difference < 0};
}

}  // namespace

std::optional<int> CompareByLanguage(uint32_t /*languageId*/, std::string_view a, std::string_view b,
                                     CompareStrength strength) {
    int byAccent = 0;
    int byCase = 0;
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        const Weight x = kWeights[static_cast<uint8_t>(a[i])];
        const Weight y = kWeights[static_cast<uint8_t>(b[i])];
        if (x.letter != y.letter)
            return Sign(x.letter - y.letter);
        if (byAccent == 0)
            byAccent = x.accent - y.accent;
        if (byCase == 0)
            byCase = x.upperCase - y.upperCase;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    if (strength != CompareStrength::kLetters && byAccent != 0)
        return Sign(byAccent);
    return strength == CompareStrength::kFull ? Sign(byCase) : 0;
}

DateSettings native::GetDateSettings() {
    return {};
}

}  // namespace quenlo::platform
