/*
 * Gives a field of text its keys, its language and its searches. A key holds at most 255
 * characters, so a search runs on keys first and, where a bound is cut, reads the whole values of
 * the records near it to drop those outside. Searches for a value or a range come together in
 * SearchBetweenTexts; FindByPrefix follows the same plan on its own. The language lives in the
 * column and decides the order of the index, so changing it deletes the index. Whole values are
 * ordered by CompareByPieces, which takes two copies of the field, one for each side.
 */
#include "fields/string/text_keyed_field.h"

#include <algorithm>
#include <numeric>

#include "core/text/ascii.h"
#include "core/text/language.h"
#include "core/text/text_helpers.h"
#include "core/volume/file_stream.h"
#include "fields/base/type_names.h"
#include "fields/blob/blob_field.h"
#include "fields/string/word_list.h"

namespace quenlo {
namespace {

/// The members of `records` that `outside` does not have, in their order.
KRT_ArraySet WithoutRecordsOf(const KRT_ArraySet& records, const KRT_BitSet& outside) {
    KRT_ArraySet inside(records.Count());
    // Appending in the order of `records` keeps the result of FindRangeSorted sorted.
    for (const RecID record : records) {
        if (!outside.Include(record))
            inside.Append(record);
    }
    return inside;
}

constexpr KeyTraits kTextKeyTraits;
/// How much of a value a comparison of whole values reads at a time.
constexpr uint32_t kTextPieceSize = 4096;
constexpr uint16_t kLanguageWord = 0xFFFF;

}  // namespace

// Gives the column the default language. Unique is dropped for an index by words, since records
// may share a word.
template <class Base>
void TextKeyedField<Base>::InitColumn() {
    KRT_FieldDescriptor& column = this->Column();
    column.settings.language = &KRT_GetDefaultLanguage();
    if (IsByWords())
        column.flags &= ~FieldFlag::kUnique;
}

// Languages are told apart by address, so passing the same object changes nothing. Without `save`,
// the new language is set in the column but not saved as a property.
template <class Base>
void TextKeyedField<Base>::SetLanguage(const KRT_Language& language, bool save) {
    if (&language == &GetLanguage() || this->IsReadOnly())
        return;
    // The index goes first, so that no failure leaves one in the order of another language.
    this->DeleteIndex(true);
    this->Column().settings.language = &language;
    if (save) {
        SaveLanguage();
        this->FlushProperties();
    }
}

template <class Base>
void TextKeyedField<Base>::SetLanguageByName(std::string_view name, bool save) {
    SetLanguage(KRT_FindLanguage(name), save);
}

template <class Base>
void TextKeyedField<Base>::LoadLanguage(FieldCatalogue& catalogue) {
    const std::string name = catalogue.GetProperty(this->GetCatalogueItem(), FieldProperty::kLanguage);
    // Older catalogues hold a number here.
    const bool isNumber = !name.empty() && IsDigit(name.front());
    this->Column().settings.language = isNumber ? &KRT_GetDefaultLanguage() : &KRT_FindLanguage(name);
}

template <class Base>
void TextKeyedField<Base>::SaveLanguage() {
    this->SaveProperty(FieldProperty::kLanguage, GetLanguage().GetName());
}

// Steps over the word and drops it, so that the stream stands at what follows; the column gets the
// default language whatever the word was.
template <class Base>
void TextKeyedField<Base>::ReadLanguageWord(KRT_FileStream& stream) {
    stream.Get<uint16_t>();
    this->Column().settings.language = &KRT_GetDefaultLanguage();
}

// Writes a constant and not the language, so a column read back from the stream has the default
// one.
template <class Base>
void TextKeyedField<Base>::WriteLanguageWord(KRT_FileStream& stream) {
    stream.Put(kLanguageWord);
}

// Writes the value as a counted key to `out`, which needs room for the count byte and the
// characters. A text too long for a key is cut, so SetValue with that key does not bring all of it
// back.
template <class Base>
uint32_t TextKeyedField<Base>::GetValue(void* out) const {
    std::string scratch;
    KRT_CToPString(GetKeySource(kMaxKeyLength, scratch), static_cast<uint8_t*>(out), GetKeyLimit());
    return GetKeySize(out);
}

template <class Base>
void TextKeyedField<Base>::SetValue(const void* value) {
    this->SetValueFromText(KeyText(value));
}

// By words the whole value is needed, since a word may stand anywhere in it; otherwise the first
// 255 characters are all that a key can hold. The keys are copied into mKeys and do not depend on
// mKeySource afterwards.
template <class Base>
KeyList TextKeyedField<Base>::MakeKeys() {
    if (IsByWords())
        return mKeys.OfWords(GetKeySource(UINT32_MAX, mKeySource), GetLanguage());
    return mKeys.OfText(GetKeySource(kMaxKeyLength, mKeySource), GetKeyLimit());
}

template <class Base>
const KeyTraits& TextKeyedField<Base>::GetKeyTraits() const {
    return kTextKeyTraits;
}

template <class Base>
int TextKeyedField<Base>::CompareValues(const void* a, const void* b) const {
    return GetLanguage().Compare(KeyText(a), KeyText(b));
}

// The result is null for an open end and otherwise points into `key`, so `key` must live as long
// as the bound is used.
template <class Base>
const void* TextKeyedField<Base>::MakeBound(TextBound bound, TextKey& key) const {
    if (!bound)
        return nullptr;
    KRT_CToPString(*bound, key.data(), GetKeyLimit());
    return key.data();
}

// Tells whether the key may stand for a longer text. A text of exactly 255 characters counts as
// cut too, since its key can be the same as that of one with 300; the whole values then decide.
// Where texts cannot exceed 255 characters, no key is cut.
template <class Base>
bool TextKeyedField<Base>::IsCutKey(const void* key) const {
    return key && Load<uint8_t>(key) == kMaxKeyLength && this->GetMaxTextLength() > kMaxKeyLength;
}

template <class Base>
template <class Test>
bool TextKeyedField<Base>::HasTextThat(const KRT_BaseField& copy, Test&& test) const {
    const std::string value = GetWholeValue(copy);
    if (!IsByWords())
        return test(std::string_view(value));
    const KRT_WordList words(value, value.size());
    return std::any_of(words.GetWords().begin(), words.GetWords().end(), test);
}

// The keys of two cut texts with the same letters do not settle their order: another letter at
// character 256 outweighs an accent or a capital within the first 255. Such a pair counts as tied,
// and only the whole values can order it.
template <class Base>
bool TextKeyedField<Base>::AreCutKeysTied(const void* a, const void* b) const {
    return IsCutKey(a) && IsCutKey(b) && GetLanguage().HasSameLetters(KeyText(a), KeyText(b));
}

template <class Base>
std::string TextKeyedField<Base>::GetWholeValue(const KRT_BaseField& copy) {
    std::string scratch;
    return std::string(UpToNul(static_cast<const TextKeyedField&>(copy).GetKeySource(UINT32_MAX, scratch)));
}

// The piece is copied to `room`, because `value` may point into `scratch`, which ends with the
// call. An offset at or past the end gives an empty piece.
template <class Base>
std::string_view TextKeyedField<Base>::GetTextPiece(uint32_t offset, std::span<char> room) const {
    std::string scratch;
    const std::string_view value = GetKeySource(UINT32_MAX, scratch);
    const std::string_view piece = value.substr(std::min<size_t>(offset, value.size()), room.size());
    return {room.data(),
            static_cast<size_t>(std::copy(piece.begin(), piece.end(), room.begin()) - room.begin())};
}

// The letters of all of both values decide before their accents do, and those before case; each round reads
// the values once more.
template <class Base>
int TextKeyedField<Base>::CompareByPieces(const KRT_BaseField& a, const KRT_BaseField& b,
                                          uint32_t length) const {
    const KRT_Language& language = GetLanguage();
    std::array<char, kTextPieceSize> roomA, roomB;
    for (const CompareStrength strength :
         {CompareStrength::kLetters, CompareStrength::kAccents, CompareStrength::kFull}) {
        for (uint32_t offset = 0;; offset += kTextPieceSize) {
            // A value ends at its first NUL.
            const auto piece = [&](const KRT_BaseField& copy, std::span<char> room) {
                const std::string_view text =
                    UpToNul(static_cast<const TextKeyedField&>(copy).GetTextPiece(offset, room));
                return offset < length ? text.substr(0, length - offset) : std::string_view();
            };
            const std::string_view x = piece(a, roomA);
            const std::string_view y = piece(b, roomB);
            const size_t common = std::min(x.size(), y.size());
            if (const int order = language.Compare(x.substr(0, common), y.substr(0, common), strength);
                order != 0)
                return order;
            // With equal beginnings the shorter value comes first. This is decided in the round of
            // letters, so the later rounds see two values of one length.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            // A piece shorter than the room ends both values. At exactly 4096 characters another
            // turn follows, with two empty pieces.
            if (x.size() < kTextPieceSize)
                break;
        }
        if (language.IsBytewise())
            break;
    }
    return 0;
}

// Gives each record the place of its value in sorted order, with one place for equal values: for
// "b", "a", "b" the sorted positions are 1, 0, 2 and the result is 1, 0, 1.
template <class Base>
std::vector<uint32_t> TextKeyedField<Base>::RankByValue(std::span<const RecID> records) {
    // Two copies read the records that each comparison needs, so that no value is held whole.
    const std::unique_ptr<KRT_BaseField> a = this->MakeCopy();
    const std::unique_ptr<KRT_BaseField> b = this->MakeCopy();
    const auto compare = [&](size_t x, size_t y) {
        a->LoadRecord(records[x]);
        b->LoadRecord(records[y]);
        return CompareByPieces(*a, *b);
    };
    std::vector<size_t> order(records.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return compare(x, y) < 0; });
    std::vector<uint32_t> places(records.size());
    for (size_t i = 1; i < order.size(); ++i) {
        const bool ties = compare(order[i - 1], order[i]) == 0;
        places[order[i]] = places[order[i - 1]] + (ties ? 0 : 1);
    }
    return places;
}

