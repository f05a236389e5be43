// A column's settings in the catalogue, and its record in the structure stream of the older formats:
//
//   | u32 n | name, n bytes | u8 type | u16 flags | u32 m | formula, m bytes | what the type adds |
//
// Only a method field has the formula, and only from format 0x180 on. Numbers follow the stream's volume.

#include "core/text/number_text.h"
#include "core/volume/file_stream.h"
#include "fields/base/base_field.h"

namespace quenlo {
namespace {

constexpr uint32_t kFirstFormatWithFormulas = 0x180;

struct FlagProperty {
    FieldFlags flag;
    FieldProperty property;
};

constexpr FlagProperty kFlagProperties[] = {
    {FieldFlag::kIndexed, FieldProperty::kIndexed},       {FieldFlag::kUnique, FieldProperty::kUnique},
    {FieldFlag::kNullable, FieldProperty::kNullable},     {FieldFlag::kByWords, FieldProperty::kByWords},
    {FieldFlag::kCompressed, FieldProperty::kCompressed},
};

bool IsSet(FieldCatalogue& catalogue, RecID item, FieldProperty property) {
    return static_cast<uint8_t>(ParseLong(catalogue.GetProperty(item, property))) != 0;
}

}  // namespace

FieldCatalogue* KRT_BaseField::GetCatalogue() const {
    return mTable ? mTable->GetDataBase().GetFieldCatalogue() : nullptr;
}

FieldCatalogue* KRT_BaseField::GetWritableCatalogue() const {
    return GetCatalogueItem() != 0 && !IsReadOnly() ? GetCatalogue() : nullptr;
}

void KRT_BaseField::SaveProperty(FieldProperty property, std::string_view value) {
    if (FieldCatalogue* const catalogue = GetWritableCatalogue())
        catalogue->SetProperty(GetCatalogueItem(), property, value);
}

void KRT_BaseField::SaveProperty(FieldProperty property, int64_t value) {
    SaveProperty(property, IntegerText(value));
}

void KRT_BaseField::FlushProperties() {
    if (FieldCatalogue* const catalogue = GetWritableCatalogue())
        catalogue->Flush();
}

void KRT_BaseField::SaveFlags(FieldFlags flags) {
    for (const FlagProperty& entry : kFlagProperties) {
        if ((flags & entry.flag) != 0)
            SaveProperty(entry.property, HasFlag(entry.flag));
    }
}

void KRT_BaseField::SaveMethod() {
    SaveProperty(FieldProperty::kMethod, IsMethod());
    if (FieldCatalogue* const catalogue = GetWritableCatalogue())
        catalogue->SetPropertyText(GetCatalogueItem(), FieldProperty::kMethodText, mColumn->methodText);
}

FieldCatalogue* KRT_BaseField::GetWritableKeyCatalogue() const {
    return GetKeyItem() != 0 && !IsReadOnly() ? GetCatalogue() : nullptr;
}

void KRT_BaseField::SaveKeyProperties() {
    // A column without an item of its own has no key but its table's: the item that stands in keeps only
    // the state of a change, which must be on the disk before a file is exchanged.
    if (GetCatalogueItem() == 0) {
        if (FieldCatalogue* const catalogue = GetWritableKeyCatalogue()) {
            if (GetKeyChange())
                catalogue->SetProperty(GetKeyItem(), FieldProperty::kEncryptedExample, mColumn->keyExample);
            else
                catalogue->DeleteProperty(GetKeyItem(), FieldProperty::kEncryptedExample);
            catalogue->Flush();
        }
        return;
    }
    // A locked column holds no cipher of its own, yet must stay marked.
    SaveProperty(FieldProperty::kEncrypted, GetEncryptor() || HasOwnKey() || (IsLocked() && IsStored()));
    if (HasOwnKey())
        SaveProperty(FieldProperty::kEncryptedExample, mColumn->keyExample);
    else if (FieldCatalogue* const catalogue = GetWritableCatalogue())
        catalogue->DeleteProperty(GetCatalogueItem(), FieldProperty::kEncryptedExample);
}

RecID KRT_BaseField::SaveProperties() {
    if (GetCatalogueItem() == 0 && mOwner && !IsReadOnly()) {
        if (FieldCatalogue* const catalogue = GetCatalogue())
            mColumn->catalogueItem =
                catalogue->AddFieldItem(mOwner->GetCatalogueItem(), mTable->GetLastFieldItem());
    }
    SaveProperty(FieldProperty::kName, GetName());
    SaveProperty(FieldProperty::kType, static_cast<int64_t>(GetType()));
    SaveKeyProperties();
    SaveFlags(UINT16_MAX);
    SaveMethod();
    return GetCatalogueItem();
}

void KRT_BaseField::LoadProperties(FieldCatalogue& catalogue) {
    const RecID item = GetCatalogueItem();
    for (const FlagProperty& entry : kFlagProperties) {
        if (IsSet(catalogue, item, entry.property))
            mColumn->flags |= entry.flag;
    }
    if (IsSet(catalogue, item, FieldProperty::kMethod))
        SetMethodText(catalogue.GetPropertyText(item, FieldProperty::kMethodText), false, false);
    if (IsSet(catalogue, item, FieldProperty::kEncrypted))
        mColumn->keyExample = catalogue.GetProperty(item, FieldProperty::kEncryptedExample);
}

void KRT_BaseField::DeleteProperties() {
    if (FieldCatalogue* const catalogue = GetWritableCatalogue())
        catalogue->DeleteItem(std::exchange(mColumn->catalogueItem, 0));
}

void KRT_BaseField::ReadFromStream(KRT_FileStream& stream, uint32_t formatVersion) {
    mColumn->flags = stream.Get<FieldFlags>();
    if (!IsMethod())
        return;
    mColumn->method = MakeEmptyMethod();
    if (formatVersion >= kFirstFormatWithFormulas)
        SetMethodText(stream.GetString(), false, false);
}

void KRT_BaseField::WriteToStream(KRT_FileStream& stream) const {
    stream.PutString(GetName());
    stream.Put(static_cast<uint8_t>(GetType()));
    stream.Put(GetFlags());
    if (IsMethod())
        stream.PutString(mColumn->methodText.value_or(""));
}

}  // namespace quenlo
