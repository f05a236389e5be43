#include "fields/string/word_list.h"

#include <algorithm>

#include "core/text/ascii.h"
#include "core/text/language.h"

namespace quenlo {

KRT_WordList::KRT_WordList(std::string_view text, size_t maxLength) {
    const auto isWordChar = [](char c) { return IsLetter(c) || IsDigit(c); };
    auto start = std::find_if(text.begin(), text.end(), isWordChar);
    while (start != text.end()) {
        const auto end = std::find_if_not(start, text.end(), isWordChar);
        mWords.push_back(std::string_view(start, end).substr(0, maxLength));
        start = std::find_if(end, text.end(), isWordChar);
    }
}

void KRT_WordList::Sort(const KRT_Language& language) {
    std::sort(mWords.begin(), mWords.end(), [&](std::string_view a, std::string_view b) {
        const int order = language.Compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
}

void KRT_WordList::RemoveDuplicates() {
    mWords.erase(std::unique(mWords.begin(), mWords.end()), mWords.end());
}

}  // namespace quenlo
