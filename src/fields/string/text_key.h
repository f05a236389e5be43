#pragma once

// The key of a text, in an index and as a search bound:
//
//   | count (1) | that many characters |

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fields/base/comparison.h"
#include "fields/base/field_index.h"

namespace quenlo {

class KRT_Language;

inline constexpr uint16_t kMaxKeyLength = 255;

using TextKey = std::array<uint8_t, 1 + kMaxKeyLength>;

/// The characters of a key.
inline std::string_view KeyText(const void* key) {
    const auto* bytes = static_cast<const uint8_t*>(key);
    return AsText({bytes + 1, bytes[0]});
}

/// The bound that a search was given as a NUL-terminated text, or as null for an open end.
inline TextBound BoundAt(const void* text) {
    return text ? TextBound(static_cast<const char*>(text)) : std::nullopt;
}

/// The last key, in the order of `language`, of those that begin with the characters of `prefix`.
TextKey LastKeyWithPrefix(const TextKey& prefix, const KRT_Language& language);

/// The first and the last key, in the order of `language`, of those with the same letters as `key`.
struct KeysWithLetters {
    TextKey first;
    TextKey last;
};
KeysWithLetters FindKeysWithLetters(const TextKey& key, const KRT_Language& language);

/// Room for the keys of one value. A list is valid until the next is made.
class TextKeyMaker {
public:
    /// One key: the text up to its first NUL, cut to `maxLength`.
    KeyList OfText(std::string_view text, uint16_t maxLength);
    /// One key for each distinct word; the empty key when there is no word.
    KeyList OfWords(std::string_view text, const KRT_Language& language);

private:
    TextKey mKey{};
    const void* mKeyAddress = nullptr;
    std::vector<uint8_t> mWordKeys;
    std::vector<const void*> mWordKeyAddresses;
};

}  // namespace quenlo
