#include "core/text/language.h"

#include <algorithm>
#include <vector>

#include "core/base/array.h"
#include "core/base/types.h"
#include "platform/locale.h"

namespace quenlo {
namespace {

struct LanguageName {
    std::string_view name;
    uint32_t primary;
    uint32_t subLanguage;
};

constexpr LanguageName kLanguageNames[] = {
    {"Afrikaans", 0x36, 0},    {"Albanian", 0x1C, 0},        {"Arabic", 0x01, 0},
    {"Armenian", 0x2B, 0},     {"Bangladesh", 0x45, 0},      {"Basque", 0x2D, 0},
    {"Byelorussian", 0x23, 0}, {"Bulgarian", 0x02, 0},       {"Catalan", 0x03, 0},
    {"Chinese", 0x04, 0},      {"Croatian", 0x1A, 0},        {"Czech", 0x05, 0},
    {"Danish", 0x06, 0},       {"Dutch", 0x13, 0},           {"English", 0x09, 0},
    {"Estonian", 0x25, 0},     {"Farsi", 0x29, 0},           {"Finnish", 0x0B, 0},
    {"French", 0x0C, 0},       {"French Canadian", 0x0C, 3}, {"German", 0x07, 0},
    {"Greek", 0x08, 0},        {"Hebrew", 0x0D, 0},          {"Hindi", 0x39, 0},
    {"Hungarian", 0x0E, 0},    {"Icelandic", 0x0F, 0},       {"Indonesian", 0x21, 0},
    {"Italian", 0x10, 0},      {"Japanese", 0x11, 0},        {"Korean", 0x12, 0},
    {"Latvian", 0x26, 0},      {"Lithuanian", 0x27, 0},      {"Norwegian", 0x14, 0},
    {"Polish", 0x15, 0},       {"Portuguese", 0x16, 0},      {"Romanian", 0x18, 0},
    {"Russian", 0x19, 0},      {"Slovakian", 0x1B, 0},       {"Slovenian", 0x24, 0},
    {"Spanish", 0x0A, 0},      {"Swedish", 0x1D, 0},         {"Simplified Chinese", 0x04, 2},
    {"Thai", 0x1E, 0},         {"Turkish", 0x1F, 0},         {"Traditional Chinese", 0x04, 1},
    {"Ukrainian", 0x22, 0},    {"Vietnamese", 0x2A, 0},
};

OwningArray<KRT_Language> gLanguages;

}  // namespace

const KRT_Language::Forms& KRT_Language::GetForms() const {
    std::call_once(mFormsFound, [this] {
        for (unsigned c = 0; c < 256; ++c)
            mForms.first[c] = mForms.last[c] = static_cast<uint8_t>(c);
        if (IsBytewise())
            return;
        const auto text = [](const uint8_t& c) { return AsText({&c, 1}); };
        const auto before = [&](uint8_t c, uint8_t d) { return Compare(text(c), text(d)) < 0; };
        // NUL ends a text, so it is a form of nothing.
        std::array<bool, 256> grouped{};
        for (unsigned c = 1; c < 256; ++c) {
            if (grouped[c])
                continue;
            const auto letter = static_cast<uint8_t>(c);
            std::vector<uint8_t> group;
            for (unsigned d = c; d < 256; ++d) {
                const auto form = static_cast<uint8_t>(d);
                if (!grouped[d] && HasSameLetters(text(letter), text(form))) {
                    grouped[d] = true;
                    group.push_back(form);
                }
            }
            const auto [first, last] = std::minmax_element(group.begin(), group.end(), before);
            for (const uint8_t form : group) {
                mForms.first[form] = *first;
                mForms.last[form] = *last;
            }
        }
    });
    return mForms;
}

int KRT_CompareLocale(std::string_view a, std::string_view b, uint32_t languageId, CompareStrength strength) {
    const std::optional<int> order = platform::CompareByLanguage(languageId, a, b, strength);
    return order ? *order : KRT_CompareBytes(a, b);
}

uint32_t KRT_LanguageIdFromName(std::string_view name) {
    for (const LanguageName& entry : kLanguageNames) {
        if (entry.name == name)
            return entry.subLanguage << 16 | entry.primary;
    }
    return 0;
}

void KRT_InitLanguages() {
    if (gLanguages.IsEmpty())
        gLanguages.Append(std::make_unique<KRT_Language>("ASCII"));
}

void KRT_FreeLanguages() {
    gLanguages.DeleteAll();
}

const KRT_Language& KRT_GetDefaultLanguage() {
    KRT_InitLanguages();
    return *gLanguages.Get(1);
}

const KRT_Language& KRT_FindLanguage(std::string_view name) {
    const KRT_Language& fallback = KRT_GetDefaultLanguage();
    if (KRT_LanguageIdFromName(name) == 0)
        return fallback;
    for (const auto& language : gLanguages) {
        if (language->GetName() == name)
            return *language;
    }
    return *gLanguages.Append(std::make_unique<KRT_Language>(name));
}

}  // namespace quenlo
