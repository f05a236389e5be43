#include "fields/string/text_keyed_field.h"

#include "core/text/ascii.h"
#include "core/text/language.h"
#include "core/text/text_helpers.h"
#include "core/volume/file_stream.h"
#include "fields/base/type_names.h"
#include "fields/blob/blob_field.h"

namespace quenlo {
namespace {

constexpr KeyTraits kTextKeyTraits;
constexpr uint16_t kLanguageWord = 0xFFFF;

}  // namespace

template <class Base>
void TextKeyedField<Base>::InitColumn() {
    KRT_FieldDescriptor& column = this->Column();
    column.settings.language = &KRT_GetDefaultLanguage();
    if (IsByWords())
        column.flags &= ~FieldFlag::kUnique;
}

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

template <class Base>
void TextKeyedField<Base>::ReadLanguageWord(KRT_FileStream& stream) {
    stream.Get<uint16_t>();
    this->Column().settings.language = &KRT_GetDefaultLanguage();
}

template <class Base>
void TextKeyedField<Base>::WriteLanguageWord(KRT_FileStream& stream) {
    stream.Put(kLanguageWord);
}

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

template <class Base>
const void* TextKeyedField<Base>::MakeBound(TextBound bound, TextKey& key) const {
    if (!bound)
        return nullptr;
    KRT_CToPString(*bound, key.data(), GetKeyLimit());
    return key.data();
}

template <class Base>
std::string TextKeyedField<Base>::GetSearchedText(const void* value) {
    return std::string(value ? *BoundAt(value) : GetKeySource(kMaxKeyLength, mKeySource));
}

template <class Base>
KRT_BitSet TextKeyedField<Base>::FindValue(const void* value) {
    const std::string text = GetSearchedText(value);
    return FindRangeByText(text, true, text, true);
}

template <class Base>
KRT_ArraySet TextKeyedField<Base>::FindValueSorted(const void* value) {
    const std::string text = GetSearchedText(value);
    return FindRangeSorted(text.c_str(), true, text.c_str(), true);
}

template <class Base>
KRT_BitSet TextKeyedField<Base>::FindRange(const void* left, bool leftInclusive, const void* right,
                                           bool rightInclusive) {
    return FindRangeByText(BoundAt(left), leftInclusive, BoundAt(right), rightInclusive);
}

template <class Base>
KRT_ArraySet TextKeyedField<Base>::FindRangeSorted(const void* left, bool leftInclusive, const void* right,
                                                   bool rightInclusive) {
    TextKey leftKey, rightKey;
    return KRT_BaseField::FindRangeSorted(MakeBound(BoundAt(left), leftKey), leftInclusive,
                                          MakeBound(BoundAt(right), rightKey), rightInclusive);
}

template <class Base>
KRT_BitSet TextKeyedField<Base>::FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                                 bool rightInclusive) {
    TextKey leftKey, rightKey;
    return KRT_BaseField::FindRange(MakeBound(left, leftKey), leftInclusive, MakeBound(right, rightKey),
                                    rightInclusive);
}

template <class Base>
std::optional<KRT_BitSet> TextKeyedField<Base>::FindByPrefix(std::string_view prefix) {
    if (IsBinaryType(this->GetType()))
        return std::nullopt;
    TextKey first{};
    MakeBound(prefix, first);
    const TextKey last = LastKeyWithPrefix(first, GetLanguage());
    return KRT_BaseField::FindRange(first.data(), true, last.data(), true);
}

template <class Base>
std::optional<KRT_BitSet> TextKeyedField<Base>::FindRegEx(std::string_view pattern, bool caseSensitive,
                                                          const KRT_BitSet* among) {
    this->RequireUnlocked();
    FieldTable& table = *this->GetTable();
    return table.FindByPattern(*this, pattern, caseSensitive, among ? *among : table.GetExistingRecords());
}

template class TextKeyedField<KRT_BaseField>;
template class TextKeyedField<BF_BLOB>;

}  // namespace quenlo
