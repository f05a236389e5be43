// Bringing a database of an older format up to date while it opens. Nothing is rolled back after a failure:
// the format is stamped last, and each step can run again over what an attempt that stopped has left.

#include "core/base/scope_guard.h"
#include "core/text/number_text.h"
#include "fields/blob/blob_field.h"
#include "fields/blob/blob_file.h"
#include "fields/blob/old_blob_file.h"
#include "fields/varchar/varchar_file.h"
#include "objects/catalogue/sys_item.h"
#include "objects/database/database.h"

namespace quenlo {
namespace {

constexpr uint32_t kConvertedBlockSize = 10240;
constexpr FileKind kOldBlobKind = FileKind::kTable;

// Makes `copy` a copy of the value file `values` in which the records named take new first blocks.
void CopyValues(KRT_EmbededFile& values, KRT_EmbededFile& copy,
                const std::vector<std::pair<RecID, uint32_t>>& firstBlocks) {
    std::vector<uint8_t> bytes(static_cast<size_t>(values.GetLength()));
    values.ReadFrom(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    copy.Create();
    const KRT_StFileOpen open(copy);
    copy.WriteTo(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    for (const auto& [record, first] : firstBlocks)
        copy.WriteNumber(uint64_t{record - 1} * sizeof first, first);
    copy.Flush();
}

// Gives `file` the content of `copy`, and opens it again as often as it was open.
template <class File>
void Install(File& file, KRT_EmbededFile& copy) {
    const uint32_t openCount = file.GetOpenCount();
    file.Flush();
    const ScopeGuard reopen([&] {
        for (uint32_t count = 0; count < openCount; ++count)
            file.Open();
    });
    file.ReplaceWith(copy);
}

// Writes the bytes of `kept` over those of `values` and only then deletes it: a crash at any write leaves
// `kept` as long as `values` may still differ from it, and copying it again gives the same bytes.
void InstallInPlace(KRT_EmbededFile& values, KRT_EmbededFile& kept) {
    std::vector<uint8_t> bytes;
    {
        const KRT_StFileOpen open(kept);
        bytes.resize(static_cast<size_t>(kept.GetLength()));
        kept.ReadFrom(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    {
        const KRT_StFileOpen open(values);
        values.WriteTo(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        values.Flush();
    }
    kept.Delete();
}

// The name of a BLOB field's renumbered values in the volume of its value file, which no other file takes
// there: BLOB files lie in another.
uint32_t RenumberedKindWord(const KRT_BLOBFile& target) {
    return MakeKindWord(FileKind::kBlob, target.GetSubNumber());
}

// A read-only opening cannot finish a conversion that stopped, so the field reads the values that it
// renumbered for the new BLOB file where they wait: they address that file once it is there.
void ReadRenumberedValues(const BF_BLOB& field) {
    KRT_BLOBFile& target = *field.GetBlobFile();
    KRT_EmbededFile& values = *field.GetValueFile();
    if (&target.GetVolume() == &values.GetVolume())
        return;
    if (!KRT_EmbededFile(values.GetVolume(), values.GetOwnerID(), RenumberedKindWord(target)).Exists())
        return;
    const uint32_t openCount = values.GetOpenCount();
    values.SetID(values.GetOwnerID(), RenumberedKindWord(target));
    for (uint32_t count = 0; count < openCount; ++count)
        values.Open();
}

// The new BLOB file is made beside the old one, and the field's values, which are block numbers, go to a copy
// of them under a name that a crash keeps. Then the new BLOB file takes the place of the old, which goes, and
// last the copy is written over the values. So as long as the old file exists, the values are those that
// address it, and a conversion that stopped can start again from the beginning; once it is gone, the copy
// stays until the values are its own.
void ConvertBLOBFile(const BF_BLOB& field) {
    KRT_BLOBFile& target = *field.GetBlobFile();
    KRT_EmbededFile& values = *field.GetValueFile();
    // In the volume of the value file, the old file's name is the value file's own.
    if (&target.GetVolume() == &values.GetVolume())
        return;
    const uint32_t owner = target.GetOwnerID();
    const uint16_t position = target.GetSubNumber();
    KRT_oldBLOBFile old(target.GetVolume(), owner, MakeKindWord(kOldBlobKind, position), kConvertedBlockSize);
    KRT_EmbededFile renumbered(values.GetVolume(), values.GetOwnerID(), RenumberedKindWord(target));
    renumbered.SetCiphers(values.GetCiphers());
    if (!old.Exists()) {
        if (renumbered.Exists())
            InstallInPlace(values, renumbered);
        return;
    }

    KRT_BLOBFile copy(target.GetVolume(), owner, MakeKindWord(FileKind::kTemporaryCopy, position),
                      kConvertedBlockSize);
    copy.Delete();
    renumbered.Delete();
    copy.Create();
    ScopeGuard deleteCopy([&] { copy.Delete(); });
    old.Open();
    copy.Open();
    std::vector<std::pair<RecID, uint32_t>> firstBlocks;
    std::vector<uint8_t> data;
    field.Scan(field.GetTable()->GetExistingRecords(), [&](RecID record, const KRT_BaseField& value) {
        if (const auto first = value.Get<uint32_t>(); first != 0) {
            data.resize(old.GetDataLength(first));
            old.ReadData(first, data);
            firstBlocks.emplace_back(record, copy.WriteData(data, 0, 0));
        }
    });
    copy.Flush();
    copy.Close();
    CopyValues(values, renumbered, firstBlocks);
    deleteCopy.Dismiss();

    if (target.Exists()) {
        Install(target, copy);
    } else {
        // Its field has opened it in vain, and takes it for open.
        Require(copy.Rename(owner, target.GetKindWord()), ErrorCode::kField);
        target.Open();
    }
    old.Close();
    old.Delete();
    InstallInPlace(values, renumbered);
}

// The BLOB fields of the user tables, in their order; Text and Picture fields are no BLOB fields here.
void ForEachBLOBField(const ENX_DataBase& database, void (*action)(const BF_BLOB& field)) {
    for (const ENX_BaseObject* const table : database.GetUserTables()) {
        for (const auto& field : table->GetRecordTable().GetFields()) {
            if (field->GetType() == FieldType::kBLOB && field->IsStored())
                action(static_cast<const BF_BLOB&>(*field));
        }
    }
}

void ENX_UpgradeFieldStorage(const ENX_BaseObject& table) {
    for (const auto& field : table.GetRecordTable().GetFields()) {
        if (auto* const varChar = dynamic_cast<BF_VarChar*>(field.get());
            varChar && table.GetRecordCount() != 0)
            varChar->UpgradePages();
        if (const auto* const blob = dynamic_cast<BF_BLOB*>(field.get()); blob && !blob->IsLocked()) {
            if (KRT_BLOBFile* const file = blob->GetBlobFile(); file && file->IsOpen())
                file->RepairDeletedChain();
        }
    }
}

/// Reads the values of a catalogue whose pages have the older layout, from an upgraded temporary copy.
class OldCatalogueReader {
public:
    explicit OldCatalogueReader(ENX_SysItem& catalogue)
        : mCatalogue(catalogue),
          mValues(*catalogue.FindFieldByName("Value")),
          mCopy(mValues.GetValueFile()->GetVolume(), mValues.GetValueFile()->GetOwnerID(),
                MakeKindWord(FileKind::kTemporaryCopy), *mValues.GetSecondFile(),
                ENX_SysItemDescription::kMaxTextLength) {}
    OldCatalogueReader(const OldCatalogueReader&) = delete;
    OldCatalogueReader& operator=(const OldCatalogueReader&) = delete;
    ~OldCatalogueReader() {
        IgnoreFailure([&] { mCopy.Delete(); });
    }

    std::string GetDatabaseProperty(CatalogueID property) {
        const RecID item = mCatalogue.FindItem(mCatalogue.FindItem(0, CatalogueID::kDatabase), property);
        if (item == 0)
            return {};
        if (!mCopy.IsOpen())
            MakeCopy();
        return std::string(AsText(mCopy.ReadRecord(item)));
    }

private:
    void MakeCopy() {
        KRT_EmbededFile& pages = *mValues.GetValueFile();
        std::vector<uint8_t> bytes(static_cast<size_t>(pages.GetLength()));
        pages.ReadFrom(0, bytes.data(), static_cast<uint32_t>(bytes.size()));

        KRT_EmbededFile raw(mCopy.GetVolume(), mCopy.GetOwnerID(), mCopy.GetKindWord());
        raw.SetCiphers(pages.GetCiphers());
        raw.Create();
        raw.Open();
        raw.WriteTo(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        raw.Flush();
        raw.Close();

        mCopy.SetCiphers(pages.GetCiphers());
        mCopy.Open();
        mCopy.UpgradePages();
    }

    ENX_SysItem& mCatalogue;
    KRT_BaseField& mValues;
    KRT_VarCharFile mCopy;
};

// Pages cannot be upgraded twice, and enciphered ones not without their key. So unlike any later opening,
// this one needs the key, and must fail before it rewrites anything.
void RequireDataKey(ENX_SysItem& catalogue, const CipherPair& given) {
    OldCatalogueReader reader(catalogue);
    const bool isEncrypted = ParseLong(reader.GetDatabaseProperty(CatalogueID::kDatabaseEncrypted)) != 0;
    const std::string example =
        isEncrypted ? reader.GetDatabaseProperty(CatalogueID::kDatabaseKeyExample) : "";
    if (isEncrypted != (given.encryptor != nullptr) || (!example.empty() && example != ExampleOf(given)))
        throw xKRT_WrongEncryptionKey();
}

}  // namespace

// The steps of a chain share the tables that the first has loaded.
void ENX_DataBase::LoadStreamOnce(KRT_FormatVersion format) {
    if (!std::exchange(mIsStreamLoaded, true))
        LoadStructure(format);
}

void ENX_DataBase::SaveStreamToCatalogue() {
    mCatalogue->GetDescriptions().Upgrade();
    // What an attempt that stopped in its save wrote belongs to no object loaded now. The first open of the
    // catalogue would take it for the schema.
    for (const RecID item : mCatalogue->FindItems(0, CatalogueID::kDatabase)) {
        if (item != mCatalogueItem)
            mCatalogue->DeleteItem(item);
    }
    SaveStructure();
    RecalcBaseObjectLastID();
}

// Only the last step of a chain stamps the current format: until then a failure leaves a database that the
// next opening converts again from the start.
bool ENX_DataBase::ConvertFrom1(bool readOnly) {
    LoadStreamOnce(0x1);
    if (readOnly)
        return true;
    SaveStreamToCatalogue();
    for (const ENX_BaseObject* const table : GetUserTables()) {
        for (KRT_BaseField* const field : table->GetFields()) {
            if (field->GetType() == FieldType::kString)
                field->DeleteIndex(true);
        }
    }
    return true;
}

bool ENX_DataBase::ConvertFrom12(bool readOnly) {
    LoadStreamOnce(0x12);
    if (readOnly) {
        ForEachBLOBField(*this, ReadRenumberedValues);
        return false;
    }
    ConvertBLOBFiles();
    return true;
}

void ENX_DataBase::ConvertBLOBFiles() {
    ForEachBLOBField(*this, ConvertBLOBFile);
}

bool ENX_DataBase::ConvertStream(KRT_FormatVersion format, bool readOnly) {
    LoadStreamOnce(format);
    if (!readOnly) {
        SaveStreamToCatalogue();
        SetCurrentFormatVersion();
    }
    return true;
}

bool ENX_DataBase::ConvertFrom189(bool readOnly) {
    if (readOnly)
        return false;
    RequireDataKey(*mCatalogue, GetDataCiphers());

    SetUpgradingPages(true);
    ENX_SysItemDescription& descriptions = mCatalogue->GetDescriptions();
    ENX_UpgradeFieldStorage(*mCatalogue);
    ENX_UpgradeFieldStorage(descriptions);
    descriptions.Reindex();
    descriptions.Upgrade();
    {
        // An index would be built from pages that cannot be read yet.
        SetBuildsIndexes(false);
        const ScopeGuard buildAgain([&] { SetBuildsIndexes(true); });
        LoadStructure(0x189);
    }
    UpgradeVarCharAndBLOBFields();
    Flush();
    SetCurrentFormatVersion();
    for (const ENX_BaseObject* const table : GetUserTables())
        table->GetRecordTable().BuildMissingIndexes();
    return true;
}

void ENX_DataBase::UpgradeVarCharAndBLOBFields() {
    for (const ENX_BaseObject* const table : GetUserTables())
        ENX_UpgradeFieldStorage(*table);
}

}  // namespace quenlo
