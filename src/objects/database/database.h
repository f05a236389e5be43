#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/array.h"
#include "core/text/name_index.h"
#include "objects/dump/dump_kind.h"
#include "tables/database/database.h"

namespace quenlo {

class ENX_BaseObject;
class ENX_Link;
class ENX_Relation;
class ENX_SysItem;

/// A cursor, as its database knows it.
class DataBaseCursor {
public:
    /// The tables are about to be destroyed: the cursor lets go of them and of its copies of their fields.
    /// It has left the database's list by then.
    virtual void ReleaseTables() = 0;

protected:
    ~DataBaseCursor() = default;
};

/// A database with its schema: the tables and links, which it owns while it is open, and the catalogue that
/// stores them. Closing forgets the keys.
class ENX_DataBase final : public KRT_DataBase {
public:
    /// The catalogue's two tables come first among the tables.
    static constexpr uint32_t kSystemTableCount = 2;

    ENX_DataBase();
    ~ENX_DataBase() override;

    // Tables.

    /// The catalogue's tables, then the user and temporary ones in the order in which they were made.
    const OwningArray<ENX_BaseObject>& GetTables() const { return mTables; }
    KRT_Array<ENX_BaseObject> GetUserTables() const;

    /// The first table of that name, whatever its case, or of that id; null when there is none.
    ENX_BaseObject* FindBaseObject(std::string_view name) const;
    ENX_BaseObject* FindUserTable(std::string_view name) const;
    ENX_BaseObject* FindBaseObjectByID(int32_t id) const;

    /// A new user table, saved and ready for fields; null on a read-only database. The name keeps its first
    /// `kMaxStoredName` bytes, and is not checked.
    ENX_BaseObject* CreateBaseObject(std::optional<std::string_view> name);

    /// The id for a new user table. It is stored at once and never handed out again.
    int32_t NextBaseObjectID();
    /// The first of -1, -2, ... that no table has.
    int32_t NextSystemBaseObjectID() const;
    /// Raises the stored counter to the highest id of a user table.
    void RecalcBaseObjectLastID();

    /// Every pointer field and stored relation, in the order in which they were made.
    const KRT_Array<ENX_Link>& GetLinks() const { return mLinks; }
    /// Takes `relation` over, until it is dropped or the database closes.
    ENX_Relation& AddRelation(std::unique_ptr<ENX_Relation> relation);

    void AddCursor(DataBaseCursor& cursor) { mCursors.Append(&cursor); }
    void RemoveCursor(const DataBaseCursor& cursor) { mCursors.Remove(&cursor); }

    // Work on every table, the catalogue's included.

    void ReindexAll() override;
    void DefragmentTables();
    /// `DefragmentTables`, and then the volumes.
    void DefragmentAll();
    /// Whether no table has a problem. See `ENX_BaseObject::Diagnose`.
    bool Diagnose(std::string& report, bool verbose);

    // Dumps, in objects/dump. A kind that cannot be written, or not be loaded, does nothing.

    /// Replaces the file at `path` by a dump of the user tables. See `ENX_Dump`.
    void Dump(std::string_view path, DumpKind kind);
    /// Adds the tables of a dump; unless the database is open, it is first created at `databasePath`.
    void LoadDump(std::string_view dumpPath, std::string_view databasePath, DumpKind kind);

    // The catalogue.

    /// Gives 327 while the database is closed.
    ENX_SysItem& GetCatalogue() const;
    FieldCatalogue* GetFieldCatalogue() override;
    /// The item under which everything else is stored; 0 until there is one.
    RecID GetCatalogueItem() const { return mCatalogueItem; }

    /// Stores the settings and every user table and link, and flushes the database.
    void SaveToCatalogue() override;
    /// Writes the tables and links in the form that the formats up to 0x186 stored them in.
    void WriteStructure(KRT_FileStream& stream) const;

    /// A setting that is stored with the next `SaveToCatalogue`, and has no effect.
    uint32_t GetTimeOut() const { return mTimeOut; }
    void SetTimeOut(uint32_t timeOut) { mTimeOut = timeOut; }

    // Encryption.

