#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/encryption.h"
#include "core/text/date_time.h"
#include "core/volume/data_file.h"
#include "fields/base/field_table.h"
#include "tables/database/volume_layout.h"

namespace quenlo {

class FirstFailure;
class KRT_DataBaseFile;
class KRT_EmbededFile;
class KRT_FileStream;

/// The kind word of a table's record map, which also chooses the volume of its records.
enum class TableKind : uint16_t {
    kUser = 3,            ///< In the data volume.
    kSystem = 13,         ///< In the description volume.
    kTemporary = 0xFFFB,  ///< In the index volume, or the temporary one in its place.
};

/// The header of a record map.
struct RecordCounts {
    uint32_t count = 0;
    RecID highest = 0;
};

/// The format of a database's structure: the low half of the description volume's version word.
using KRT_FormatVersion = uint32_t;

/// The catalogue's ids of the properties that `KRT_DataBase` keeps under the database's own item.
enum class StorageProperty : int32_t {
    kDateFormat = -100,
    kDateSep = -101,
    kTimeSep = -102,
    kEncrypted = -106,
    kStructureEncrypted = -107,
};

/// The table id of the catalogue, which owns its files.
inline constexpr uint32_t kCatalogueOwner = 0x7FFFFFFE;

/// Where a change of the structure key stands, in the description volume's header. The catalogue cannot
/// hold it, since it is what the change rewrites.
enum class StructureKeyChange : uint32_t {
    kNone = 0,
    /// Copies of the catalogue's files under the new key are being written; the files are under the old one.
    kCopying = 1,
    /// The copies are complete and take their files' places: the catalogue is under the new key, none or one.
    kToNoKey = 2,
    kToKey = 3,
};

/// The storage side of a database: its volume files, the words of their headers, its keys and its date
/// settings. The object layer derives from it and supplies the catalogue.
class KRT_DataBase : public FieldDataBase, public VolumeOwner {
public:
    KRT_DataBase();
    KRT_DataBase(const KRT_DataBase&) = delete;
    KRT_DataBase& operator=(const KRT_DataBase&) = delete;
    /// Closes and swallows a failure. A derived class must have destroyed its tables by then.
    virtual ~KRT_DataBase();

    // Creating and opening give 306 without the block caches, and 503 on an open database.

    /// Replaces the files of the location's names. A `mode` outside 1 to 8 means 4, and `byteOrder` 0 the
    /// default one. After a failure the caller closes.
    void Create(std::string_view location, uint32_t segmentSize, uint8_t mode, uint8_t byteOrder);
    /// A missing data or index volume is made anew, empty. A failure leaves the database closed.
    void Open(std::string_view location, std::string_view password = {});
    /// Releases everything even when writing fails, and then passes the first failure on.
    void Close();

    bool IsOpen() const final;
    /// Whether the description, data or BLOB file is read-only. The index file does not count.
    bool IsReadOnly() const final { return mIsReadOnly; }

    /// The path of the description volume. These three are empty or 0 while the database is closed.
    std::string GetName() const;
    uint32_t GetMode() const;
    uint32_t GetSegmentSize() const;

    /// Writes every cached change back and syncs each volume that was written since its last sync.
    void Flush() final;
    /// Writes the volumes' own cached blocks back, without a sync.
    void FlushVolumes();
    /// The same for every volume, the index volume's included: so that the names that files were given are
    /// on disk before a change of the catalogue that relies on them.
    void WriteBackAllVolumes();
    /// The open volumes of the database's files, each once; the temporary one is not among them.
    std::vector<KRT_DataFile*> GetOpenVolumes() const;
    /// These three do nothing on a read-only database.
    void Compact();
    void Defragment();
    /// Writes everything back, then zeroes in each writable volume what lies outside its files.
    void ClearUnusedSpace() final;

    // The volumes. On a closed database each gives 327.

    KRT_DataFile& GetDescriptionVolume() final;
    KRT_DataFile& GetDataVolume() final;
    /// A BLOB volume with a file of its own is created or opened at the first call; on a read-only database
    /// it is only opened.
    KRT_DataFile& GetBlobVolume() final;
    KRT_DataFile* FindBlobVolume() final;
    /// With `forWrite`, a temporary volume, which `Close` deletes, stands in for the index volume when that
    /// or the database is read-only.
    KRT_DataFile& GetIndexVolume(bool forWrite);
    KRT_DataFile& GetWritableIndexVolume() final { return GetIndexVolume(true); }

