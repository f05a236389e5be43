#include "kernel/fields/blob_fields.h"

#include "core/text/language.h"
#include "fields/blob/text_field.h"
#include "fields/picture/picture_field.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

template <class Stored = BF_BLOB>
Stored* StoredOf(const QNK_BLOB& field) {
    return static_cast<Stored*>(field.GetStored());
}

/// A locked field has not read its record, and would pass for NULL.
template <class Stored = BF_BLOB>
Stored* UnlockedOf(const QNK_BLOB& field) {
    if (field.GetStored())
        field.GetStored()->RequireUnlocked();
    return StoredOf<Stored>(field);
}

}  // namespace

void QNK_BLOB::SetSegmentSize(uint32_t size) {
    if (!IsReshapeable())
        return;
    if (BF_BLOB* stored = StoredOf(*this)) {
        stored->SetSegmentSize(size, true);
        size = stored->GetSegmentSize();
    }
    mSegmentSize = size;
}

bool QNK_BLOB::HasData() const {
    const BF_BLOB* stored = UnlockedOf(*this);
    return stored && (stored->IsMethod() || !stored->IsNull());
}

uint32_t QNK_BLOB::GetDataSize() const {
    const BF_BLOB* stored = UnlockedOf(*this);
    return stored ? stored->GetDataSize() : 0;
}

uint32_t QNK_BLOB::ReadData(MutableBytes buffer, uint32_t offset) const {
    const BF_BLOB* stored = UnlockedOf(*this);
    return stored ? stored->ReadData(buffer, offset) : 0;
}

void QNK_BLOB::WriteData(Bytes data, uint32_t offset) {
    if (BF_BLOB* stored = UnlockedOf(*this))
        stored->WriteData(data, offset);
}

void QNK_BLOB::DeleteData() {
    if (BF_BLOB* stored = UnlockedOf(*this))
        stored->DeleteData();
}

void QNK_BLOB::Truncate(uint32_t size) {
    if (BF_BLOB* stored = UnlockedOf(*this))
        stored->Truncate(size);
}

void QNK_BLOB::SaveToDiskFile(std::string_view path) const {
    if (const BF_BLOB* stored = UnlockedOf(*this))
        stored->SaveToDiskFile(std::string(path));
}

void QNK_BLOB::LoadFromDiskFile(std::string_view path) {
    if (BF_BLOB* stored = UnlockedOf(*this))
        stored->LoadFromDiskFile(std::string(path));
}

void QNK_BLOB::ApplyParameters(FieldParameters& parameters) const {
    parameters.size = mSegmentSize;
}

void QNK_BLOB::TakeParameters() {
    mSegmentSize = StoredOf(*this)->GetSegmentSize();
}

QNK_Text::QNK_Text(std::string_view name, uint32_t segmentSize, std::string_view language, FieldFlags flags)
    : QNK_BLOB(name, FieldType::kText, flags & FieldFlag::kByWords, segmentSize),
      mLanguage(&KRT_FindLanguage(language)) {}

const KRT_Language& QNK_Text::GetLanguage() const {
    return GetStored() ? StoredOf<BF_TEXT>(*this)->GetLanguage() : *mLanguage;
}

void QNK_Text::SetLanguage(std::string_view name) {
    if (!IsReshapeable())
        return;
    const KRT_Language& language = KRT_FindLanguage(name);
    if (BF_TEXT* stored = StoredOf<BF_TEXT>(*this))
        stored->SetLanguage(language, true);
    mLanguage = &language;
}

std::optional<KRT_BitSet> QNK_Text::FindRegEx(std::string_view pattern, bool caseSensitive) const {
    return GetStored() ? GetStored()->FindLike(pattern, caseSensitive) : std::nullopt;
}

std::optional<KRT_BitSet> QNK_Text::FindRegExAll(std::string_view pattern, bool caseSensitive) const {
    return GetStored() ? GetStored()->FindRegEx(pattern, caseSensitive) : std::nullopt;
}

void QNK_Text::ApplyParameters(FieldParameters& parameters) const {
    QNK_BLOB::ApplyParameters(parameters);
    parameters.language = mLanguage;
}

void QNK_Text::TakeParameters() {
    QNK_BLOB::TakeParameters();
    mLanguage = &GetLanguage();
}

platform::BitmapBlock QNK_Picture::GetPicture() const {
    const BF_Picture* stored = UnlockedOf<BF_Picture>(*this);
    return stored ? stored->GetPicture() : nullptr;
}

bool QNK_Picture::SetPicture(platform::BitmapHandle bitmap, uint16_t quality) {
    BF_Picture* stored = UnlockedOf<BF_Picture>(*this);
    return stored && stored->SetPicture(bitmap, quality);
}

std::string QNK_Picture::GetJPG() const {
    const BF_Picture* stored = UnlockedOf<BF_Picture>(*this);
    return stored ? stored->GetJPEG().value_or("") : "";
}

void QNK_Picture::PutJPG(Bytes jpeg) {
    if (BF_Picture* stored = UnlockedOf<BF_Picture>(*this))
        stored->PutJPEG(jpeg);
}

}  // namespace quenlo
