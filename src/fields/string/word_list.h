#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quenlo {

class KRT_Language;

/// The words of a text: its longest runs of ASCII letters and digits. They are views into the text.
class KRT_WordList {
public:
    /// A longer word is cut to this length, the most that a key holds.
    static constexpr size_t kMaxWordLength = 255;

    /// The words in the order of `text`, each cut to `maxLength`.
    explicit KRT_WordList(std::string_view text, size_t maxLength = kMaxWordLength);

    /// Words that `language` holds equal are ordered by their bytes.
    void Sort(const KRT_Language& language);
    /// Keeps one of each run of words with the same bytes; after `Sort` that leaves each word once.
    void RemoveDuplicates();

    const std::vector<std::string_view>& GetWords() const { return mWords; }

private:
    std::vector<std::string_view> mWords;
};

}  // namespace quenlo
