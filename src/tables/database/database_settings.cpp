// What a database keeps in its volume headers and under its own catalogue item: versions, password, keys and
// date settings.

#include <algorithm>

#include "core/crypto/password.h"
#include "core/text/number_text.h"
#include "core/volume/file_stream.h"
#include "tables/database/database.h"

namespace quenlo {
namespace {

// The format version in the description volume's header decides how a database is read.
// CheckFormatVersion sends the current format to LoadStructure and any other through ConvertFrom.
// Up to this format the structure is a stream in the description volume, and past it the structure
// comes from the catalogue: 0x180 reads the stream, 0x189 the catalogue.
constexpr KRT_FormatVersion kLastStreamFormat = 0x186;
constexpr uint32_t kStructureStreamOwner = 1;

// Setting and checking a password both go through here, so an empty one, which skips the hash
// function for a default PasswordHash, compares equal to itself.
std::array<uint32_t, 2> PasswordWords(std::string_view password) {
    const PasswordHash hash = password.empty() ? PasswordHash() : KRT_HashPassword(password);
    return {hash.first, hash.second};
}

}  // namespace

uint16_t KRT_DataBase::GetSchemaVersion() const {
    return IsOpen() ? Volume(VolumeRole::kDescription).GetHeader().schemaVersion : uint16_t{0};
}

void KRT_DataBase::SetSchemaVersion(uint16_t version) {
    if (!IsOpen() || mIsReadOnly)
        return;
    // The description volume must have the new number first: SetCurrentFormatVersion reads it back
    // through GetSchemaVersion and copies it to the other volumes, then flushes each.
    GetDescriptionVolume().EditHeader().schemaVersion = version;
    SetCurrentFormatVersion();
}

void KRT_DataBase::SetCurrentFormatVersion() {
    if (!IsOpen() || mIsReadOnly)
        return;
    std::vector<KRT_DataFile*> volumes = GetPasswordVolumes();
    // The index volume is not among the password volumes, so it joins here to get the same
    // versions, unless it can't be written.
    if (KRT_DataFile& index = GetIndexVolume(false); !index.IsReadOnly())
        volumes.push_back(&index);
    for (KRT_DataFile* const volume : volumes) {
        volume->EditHeader().formatVersion = kVolumeFormatVersion;
        volume->EditHeader().schemaVersion = GetSchemaVersion();
        volume->Flush();
    }
}

void KRT_DataBase::CheckFormatVersion() {
    const KRT_FormatVersion format = GetDescriptionVolume().GetHeader().formatVersion;
    if (format == kVolumeFormatVersion)
        LoadStructure(format);
    else if (!ConvertFrom(format))
        throw xKRT_CantReadDomain();
}

bool KRT_DataBase::ConvertFrom(KRT_FormatVersion format) {
    switch (format) {
        // The oldest formats climb step by step: 0x1 runs ConvertFrom1, ConvertFrom12 and
        // ConvertFrom121, and the last one's result is the answer. The order of these cases
        // therefore matters.
        case 0x1: ConvertFrom1(mIsReadOnly); [[fallthrough]];
        case 0x12: ConvertFrom12(mIsReadOnly); [[fallthrough]];
        case 0x121: return ConvertFrom121(mIsReadOnly);
        case 0x124: return ConvertFrom124(mIsReadOnly);
        case 0x180: return ConvertFrom180(mIsReadOnly);
        case 0x186: return ConvertFrom186(mIsReadOnly);
        case 0x189: return ConvertFrom189(mIsReadOnly);
        // A format that is not listed, newer ones included, ends as xKRT_CantReadDomain in
        // CheckFormatVersion.
        default: return false;
    }
}

void KRT_DataBase::LoadStructure(KRT_FormatVersion format) {
    if (format > kLastStreamFormat) {
        LoadFromCatalogue();
        return;
    }
    KRT_FileStream stream(GetDescriptionVolume(), kStructureStreamOwner, MakeKindWord(FileKind::kStructure));
    // Keeps the stream open while ReadStructure runs. Being declared after the stream, it is
    // destroyed before it.
    const KRT_StFileOpen open(stream);
    ReadStructure(stream, format);
}

void KRT_DataBase::SaveStructure() {
    if (!mIsReadOnly)
        SaveToCatalogue();
}

// The index volume holds nothing that could not be rebuilt, and may be replaced at any time.
std::vector<KRT_DataFile*> KRT_DataBase::GetPasswordVolumes() {
    std::vector<KRT_DataFile*> volumes = {&GetDescriptionVolume(), &GetDataVolume()};
    if (KRT_DataFile* const blobs = FindBlobVolume())
        volumes.push_back(blobs);
    return volumes;
}

bool KRT_DataBase::CheckPassword(std::string_view password) {
    if (!IsOpen())
        return false;
    const std::array<uint32_t, 2> words = PasswordWords(password);
    const std::vector<KRT_DataFile*> volumes = GetPasswordVolumes();
    // One volume with other words fails the whole check. The list holds at least the description
    // and data volumes, so the test can't pass for want of volumes.
    return std::all_of(volumes.begin(), volumes.end(),
                       [&](const KRT_DataFile* volume) { return volume->GetHeader().password == words; });
}

bool KRT_DataBase::ChangePassword(std::string_view oldPassword, std::string_view newPassword) {
    // CheckPassword also turns away a closed database, so no header is touched then.
    if (mIsReadOnly || !CheckPassword(oldPassword))
        return false;
    for (KRT_DataFile* const volume : GetPasswordVolumes())
        volume->EditHeader().password = PasswordWords(newPassword);
    return true;
}

void KRT_DataBase::SetEncryption(const KeyPtr& key) {
    mDataCiphers = MakeCipherPair(key);
}

// Replaces only the ciphers in memory; ChangeStructureEncryption is what rewrites the catalogue's
// files. SettleStructureKeyChange throws if it finds a change to a key under way and no encryptor
// set here.
void KRT_DataBase::SetStructureEncryption(const KeyPtr& key) {
    mStructureCiphers = MakeCipherPair(key);
}

bool KRT_DataBase::IsEncrypted() {
    return mDataCiphers.encryptor ||
           (GetFieldCatalogue() && ParseLong(GetOwnProperty(StorageProperty::kEncrypted)) != 0);
}

bool KRT_DataBase::IsStructureEncrypted() {
    if (!IsOpen() || !GetFieldCatalogue())
        return mStructureCiphers.encryptor != nullptr;
    // Any one of the three signs is enough, so a catalogue opened without its key still counts as
    // encrypted if the header or the property says so. ChangeStructureEncryption relies on this to
    // demand the old key.
    return GetCatalogueCiphers().encryptor || GetDescriptionVolume().GetHeader().structureEncrypted != 0 ||
           ParseLong(GetOwnProperty(StorageProperty::kStructureEncrypted)) != 0;
}

void KRT_DataBase::StampStructureEncrypted() {
    GetDescriptionVolume().EditHeader().structureEncrypted = mStructureCiphers.encryptor ? 1 : 0;
}

void KRT_DataBase::SetDateFormat(DateOrder order) {
    mDateFormat.order = order;
    SaveOwnProperty(StorageProperty::kDateFormat, IntegerText(static_cast<uint32_t>(order)));
}

void KRT_DataBase::SetDateSep(char separator) {
    mDateFormat.dateSep = separator;
    // A lone char has no terminator, so the view gives its length. It points at the parameter and
    // is valid only during this call.
    SaveOwnProperty(StorageProperty::kDateSep, {&separator, 1});
}

void KRT_DataBase::SetTimeSep(char separator) {
    mDateFormat.timeSep = separator;
    SaveOwnProperty(StorageProperty::kTimeSep, {&separator, 1});
}

void KRT_DataBase::SaveOwnProperty(StorageProperty property, std::string_view value) {
    // Without a catalogue, or when read-only, the value is not stored and no error is raised; the
    // date setters have already changed mDateFormat by then.
    if (GetFieldCatalogue() && !mIsReadOnly)
        SetOwnProperty(property, value);
}

}  // namespace quenlo
