#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/array.h"
#include "kernel/fields/field.h"
#include "kernel/host_link.h"

namespace quenlo {

class ENX_BaseObject;
class QNK_DataBase;
enum class DeletionControl : uint8_t;

/// What a new field needs besides its name and type. A type ignores what it has no use for.
struct FieldOptions {
    /// The maximum length of the string and binary types; the segment size of BLOB, Text and Picture.
    uint32_t size = 0;
    /// Of String, VarChar and Text. One that is empty or not known means the default one.
    std::string_view language = {};
    /// The formula of a method field; empty for a field that stores its values.
    std::string_view method = {};
    /// Of ObjectPtr.
    QNK_BaseObject* target = nullptr;
    DeletionControl deletionControl = {};
};

/// A search condition on one field.
struct QNK_FieldCondition {
    const QNK_Field* field;
    std::string text;
};

/// The conditions of a group must all hold; of two on one field the later counts. Groups are alternatives.
using QNK_SearchGroup = std::vector<QNK_FieldCondition>;
using QNK_SearchTree = std::vector<QNK_SearchGroup>;

struct QNK_SortItem {
    const QNK_Field* field;
    bool ascending = true;
};

/// A table as the host and the statement interpreter see it: a kernel field for the record number and one for
/// each other field, in front of a stored table. While the table is only declared (see `QNK_DataBase`),
/// whatever needs the stored table does nothing and answers 0, false, null or nothing; on a read-only
/// database so does whatever would change it.
class QNK_BaseObject {
public:
    /// A declaration keeps no more of its name.
    static constexpr size_t kMaxDeclaredName = 255;

    enum class FieldKind { kAll, kStored, kMethod };

    /// Becomes the current table. Only `QNK_DataBase` makes tables.
    QNK_BaseObject(QNK_DataBase& database, std::string_view name);
    QNK_BaseObject(const QNK_BaseObject&) = delete;
    QNK_BaseObject& operator=(const QNK_BaseObject&) = delete;
    ~QNK_BaseObject();

    HostLink& GetHostLink() { return mHostLink; }
    QNK_DataBase& GetDataBase() const { return mDatabase; }
    /// Null while declared.
    ENX_BaseObject* GetStored() const { return mStored; }

    const std::string& GetName() const { return mName; }
    /// Gives `kBaseObject` for the name of another table.
    void SetName(std::string_view name);
    /// Names a table that was declared without a name, as its construction would have, and makes it current.
    void CompleteDeclaration(std::string_view name);

    // Fields. They count from 1, in the order of declaration; the record number's is not among them.

    /// Counts the fields of the stored table.
    uint16_t GetFieldCount(FieldKind kind = FieldKind::kAll) const;
    /// Null for no such position.
    QNK_Field* GetField(uint16_t position) const { return mFields.Get(position); }
    /// 0 for a field that is not among them.
    uint16_t GetFieldIndex(const QNK_Field& field) const;
    /// The first field of that name, whatever its case, `RecID` included; null when there is none.
    QNK_Field* FindField(std::string_view name) const;
    QNK_Field& GetRecIDField() const { return *mRecIDField; }

    /// Adds a declared field, which the next `Create` stores and the next `Open` binds. Its name is not
    /// checked. A pointer to a table of another database gives `kWrongBoRef`.
    QNK_Field& DeclareField(std::unique_ptr<QNK_Field> field);

    /// Stores a new field, and makes this the current table. Null for a name in use and for a type that does
    /// not exist. A target that is not a stored table of this database gives `kWrongBoRef`.
    QNK_Field* CreateField(std::string_view name, FieldType type, const FieldOptions& options = {});

    /// `CreateField` with the result as its own class, one of those in kernel/fields.
    template <class Field>
    Field* Create(std::string_view name, FieldType type, const FieldOptions& options = {}) {
        QNK_Field* field = CreateField(name, type, options);
        return field ? field->As<Field>() : nullptr;
    }

    /// Drops the field, or its declaration, and deletes `field`. Gives `kField` unless it is among this
    /// table's. The cursors on the table are closed first. When a formula then no longer compiles, the field
    /// is gone all the same and the parser's failure is thrown.
    void DeleteField(QNK_Field& field);

    /// Converts the stored values, deletes `field` and returns the one that takes its place; otherwise like
    /// `DeleteField`. `size` is as in `FieldOptions`, with 0 for the type's default.
    QNK_Field* ChangeType(QNK_Field& field, FieldType type, uint32_t size);

    // Records.

    uint32_t GetRecordCount() const;
    /// The highest record number.
    uint32_t GetPhysicalRecordCount() const;
    bool RecordExists(RecID record) const;

    /// The current record; 0 when there is none.
    RecID GetRecID() const;
    /// Each loads the record that it reaches into the fields, and answers whether there was one.
    bool GoToRecID(RecID record);
    bool FirstRecord();
    bool LastRecord();
    bool NextRecord();
    bool PrevRecord();

    /// Makes every field NULL, for a new record to be filled in.
    void SetBlank();
    /// Stores the fields' values as a new record, which becomes current, and returns its number.
    RecID AddRecord();
    void UpdateRecord();
    bool DeleteRecord();
    void DeleteRecords(const KRT_Set& records);
    void DeleteAllRecords();
    void Flush();

    /// Locks are held by threads. `LockRecord` is false, and `UnlockRecord` fails, for another thread's.
    bool LockRecord(RecID record);
    void UnlockRecord(RecID record);
    /// The locking thread's number; 0 when the record is free.
    uint32_t GetRecordLocker(RecID record) const;

    // Selections. The fields given must be bound fields of this table (else `kField`).

    std::optional<KRT_BitSet> SelectAll() const;
    std::optional<KRT_BitSet> MakeEmptySelection() const;
    std::optional<KRT_BitSet> Find(const QNK_SearchTree& tree) const;

    /// Nothing for an empty set or order, and when the first field is indexed by words.
    std::optional<KRT_ArraySet> SortByFields(const KRT_Set& records,
                                             std::span<const QNK_SortItem> order) const;
    std::optional<KRT_ArraySet> Sort(const KRT_Set& records, const QNK_Field& field, bool ascending) const;

    // Encryption.

    bool IsEncrypted() const;
    void SetEncryption(const KeyPtr& key);
    void ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey);

    /// A field in front of a cursor's own copy of a stored field of this table. It leaves this table's
    /// database current, and no table.
    std::unique_ptr<QNK_Field> WrapFieldForCursor(KRT_BaseField& column);

private:
    friend class QNK_DataBase;  // Binds and unbinds its tables.

    /// Binds to a stored table that was just made, and gives it the declared fields.
    void CreateDeclaredFields(ENX_BaseObject& stored);
    /// Binds the table and its record number, and then each declared field by its name.
    void Bind(ENX_BaseObject& stored);
    void BindDeclaredFields();
    /// Once every table of the database is bound: gives a table without fields one for each stored field,
    /// and aims the declared pointers where the stored ones aim.
    void WrapStoredFields();
    void Unbind();

    std::unique_ptr<QNK_Field> WrapField(KRT_BaseField& stored);
    /// Wraps `stored` as the field at `position`, and makes this the current table.
    QNK_Field& AddWrappedField(KRT_BaseField& stored, uint16_t position);

    bool IsReadOnly() const;
    KRT_BaseField& RequireOwnStored(const QNK_Field* field) const;

    QNK_DataBase& mDatabase;
    ENX_BaseObject* mStored = nullptr;
    std::string mName;
    std::unique_ptr<QNK_Field> mRecIDField;
    OwningArray<QNK_Field> mFields;
    HostLink mHostLink;
};

}  // namespace quenlo
