#include "fields/varchar/varchar_field.h"

#include <cstring>

#include "core/text/number_text.h"
#include "fields/varchar/varchar_file.h"

namespace quenlo {

static_assert(BF_VarChar::kMaxStoredLength == KRT_VarCharFile::kMaxValueLength);

BF_VarChar::BF_VarChar(FieldSeed seed, uint16_t maxLength, FieldFlags flags)
    : BF_VarChar(seed, FieldType::kVarChar, maxLength, flags) {}

BF_VarChar::BF_VarChar(FieldSeed seed, FieldType type, uint16_t maxLength, FieldFlags flags)
    : BF_STRING(seed, type, maxLength, flags, 1) {}

KRT_VarCharFile& BF_VarChar::GetPages() const {
    return static_cast<KRT_VarCharFile&>(*GetValueFile());
}

void BF_VarChar::MakeFiles(KRT_DataFile& volume, const FileId& valueId, const FileId& secondId) {
    Column().secondFile = std::make_unique<KRT_EmbededFile>(volume, secondId.owner, secondId.kindWord);
    Column().valueFile = std::make_unique<KRT_VarCharFile>(volume, valueId.owner, valueId.kindWord,
                                                           *GetSecondFile(), GetMaxLength());
}

uint16_t BF_VarChar::GetSecondFileKind() const {
    return static_cast<uint16_t>(IsInSystemTable() ? FileKind::kSystemSecondFile : FileKind::kVarChar);
}

void BF_VarChar::ResizeValueFile(uint32_t count) {
    RequireUnlocked();
    GetPages().SetRecordCount(count, GetTable() ? GetTable()->GetHighestRecord() : 0);
}

void BF_VarChar::RequireStorable() const {
    Require(GetMaxLength() <= kMaxStoredLength, ErrorCode::kInvalidFieldLength);
}

uint32_t BF_VarChar::ReadItem(RecID record, void* out) {
    const Bytes item = GetValueFile() ? GetPages().ReadRecord(record) : Bytes();
    const auto length = static_cast<uint32_t>(std::min<size_t>(item.size(), GetMaxLength()));
    uint8_t* const end = std::copy_n(item.data(), length, static_cast<uint8_t*>(out));
    std::memset(end, 0, GetValueSize() - length);
    return length;
}

void BF_VarChar::Prefetch(RecID record) const {
    if (GetValueFile())
        GetPages().PrefetchRecord(record);
}

void BF_VarChar::WriteItem(RecID record, Bytes item) {
    GetPages().WriteRecord(record, item);
}

uint32_t BF_VarChar::ReadValue(RecID record, void* out) {
    const uint32_t length = ReadItem(record, out);
    FromStoredChars({static_cast<uint8_t*>(out), length});
    return length;
}

void BF_VarChar::WriteValue(RecID record) {
    WriteItem(record, ToStoredChars(AsBytes(GetString())));
}

void BF_VarChar::DeleteRecord(RecID record) {
    Clear();
    if (GetValueFile())
        WriteRecord(record);
    BF_STRING::DeleteRecord(record);
}

void BF_VarChar::CompactIndex() {
    BF_STRING::CompactIndex();
    // Without its key the pages cannot be read, and are left for a later run.
    if (GetValueFile() && !IsLocked())
        GetPages().Defragment();
}

void BF_VarChar::OnCipherSet() {
    const FieldDataBase& database = *GetDataBase();
    if (!GetDecryptor() || IsLocked() || !database.IsOpen() || database.IsReadOnly())
        return;
    // The pages of a column that stayed locked while its database was converted have missed their upgrade.
    if (database.IsUpgradingPages() || GetPages().HasOlderPages())
        UpgradePages();
}

void BF_VarChar::UpgradePages() {
    if (!GetValueFile() || IsLocked() || !GetValueFile()->Exists())
        return;
    const KRT_StFileOpen open(GetPages());
    GetPages().UpgradePages();
}

bool BF_VarChar::DiagnoseEmptyTable(std::string& problems, bool verbose) {
    const uint32_t pages = GetPages().GetLogicalPageCount();
    if (pages != 0 && verbose)
        problems += "(!) Table is empty but VarChar file has " + IntegerText(pages) + "logical pages.\n";
    return pages == 0;
}

bool BF_VarChar::DiagnoseFileSize(std::string& problems, bool verbose) {
    return GetPages().Diagnose(problems, verbose, GetTable()->GetExistingRecords());
}

}  // namespace quenlo