    /// The record map that all tables of this id and kind share; neither created nor opened. Every call is
    /// matched by a `ReleaseDataBaseFile`.
    KRT_DataBaseFile& GetDataBaseFile(uint32_t tableId, TableKind kind);
    void ReleaseDataBaseFile(KRT_DataBaseFile& file);

    // The header words. On a closed or read-only database the setters do nothing.

    uint16_t GetSchemaVersion() const;
    void SetSchemaVersion(uint16_t version);
    /// Stamps every volume with the current format and the description volume's schema version.
    void SetCurrentFormatVersion();

    /// The empty password is none.
    bool CheckPassword(std::string_view password);
    /// False, with nothing changed, unless the old password is right and the database can be written.
    bool ChangePassword(std::string_view oldPassword, std::string_view newPassword);

    // Keys. They are given before `Open` or `Create`; an empty key is none.

    const CipherPair& GetDataCiphers() const { return mDataCiphers; }
    const CipherPair& GetStructureCiphers() const { return mStructureCiphers; }
    CipherPtr GetDataEncryptor() const { return mDataCiphers.encryptor; }
    CipherPtr GetDataDecryptor() const { return mDataCiphers.decryptor; }

    /// Only make the ciphers: nothing is checked or rewritten.
    virtual void SetEncryption(const KeyPtr& key);
    void SetStructureEncryption(const KeyPtr& key);
    /// True as soon as a key is held, or when the open database says so.
    bool IsEncrypted();
    bool IsStructureEncrypted();
    /// Rewrites the data under `newKey`.
    virtual void ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey) = 0;
    /// Rewrites the catalogue under `newKey`. Gives 327 when closed, 5 on a read-only database or a write-
    /// protected catalogue file, 328 for a wrong old key. Its files are written under the new key aside and
    /// then take their places: a crash leaves the catalogue whole under the old key until the copies are
    /// complete, and under the new one after, which the next open settles.
    void ChangeStructureEncryption(const KeyPtr& oldKey, const KeyPtr& newKey);

    // Date settings. The setters also store them in the catalogue, when there is one and it can be written.

    const KRT_DateFormat& GetDateFormat() const final { return mDateFormat; }
    /// For changes that are not to be stored.
    KRT_DateFormat& EditDateFormat() { return mDateFormat; }
    void SetDateFormat(DateOrder order);
    void SetDateSep(char separator);
    void SetTimeSep(char separator);

    // The structure.

    /// Runs `SaveToCatalogue` unless the database is read-only.
    void SaveStructure();
    virtual void ReindexAll() = 0;

    /// Whether a table builds its missing indexes when it opens. A conversion turns it off.
    bool BuildsIndexes() const { return mBuildsIndexes; }
    bool IsUpgradingPages() const final { return mIsUpgradingPages; }

protected:
    /// Reads the structure stream for the formats up to 0x186, else the catalogue.
    void LoadStructure(KRT_FormatVersion format);
    void SetBuildsIndexes(bool builds) { mBuildsIndexes = builds; }
    void SetUpgradingPages(bool upgrading) { mIsUpgradingPages = upgrading; }
    void SetDataCiphers(CipherPair ciphers) { mDataCiphers = std::move(ciphers); }

    /// The first step of `Close`. An override destroys the tables and the catalogue, releases the keys and
    /// then calls this one, which deletes the record maps.
    virtual void ReleaseDataBaseFiles();

    /// Makes the catalogue's tables. From then on `GetFieldCatalogue` is not null.
    virtual void CreateCatalogue(bool isNew) = 0;
    /// The last step of `Open`, once the database has taken its password: settles what a crash left and
    /// needs every table loaded. A failure fails the open.
    virtual void FinishOpening() {}
    virtual void LoadFromCatalogue() = 0;
    /// Ends with a `Flush`.
    virtual void SaveToCatalogue() = 0;
    virtual void ReadStructure(KRT_FileStream& stream, KRT_FormatVersion format) = 0;