// Only a value of at least `length` characters can be like another once cut, so only those are compared; and
// when none is longer, none changes.
template <class Base>
void TextKeyedField<Base>::RequireDistinctWhenCut(uint32_t length) {
    FieldTable* const table = this->GetTable();
    if (!table || !this->HasFlag(FieldFlag::kUnique) || !this->GetValueFile() || this->IsReadOnly())
        return;
    // Cut to 3, "abc" and "abcd" become equal, which is why values of exactly `length` are kept
    // too; "ab" stays apart from both. Nulls take no part.
    std::vector<RecID> reaching;
    bool isAnyCut = false;
    this->Scan(table->GetExistingRecords(), [&](RecID record, KRT_BaseField& copy) {
        if (copy.IsNull())
            return;
        const size_t size = GetWholeValue(copy).size();
        if (size >= length)
            reaching.push_back(record);
        isAnyCut = isAnyCut || size > length;
    });
    if (!isAnyCut)
        return;
    const std::unique_ptr<KRT_BaseField> a = this->MakeCopy();
    const std::unique_ptr<KRT_BaseField> b = this->MakeCopy();
    const auto compare = [&](RecID x, RecID y) {
        a->LoadRecord(x);
        b->LoadRecord(y);
        return CompareByPieces(*a, *b, length);
    };
    std::sort(reaching.begin(), reaching.end(), [&](RecID x, RecID y) { return compare(x, y) < 0; });
    if (std::adjacent_find(reaching.begin(), reaching.end(),
                           [&](RecID x, RecID y) { return compare(x, y) == 0; }) != reaching.end())
        throw xKRT_FieldIsUnique();
}

