#pragma once

#include "fields/base/base_field.h"
#include "fields/string/text_key.h"

namespace quenlo {

/// What the string and Text fields share: a language, keys made of their text or of its words, and the
/// searches by text. A value given to a search is a NUL-terminated text, and is cut as a key is.
template <class Base>
class TextKeyedField : public Base {
public:
    const KRT_Language& GetLanguage() const { return *this->GetSettings().language; }
    /// Another language drops the index, which its next use builds in the new order.
    void SetLanguage(const KRT_Language& language, bool save);
    /// A name that is not known stands for the default language.
    void SetLanguageByName(std::string_view name, bool save);

    uint32_t GetValue(void* out) const override;
    void SetValue(const void* value) override;

    const KeyTraits& GetKeyTraits() const override;
    uint32_t GetKeySize(const void* key) const override { return 1U + Load<uint8_t>(key); }
    uint32_t GetMaxKeySize() const override { return sizeof(TextKey); }
    int CompareValues(const void* a, const void* b) const override;
    /// A key of 255 characters, of a column whose values, and so its words, may be longer.
    bool IsCutKey(const void* key) const override;
    /// Under a language, cut keys of the same letters.
    bool AreCutKeysTied(const void* a, const void* b) const override;
    std::vector<uint32_t> RankByValue(std::span<const RecID> records) override;

    /// Gives `kFieldIsUnique` when two values of a Unique column would be alike once cut to `length`
    /// characters; a longer maximum length can never make them so.
    void RequireDistinctWhenCut(uint32_t length);

    /// For a cut key, the records whose whole values are the current one.
    bool CountValue(uint32_t* count = nullptr) override;
    KRT_BitSet FindValue(const void* value = nullptr) override;
    KRT_ArraySet FindValueSorted(const void* value = nullptr) override;
    FoundRecords FindRange(const void* left, bool leftInclusive, const void* right,
                           bool rightInclusive) override;
    KRT_ArraySet FindRangeSorted(const void* left, bool leftInclusive, const void* right,
                                 bool rightInclusive) override;
    FoundRecords FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                 bool rightInclusive) override;
    std::optional<KRT_BitSet> FindByPrefix(std::string_view prefix) override;
    std::optional<KRT_BitSet> FindRegEx(std::string_view pattern, bool caseSensitive,
                                        const KRT_BitSet* among = nullptr) override;

protected:
    /// The arguments are those of `Base`.
    template <class... Arguments>
    explicit TextKeyedField(FieldSeed seed, Arguments... arguments) : Base(seed, arguments...) {
        if (!seed.IsCopy())
            InitColumn();
    }

    /// The current text, at least as far as `length` characters. `scratch` may hold it.
    virtual std::string_view GetKeySource(uint32_t length, std::string& scratch) const = 0;
    /// The most characters that a value has, as far as keys care.
    virtual uint16_t GetKeyLimit() const = 0;
    /// Characters of the current value from `offset` on, as many as `room` holds or fewer at the value's end;
    /// they may be read into `room`.
    virtual std::string_view GetTextPiece(uint32_t offset, std::span<char> room) const;

    KeyList MakeKeys() override;
    bool HasSortMap() const override { return !IsByWords(); }
    /// A field that is indexed by words is never Unique.
    FlagRules GetFlagRules() const override { return {.excludedByWords = FieldFlag::kUnique}; }

    /// The language's property, and its word in the structure stream, which carries no meaning.
    void LoadLanguage(FieldCatalogue& catalogue);
    void SaveLanguage();
    void ReadLanguageWord(KRT_FileStream& stream);
    static void WriteLanguageWord(KRT_FileStream& stream);

private:
    void InitColumn();
    bool IsByWords() const { return this->HasFlag(FieldFlag::kByWords); }
    /// Makes the key of `bound` in `key` and returns its address; null for an open end.
    const void* MakeBound(TextBound bound, TextKey& key) const;
    /// The value of a copy of this field, as far as keys see it: up to its first NUL.
    static std::string GetWholeValue(const KRT_BaseField& copy);
    /// `CompareValues` for the whole values of two copies of this field, or their first `length` characters,
    /// read a piece at a time.
    int CompareByPieces(const KRT_BaseField& a, const KRT_BaseField& b, uint32_t length = UINT32_MAX) const;
    /// Whether `test(text)` holds for the value of `copy`, or for one of its words when the field is indexed
    /// by words.
    template <class Test>
    bool HasTextThat(const KRT_BaseField& copy, Test&& test) const;
    /// The records of the keys from `keys.first` to `keys.last`.
    KRT_BitSet FindWithLettersOf(const KeysWithLetters& keys);
    /// Of the records whose keys have the letters of the cut bounds' keys `lowKeys` or `highKeys` (or null),
    /// those whose whole values lie outside the bounds.
    KRT_BitSet FindOutsideOfCutKeys(const KeysWithLetters* lowKeys, TextBound left, bool leftInclusive,
                                    const KeysWithLetters* highKeys, TextBound right, bool rightInclusive);
    /// Runs `search(low, lowInclusive, high, highInclusive)` over the keys of the bounds. Where a key is cut,
    /// the search admits all of its records, and `dropOutside(records, outside)` then takes away those
    /// whose whole values lie outside the bounds.
    template <class Search, class DropOutside>
    auto SearchBetweenTexts(TextBound left, bool leftInclusive, TextBound right, bool rightInclusive,
                            Search&& search, DropOutside&& dropOutside);
    std::string GetSearchedText(const void* value);

    TextKeyMaker mKeys;
    std::string mKeySource;
};

extern template class TextKeyedField<KRT_BaseField>;

}  // namespace quenlo