    /// These four are called only while there is a catalogue. A missing property reads as empty.
    virtual std::string GetOwnProperty(StorageProperty property) = 0;
    virtual void SetOwnProperty(StorageProperty property, std::string_view value) = 0;
    virtual CipherPair GetCatalogueCiphers() const = 0;
    /// The files of the catalogue that its key enciphers, all of them under the owner `kCatalogueOwner`.
    virtual std::vector<KRT_EmbededFile*> GetCatalogueKeyedFiles() = 0;
    /// Once the catalogue's files are under `ciphers`: the catalogue reads them so, its indexes included.
    virtual void TakeCatalogueCiphers(const CipherPair& ciphers) = 0;

    /// Each loads an older format with `LoadStructure` and, unless `readOnly`, saves it as the current one.
    /// False means that the database cannot be used. Format 1 goes through the first three, 0x12 through the
    /// second and third, and only the last result counts.
    virtual bool ConvertFrom1(bool readOnly) = 0;
    virtual bool ConvertFrom12(bool readOnly) = 0;
    virtual bool ConvertFrom121(bool readOnly) = 0;
    virtual bool ConvertFrom124(bool readOnly) = 0;
    virtual bool ConvertFrom180(bool readOnly) = 0;
    virtual bool ConvertFrom186(bool readOnly) = 0;
    virtual bool ConvertFrom189(bool readOnly) = 0;

private:
    void BeginAttaching(std::string_view location);
    KRT_DataFile& Volume(VolumeRole role) const;
    KRT_DataFile* AttachOwnFile(std::string_view location, VolumeRole role);
    void CreateVolumes(std::string_view location, uint32_t segmentSize, uint8_t byteOrder);
    void OpenVolumes(std::string_view location);
    void UpdateReadOnly();
    /// Makes and opens the missing file of a volume after the description volume, with its password.
    void CreateLateVolume(KRT_DataFile& volume, uint8_t byteOrder);
    void MakeTemporaryVolume();
    KRT_DataFile& VolumeOfTables(TableKind kind);
    /// Writes the caches back, then runs `operation` on each open volume that can be written.
    void ForEachWritableVolume(void (KRT_DataFile::*operation)());
    /// Writes both caches back in one order, keeping the first failure in `failure`. False when a file of
    /// this database failed, which ended the write-back of its files there.
    bool WriteBackOwnFiles(FirstFailure& failure) const;
    /// `WriteBackOwnFiles`, then each volume's own structures and a sync; the volumes stop at the first that
    /// fails. False when the files failed.
    bool FlushOwnFiles(FirstFailure& failure);
    /// Closes every volume without writing, leaving them as a crash at this point would.
    void DiscardVolumes();
    std::vector<KRT_DataFile*> GetPasswordVolumes();
    void CheckFormatVersion();
    bool ConvertFrom(KRT_FormatVersion format);
    void StampStructureEncrypted();
    /// The state of a change of the structure key in the description volume's header, and storing it.
    StructureKeyChange GetStructureKeyChange();
    void StoreStructureKeyChange(StructureKeyChange state);
    /// At an open, before the catalogue is read: drops the copies of a change that was cut short before they
    /// were complete, or puts those of one cut short after in their files' places. A read-only database reads
    /// the copies in place instead. Throws 328 where the key that the files are then under is missing.
    void SettleStructureKeyChange();
    /// After the catalogue has been read under the new key: stores what the change leaves and ends it.
    void FinishStructureKeyChange();
    /// The description and index volumes, which hold the catalogue's files.
    std::vector<KRT_DataFile*> GetCatalogueVolumes();
    void DropCatalogueCopies();
    /// Each copy takes its file's place in two stored steps, the file's deletion and the copy's renaming, so
    /// that an open after a crash between them still finds the copy and repeats what is left.
    void SwitchToCatalogueCopies();
    void SaveOwnProperty(StorageProperty property, std::string_view value);

    /// By role; null for a role that shares another's file.
    std::array<std::unique_ptr<KRT_DataFile>, 4> mVolumes;
    std::unique_ptr<KRT_DataFile> mTemporaryVolume;
    std::vector<std::unique_ptr<KRT_DataBaseFile>> mRecordMaps;

    KRT_DateFormat mDateFormat;
    CipherPair mDataCiphers;
    CipherPair mStructureCiphers;
    bool mIsReadOnly = false;
    bool mBuildsIndexes = true;
    bool mIsUpgradingPages = false;
};

}  // namespace quenlo