// Calls the base search by name, as FindRange of this class would take the keys for NUL-terminated
// texts and come back here for cut bounds.
template <class Base>
KRT_BitSet TextKeyedField<Base>::FindWithLettersOf(const KeysWithLetters& keys) {
    return KRT_BaseField::FindRange(keys.first.data(), true, keys.last.data(), true).ToBitSet();
}

// Only these records pay for reading their values; a short bound never meets one.
template <class Base>
KRT_BitSet TextKeyedField<Base>::FindOutsideOfCutKeys(const KeysWithLetters* lowKeys, TextBound left,
                                                      bool leftInclusive, const KeysWithLetters* highKeys,
                                                      TextBound right, bool rightInclusive) {
    KRT_BitSet tied = lowKeys ? FindWithLettersOf(*lowKeys) : this->MakeEmptySet();
    // Both bounds may have the same letters, as in a search for one value; the first keys are then
    // equal and one search is enough.
    if (highKeys && !(lowKeys && CompareValues(lowKeys->first.data(), highKeys->first.data()) == 0))
        tied = KRT_BitSet::MakeUnion(tied, FindWithLettersOf(*highKeys));

    // A bound is cut as a value is.
    const auto text = [this](TextBound bound) { return UpToNul(*bound).substr(0, this->GetMaxTextLength()); };
    const KRT_Language& language = GetLanguage();
    KRT_BitSet outside = this->MakeEmptySet();
    const auto isInside = [&](std::string_view value) {
        // An open end gets a result that lies inside: 1 is above the low bound, -1 below the high
        // one.
        const int low = left ? language.Compare(value, text(left)) : 1;
        const int high = right ? language.Compare(value, text(right)) : -1;
        return (low > 0 || (low == 0 && leftInclusive)) && (high < 0 || (high == 0 && rightInclusive));
    };
    // By words, a record found through a tied word stays if any other word of it is inside.
    this->Scan(tied, [&](RecID record, KRT_BaseField& copy) {
        if (!HasTextThat(copy, isInside))
            outside.Add(record);
    });
    return outside;
}