    /// Rewrites every table and field that is under the database's key; locked ones have a key of their own.
    /// Gives 327 when closed, 5 on a read-only database, 326 for a wrong old key and 5 for a write-protected
    /// file, before anything is rewritten. A failure puts back what was rewritten, as far as the disk lets
    /// it.
    void ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey) override;
    /// Whether the stored data is enciphered, be the key given or not. It reads no catalogue.
    bool HasEncipheredData() const { return mHasEncipheredData; }
    /// The ciphers of the tables that follow the database's key; none unless that was given before opening.
    /// `SetEncryption` checks nothing, so a key that it is given later has no effect on them.
    const CipherPair& GetTableCiphers() const { return mTableCiphers; }
    /// The stored key-check text of the data key; empty without a key, and in some older databases.
    const std::string& GetKeyExample() const { return mKeyExample; }

private:
    // These enter and leave the lists.
    friend class ENX_BaseObject;
    friend class ENX_Link;
    friend class ENX_Relation;

    /// Every change of `mTables`, or of a name in it, passes these, which keep `mTableNames` in step.
    void EnterTable(std::unique_ptr<ENX_BaseObject> table);
    /// Destroys `table`.
    void LeaveTable(ENX_BaseObject& table);
    void RenameTable(ENX_BaseObject& table, std::string_view oldName);

    void ReleaseDataBaseFiles() override;

    void CreateCatalogue(bool isNew) override;
    void LoadFromCatalogue() override;
    void LoadKeyProperties();
    void FinishOpening() override;
    /// Whether a change of the database's key from none to `ciphers` was cut short before the database
    /// stored the new key.
    bool IsCutShortChangeTo(const CipherPair& ciphers) const;
    /// `ChangeEncryption` once the old key is known to be the database's.
    void ChangeDataKey(const CipherPair& ciphers);
    void LoadTables();
    void TakeDataKey();
    void SaveKeyProperties();
    void SaveBaseObjectLastID();
    std::string GetOwnProperty(StorageProperty property) override;
    void SetOwnProperty(StorageProperty property, std::string_view value) override;
    CipherPair GetCatalogueCiphers() const override;
    std::vector<KRT_EmbededFile*> GetCatalogueKeyedFiles() override;
    void TakeCatalogueCiphers(const CipherPair& ciphers) override;

    // The older formats, in objects/legacy.

    void ReadStructure(KRT_FileStream& stream, KRT_FormatVersion format) override;
    bool ConvertFrom1(bool readOnly) override;
    bool ConvertFrom12(bool readOnly) override;
    bool ConvertFrom121(bool readOnly) override { return ConvertStream(0x121, readOnly); }
    bool ConvertFrom124(bool readOnly) override { return ConvertStream(0x124, readOnly); }
    bool ConvertFrom180(bool readOnly) override { return ConvertStream(0x180, readOnly); }
    bool ConvertFrom186(bool readOnly) override { return ConvertStream(0x186, readOnly); }
    bool ConvertFrom189(bool readOnly) override;
    bool ConvertStream(KRT_FormatVersion format, bool readOnly);
    void LoadStreamOnce(KRT_FormatVersion format);
    void SaveStreamToCatalogue();
    void ConvertBLOBFiles();
    void UpgradeVarCharAndBLOBFields();

    OwningArray<ENX_BaseObject> mTables;
    NameIndex<ENX_BaseObject> mTableNames;
    OwningArray<ENX_Relation> mRelations;
    KRT_Array<ENX_Link> mLinks;
    KRT_Array<DataBaseCursor> mCursors;

    ENX_SysItem* mCatalogue = nullptr;  // One of `mTables`.
    RecID mCatalogueItem = 0;
    uint32_t mTimeOut = UINT32_MAX;
    int32_t mBaseObjectLastID = 0;
    uint32_t mFieldLastID = 0;
    CipherPair mTableCiphers;
    /// The key given to an open of a database that has none stored, while `FinishOpening` tells whether it
    /// finishes a change that was cut short.
    CipherPair mPendingCiphers;
    std::string mKeyExample;
    bool mHasEncipheredData = false;
    bool mIsStreamLoaded = false;
};

}  // namespace quenlo
