#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/locale.h"

namespace quenlo {

/// -1, 0 or 1 as `a` sorts before, like or after `b` by unsigned bytes; a prefix sorts first.
inline int KRT_CompareBytes(std::string_view a, std::string_view b) {
    const int order = a.compare(b);
    return int{order > 0} - int{order < 0};
}

using platform::CompareStrength;

/// -1, 0 or 1 by the system's order for `languageId`, or by bytes when the system refuses the language.
int KRT_CompareLocale(std::string_view a, std::string_view b, uint32_t languageId,
                      CompareStrength strength = CompareStrength::kFull);

/// The sub-language shifted left by 16, or-ed with the primary language; 0 for a name that is not known in
/// this very spelling, and for "ASCII".
uint32_t KRT_LanguageIdFromName(std::string_view name);

/// A named order of strings. It decides the order of the keys in stored indexes.
class KRT_Language {
public:
    explicit KRT_Language(std::string_view name) : mName(name), mId(KRT_LanguageIdFromName(name)) {}

    const std::string& GetName() const { return mName; }
    uint32_t GetId() const { return mId; }

    /// Whether this is "ASCII", which orders by bytes.
    bool IsBytewise() const { return mId == 0; }

    /// -1, 0 or 1 as `a` sorts before, like or after `b`, counting what `strength` names; "ASCII" counts
    /// every byte.
    int Compare(std::string_view a, std::string_view b,
                CompareStrength strength = CompareStrength::kFull) const {
        return IsBytewise() ? KRT_CompareBytes(a, b) : KRT_CompareLocale(a, b, mId, strength);
    }

    /// Whether `a` and `b` have the same letters, one for one, and differ at most in their accents and case.
    bool HasSameLetters(std::string_view a, std::string_view b) const {
        return Compare(a, b, CompareStrength::kLetters) == 0;
    }
    /// The first and the last character in this order that is the same letter as `c`; `c` itself for a
    /// character that has no other form, and for every character under "ASCII".
    uint8_t GetFirstForm(uint8_t c) const { return GetForms().first[c]; }
    uint8_t GetLastForm(uint8_t c) const { return GetForms().last[c]; }

private:
    struct Forms {
        std::array<uint8_t, 256> first;
        std::array<uint8_t, 256> last;
    };
    /// Found once, when a text first needs them.
    const Forms& GetForms() const;

    std::string mName;
    uint32_t mId;
    mutable std::once_flag mFormsFound;
    mutable Forms mForms{};
};

/// Make and free the process-wide list of the languages in use.
void KRT_InitLanguages();
void KRT_FreeLanguages();

/// "ASCII". Like every language it lives until `KRT_FreeLanguages`.
const KRT_Language& KRT_GetDefaultLanguage();

/// The one language of that name; the default one when the name is not known.
const KRT_Language& KRT_FindLanguage(std::string_view name);

}  // namespace quenlo