// A null `value` stands for the field's own value. The text is copied, because later calls may
// write to mKeySource.
template <class Base>
std::string TextKeyedField<Base>::GetSearchedText(const void* value) {
    return std::string(value ? *BoundAt(value) : UpToNul(GetKeySource(UINT32_MAX, mKeySource)));
}

template <class Base>
bool TextKeyedField<Base>::CountValue(uint32_t* count) {
    if (!Base::CountValue(count))
        return false;
    // A cut key is shared by texts that differ after character 255, so a count by key can be too
    // high; the whole values are searched instead.
    if (const KeyList keys = this->GetKeys(); keys.empty() || !IsCutKey(keys.front()))
        return true;
    const uint32_t holders = FindValue().Count();
    if (count)
        *count = holders;
    return holders != 0;
}

// A single value is the range from itself to itself, both ends included, which leaves cut keys to
// SearchBetweenTexts.
template <class Base>
KRT_BitSet TextKeyedField<Base>::FindValue(const void* value) {
    const std::string text = GetSearchedText(value);
    return FindRangeByText(text, true, text, true).ToBitSet();
}

template <class Base>
KRT_ArraySet TextKeyedField<Base>::FindValueSorted(const void* value) {
    const std::string text = GetSearchedText(value);
    return FindRangeSorted(text.c_str(), true, text.c_str(), true);
}

template <class Base>
FoundRecords TextKeyedField<Base>::FindRange(const void* left, bool leftInclusive, const void* right,
                                             bool rightInclusive) {
    return FindRangeByText(BoundAt(left), leftInclusive, BoundAt(right), rightInclusive);
}

// Runs `search` on keys and corrects the result where a bound was cut. `dropOutside` gets the
// records found and the set of those whose whole values lie outside, and returns what remains.
template <class Base>
template <class Search, class DropOutside>
auto TextKeyedField<Base>::SearchBetweenTexts(TextBound left, bool leftInclusive, TextBound right,
                                              bool rightInclusive, Search&& search,
                                              DropOutside&& dropOutside) {
    TextKey leftKey, rightKey;
    const void* const low = MakeBound(left, leftKey);
    const void* const high = MakeBound(right, rightKey);
    const bool lowIsCut = IsCutKey(low);
    const bool highIsCut = IsCutKey(high);
    if (!lowIsCut && !highIsCut)
        return search(low, leftInclusive, high, rightInclusive);

    // The values of a cut key sort among those of every key with its letters, whatever their accents and
    // case.
    const KeysWithLetters lowKeys = FindKeysWithLetters(leftKey, GetLanguage());
    const KeysWithLetters highKeys = FindKeysWithLetters(rightKey, GetLanguage());
    // An excluded cut bound is searched as included: a text of 300 characters that shares its
    // first 255 with the bound may still lie above it. FindOutsideOfCutKeys applies the caller's
    // own inclusiveness afterwards.
    auto records = search(lowIsCut ? lowKeys.first.data() : low, leftInclusive || lowIsCut,
                          highIsCut ? highKeys.last.data() : high, rightInclusive || highIsCut);
    return dropOutside(std::move(records),
                       FindOutsideOfCutKeys(lowIsCut ? &lowKeys : nullptr, left, leftInclusive,
                                            highIsCut ? &highKeys : nullptr, right, rightInclusive));
}

