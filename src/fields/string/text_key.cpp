/*
 * Builds the counted keys under which texts are indexed, and widens a key to the bounds of a
 * search in the order of a language. TextKeyMaker owns both the bytes and the addresses that its
 * lists point to, so a list must not outlive its maker.
 */
#include "fields/string/text_key.h"

#include <algorithm>

#include "core/text/ascii.h"
#include "core/text/language.h"
#include "core/text/text_helpers.h"
#include "fields/string/word_list.h"

namespace quenlo {
namespace {

uint8_t LastCharOf(const KRT_Language& language) {
    uint8_t last = UINT8_MAX;
    if (language.IsBytewise())
        return last;
    for (uint8_t candidate = 1; candidate < UINT8_MAX; ++candidate) {
        if (language.Compare(AsText({&candidate, 1}), AsText({&last, 1})) > 0)
            last = candidate;
    }
    return last;
}

}  // namespace

TextKey LastKeyWithPrefix(const TextKey& prefix, const KRT_Language& language) {
    TextKey key = prefix;
    // For the prefix "ab" with count 2, places 3 to 255 are filled; a prefix of 255 characters
    // leaves nothing to fill.
    std::fill(key.begin() + 1 + prefix[0], key.end(), LastCharOf(language));
    key[0] = kMaxKeyLength;
    return key;
}

KeysWithLetters FindKeysWithLetters(const TextKey& key, const KRT_Language& language) {
    KeysWithLetters keys{key, key};
    for (uint32_t i = 1; i <= key[0]; ++i) {
        keys.first[i] = language.GetFirstForm(key[i]);
        keys.last[i] = language.GetLastForm(key[i]);
    }
    return keys;
}

KeyList TextKeyMaker::OfText(std::string_view text, uint16_t maxLength) {
    KRT_CToPString(text, mKey.data(), maxLength);
    mKeyAddress = mKey.data();
    return {&mKeyAddress, 1};
}

KeyList TextKeyMaker::OfWords(std::string_view text, const KRT_Language& language) {
    KRT_WordList words(UpToNul(text));
    if (words.GetWords().empty())
        return OfText({}, 0);
    words.Sort(language);
    words.RemoveDuplicates();

    // Every word but the last has a separator behind it, which pays for its count byte.
    mWordKeys.resize(text.size() + 1);
    mWordKeyAddresses.clear();
    // "to be" takes 3 + 3 bytes, which is its size of 5 plus 1. The buffer must not be resized
    // from here on, as the list holds addresses into it.
    uint8_t* key = mWordKeys.data();
    for (const std::string_view word : words.GetWords()) {
        KRT_CToPString(word, key, kMaxKeyLength);
        mWordKeyAddresses.push_back(key);
        // Steps by the uncut size; a word beyond 255 characters leaves a gap that the room covers.
        key += 1 + word.size();
    }
    return mWordKeyAddresses;
}

}  // namespace quenlo
