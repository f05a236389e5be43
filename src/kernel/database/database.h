#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/array.h"
#include "core/crypto/encryption.h"
#include "core/text/date_time.h"
#include "core/text/name_index.h"
#include "kernel/database/parameter.h"
#include "kernel/host_link.h"

namespace quenlo {

class ENX_BaseObject;
class ENX_DataBase;
class QNK_BaseObject;
class QNK_Cursor;

/// A database as the host and the statement interpreter see it: the stored database and a kernel table for
/// each of its user tables.
///
/// Kernel tables and fields can exist before the files do. They are then *declared*: `Create` makes them in
/// the new files, `Open` *binds* them to the stored ones of their names and wraps all other stored tables,
/// and `Close` turns them all into declarations again.
class QNK_DataBase {
public:
    /// Becomes the current database. The kernel must be running for as long as it lives.
    QNK_DataBase();
    QNK_DataBase(const QNK_DataBase&) = delete;
    QNK_DataBase& operator=(const QNK_DataBase&) = delete;
    /// Closes the files whatever the open count.
    ~QNK_DataBase();

    HostLink& GetHostLink() { return mHostLink; }
    ENX_DataBase& GetStored() const { return *mStored; }

    /// The description volume's path after `Create`, the path as it was given after `Open`.
    const std::string& GetName() const { return mName; }

    // The files.

    /// Replaces any database at `path` by a new one with the declared tables, and leaves it open. Byte-order
    /// codes 0 and 2 mean little-endian. Gives `kDatabase` while open and `kBaseObject` for two tables of one
    /// name. After a failure the database is closed.
    void Create(std::string_view path, uint32_t segmentSize, int32_t mode, int32_t byteOrderCode = 0);

    /// Opens are counted; one of another file while open gives `kDatabase` (any path to the open file will
    /// do). A declared table must be stored (else `kExpectedBONotFound`) and declare every stored field with
    /// a type that fits it (else `kExpectedFieldNotFound`); after these failures the database is open all the
    /// same.
    void Open(std::string_view path, std::string_view password = {});

    /// The last one closes the cursors and the files. A failure is thrown once everything is closed.
    void Close();

    bool IsOpen() const;
    bool IsReadOnly() const;
    void Flush();

    /// Writes the database to a new file, as SQL (kind 1) or XML (2). Gives `kDatabaseIsNotOpened`.
    void Dump(std::string_view path, int32_t kind);

    /// Loads an XML dump (kind 2) into the open database, or else into a new one at `databasePath`, which
    /// then counts as opened once. Other kinds do nothing.
    void LoadDump(std::string_view dumpPath, std::string_view databasePath, int32_t kind);

    // Tables.

    /// The number of stored user tables.
    uint32_t GetBaseObjectCount() const;

    /// The kernel tables, declared ones included, in the order in which they were made.
    const OwningArray<QNK_BaseObject>& GetBaseObjects() const { return mTables; }

    /// The first table of that name, whatever its case, and the one bound to `stored`; null when none is.
    QNK_BaseObject* FindBaseObject(std::string_view name) const;
    QNK_BaseObject* FindBaseObjectFor(const ENX_BaseObject* stored) const;

    /// Declares a table, under the first 255 characters of `name`, and makes it and the database current.
    QNK_BaseObject& NewBaseObject(std::string_view name);

    /// Stores a new table; null on a read-only database. Gives `kDatabaseIsNotOpened`, and `kBaseObject` for
    /// a name in use, after it is cut to `kMaxStoredName` bytes.
    QNK_BaseObject* CreateBaseObject(std::string_view name);

    /// Drops a table, or its declaration, from whichever database has it. The cursors that name it are
    /// closed and the pointers to it lose their target. Does nothing for null or on a read-only database.
    void DeleteBaseObject(QNK_BaseObject* table);

    /// Gives `kBaseObject` when a table, the catalogue's included, has that name.
    void RequireFreeName(std::string_view name) const;

    /// Closes the cursors that read `table`, as is due before its fields are replaced.
    void CloseCursorsOn(const QNK_BaseObject& table);

    // SQL.

    /// Runs a SELECT; a faulty statement is thrown as its code.
    std::unique_ptr<QNK_Cursor> SqlSelect(std::string_view text);

    /// Runs any other statement, and returns the number of records that it added, changed or deleted.
    int32_t SqlExecute(std::string_view text, const ParameterList& parameters = {});

    // Settings.

    uint16_t GetSchemaVersion() const;
    void SetSchemaVersion(uint16_t version);
    /// Both are 0 while the database is closed.
    uint32_t GetMode() const;
    uint32_t GetSegmentSize() const;
    void SetTimeOut(uint32_t timeOut);

    /// A change made through this record lasts as long as the object; the three setters also store theirs.
    KRT_DateFormat& GetDateTimeFormat() const;
    DateOrder GetDateFormat() const { return GetDateTimeFormat().order; }
    char GetDateSep() const { return GetDateTimeFormat().dateSep; }
    char GetTimeSep() const { return GetDateTimeFormat().timeSep; }
    void SetDateFormat(DateOrder order);
    void SetDateSep(char separator);
    void SetTimeSep(char separator);

    // Secrets. "Set" gives the key to use; "Change" rewrites what is stored.

    /// False when the old password is wrong.
    bool ChangePassword(std::string_view oldPassword, std::string_view newPassword);
    bool IsEncrypted() const;
    void SetEncryption(const KeyPtr& key);
    void ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey);
    void SetStructureEncryption(const KeyPtr& key);
    void ChangeStructureEncryption(const KeyPtr& oldKey, const KeyPtr& newKey);

private:
    friend class QNK_Cursor;      // Enters and leaves `mCursors`.
    friend class QNK_BaseObject;  // Keeps `mTableNames` and `mBoundTables` in step with its name and binding.

    /// Makes the stored table of a declared one.
    void AttachBaseObject(QNK_BaseObject& table);
    void BindBaseObjects();
    QNK_BaseObject& WrapBaseObject(ENX_BaseObject& stored);
    /// Deletes a kernel table whose stored table is gone or closed.
    void RemoveBaseObject(QNK_BaseObject& table);

    /// Closes the cursors, unbinds the tables and closes the files.
    void Release();
    /// Takes the full path of the files just opened or made.
    void KeepLocation();

    std::string mName;
    /// Where the open files are, whatever folder the host has moved to since; a nested `Open` must name them.
    std::string mLocation;
    std::unique_ptr<ENX_DataBase> mStored;
    OwningArray<QNK_BaseObject> mTables;
    NameIndex<QNK_BaseObject> mTableNames;
    std::unordered_map<const ENX_BaseObject*, QNK_BaseObject*> mBoundTables;
    KRT_Array<QNK_Cursor> mCursors;
    uint32_t mOpenCount = 0;
    HostLink mHostLink;
};

}  // namespace quenlo