template <class Base>
KRT_ArraySet TextKeyedField<Base>::FindRangeSorted(const void* left, bool leftInclusive, const void* right,
                                                   bool rightInclusive) {
    return SearchBetweenTexts(
        BoundAt(left), leftInclusive, BoundAt(right), rightInclusive,
        [&](const void* low, bool lowInclusive, const void* high, bool highInclusive) {
            return KRT_BaseField::FindRangeSorted(low, lowInclusive, high, highInclusive);
        },
        WithoutRecordsOf);
}

template <class Base>
FoundRecords TextKeyedField<Base>::FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                                   bool rightInclusive) {
    return SearchBetweenTexts(
        left, leftInclusive, right, rightInclusive,
        [&](const void* low, bool lowInclusive, const void* high, bool highInclusive) {
            return KRT_BaseField::FindRange(low, lowInclusive, high, highInclusive);
        },
        [](FoundRecords records, const KRT_BitSet& outside) {
            // A few records stay an array.
            if (records.IsArray()) {
                // Read before `records` is moved from in the next line.
                const uint32_t bitCount = records.BitCount();
                return FoundRecords(bitCount, WithoutRecordsOf(std::move(records).ToArraySet(), outside));
            }
            KRT_BitSet inside = std::move(records).ToBitSet();
            inside.Subtract(outside);
            return FoundRecords(std::move(inside));
        });
}

template <class Base>
std::optional<KRT_BitSet> TextKeyedField<Base>::FindByPrefix(std::string_view prefix) {
    if (IsBinaryType(this->GetType()))
        return std::nullopt;
    TextKey first{};
    MakeBound(prefix, first);
    // For "ab" this is "ab" followed by 253 times the language's last character, so the range
    // takes in longer values.
    const TextKey last = LastKeyWithPrefix(first, GetLanguage());
    // A value of the prefix's own length may lie below it by its accents or case, so the range starts at the
    // first form of its letters; a longer one lies above it by its letters.
    if (!IsCutKey(first.data())) {
        const TextKey start = FindKeysWithLetters(first, GetLanguage()).first;
        return KRT_BaseField::FindRange(start.data(), true, last.data(), true).ToBitSet();
    }

    // A shorter prefix finds the values that begin with its letters, whatever their accents and case; so
    // does this one, which every record found shares as far as its cut key.
    const KRT_Language& language = GetLanguage();
    // A value that begins with a cut prefix has a cut key with the same letters, so the search by
    // key misses none. It may find too many, and the scan takes out those whose letters differ
    // after character 255.
    KRT_BitSet records = FindWithLettersOf(FindKeysWithLetters(first, language));
    const std::string_view front = UpToNul(prefix).substr(0, this->GetMaxTextLength());
    KRT_BitSet outside = this->MakeEmptySet();
    const auto begins = [&](std::string_view value) {
        return language.HasSameLetters(value.substr(0, front.size()), front);
    };
    this->Scan(records, [&](RecID record, KRT_BaseField& copy) {
        if (!HasTextThat(copy, begins))
            outside.Add(record);
    });
    records.Subtract(outside);
    return records;
}

// Without `among` all existing records are searched. The field must belong to a table, which does
// the search.
template <class Base>
std::optional<KRT_BitSet> TextKeyedField<Base>::FindRegEx(std::string_view pattern, bool caseSensitive,
                                                          const KRT_BitSet* among) {
    this->RequireUnlocked();
    FieldTable& table = *this->GetTable();
    return table.FindByPattern(*this, pattern, caseSensitive, among ? *among : table.GetExistingRecords());
}

// The definitions above are in a source file, so a field built on another base class needs its own
// line here to link.
template class TextKeyedField<KRT_BaseField>;
template class TextKeyedField<BF_BLOB>;

}  // namespace quenlo
