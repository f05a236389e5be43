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
#include "objects/links/deletion_control.h"

namespace quenlo {

class ENX_BaseObject;
class QNK_DataBase;
enum class FieldKind : uint8_t;

/// What a new field needs besides its name and type. A type ignores what it has no use for.
struct FieldOptions {
    /// The maximum length of the string and binary types; the segment size of BLOB, Text and Picture.
    uint32_t size = 0;
    /// Of String, VarChar and Text. One that is empty or not known means the default one.
    std::string_view language = {};
    /// The formula of a method field; nothing for a field that stores its values.
    std::optional<std::string_view> method = {};
    /// Of ObjectPtr.
    QNK_BaseObject* target = nullptr;
    DeletionControl deletionControl = {};
    /// Set one at a time in this order before the catalogue names the field; see `FieldParameters`.
    std::span<const FieldFlags> flags = {};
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
    /// Keeps the first `kMaxStoredName` bytes of `name`. Gives `kBaseObject` for the name of another table.
    void SetName(std::string_view name);
    /// Names a table that was declared without a name, as its construction would have, and makes it current.
    void CompleteDeclaration(std::string_view name);

    // Fields. They count from 1, in the order of declaration; the record number's is not among them.

    /// Counts the fields of the stored table, by default all of them.
    uint16_t GetFieldCount(FieldKind kind = {}) const;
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

    /// Stores a new field, and makes this the current table. Null for a name in use, after it is cut to
    /// `kMaxStoredName` bytes, and for a type that does not exist. A target that is not a stored table of
    /// this database gives `kWrongBoRef`.
    QNK_Field* CreateField(std::string_view name, FieldType type, const FieldOptions& options = {});
    /// The same for the type of a kernel class, as in `CreateField<QNK_Long>("age")`.
    template <class Field>
    Field* CreateField(std::string_view name, const FieldOptions& options = {}) {
        return static_cast<Field*>(CreateField(name, Field::kType, options));
    }

    /// Drops the field, or its declaration, and deletes `field`. Gives `kField` unless it is among this
    /// table's. The cursors on the table are closed first. When a formula then no longer compiles, the field
    /// is gone all the same and the parser's failure is thrown.
    void DeleteField(QNK_Field& field);

    /// Converts the stored values, deletes `field` and returns the one that takes its place; otherwise like
    /// `DeleteField`. `size` is as in `FieldOptions`, with 0 for the type's default.
    QNK_Field* ChangeType(QNK_Field& field, FieldType type, uint32_t size);

    /// Gives `kWrongBoRef` unless a pointer of this table may aim at `target`, which can be null.
    void CheckTarget(const QNK_BaseObject* target, bool mustBeStored) const;

    /// Closes the cursors that read this bound table or one that inherits from it.
    void CloseCursors();

    // Records.

    uint32_t GetRecordCount() const;
    /// The highest record number.
    uint32_t GetPhysicalRecordCount() const;
    bool RecordExists(RecID record) const;

    /// The current record; 0 when there is none.
    RecID GetRecID() const;
    /// Each loads the record that it reaches into the fields, and answers whether there was one. A record
    /// that has lost the part that it inherits (emptying a parent leaves the parts below it) is reached like
    /// the others, with its inherited fields read as those of a record that is gone: `HasLostPart` tells.
    bool GoToRecID(RecID record);
    bool FirstRecord();
    bool LastRecord();
    bool NextRecord();
    bool PrevRecord();
    /// Whether the current record has lost the part that it inherits.
    bool HasLostPart() const;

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

    // Selections. The fields given must be bound fields of this database's tables (else `kField`).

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

    /// Where a table has a field, among its own fields and among the stored ones.
    struct Showing {
        QNK_BaseObject* table;
        uint16_t position;
        uint16_t storedPosition;
    };

    /// Binds the table and its record number. One of the next two then binds the declared fields: by making
    /// them in a new table, or by their names.
    void Bind(ENX_BaseObject& stored);
    void CreateDeclaredFields();
    void BindDeclaredFields();
    /// Once every table of the database is bound: gives a table without fields one for each stored field,
    /// and aims the declared pointers where the stored ones aim.
    void WrapStoredFields();
    /// Before the declared fields are bound: makes again from the catalogue each field that the table made
    /// and that no longer matches the stored field at its place, drops those past the stored ones, and
    /// gives a table that the database made a field for each stored one it lacks. A Close that failed for
    /// good throws away the session's changes of fields, which the table's fields had followed.
    void RewrapStaleFields();
    void Unbind();
    /// Takes the binding out of the database's index of bound tables.
    void ForgetBinding();

    /// With `original`, the result is a cursor's column that shows it.
    std::unique_ptr<QNK_Field> WrapField(KRT_BaseField& stored, QNK_Field* original);
    /// Wraps `stored` as the field at `position`, and makes this the current table.
    void AddWrappedField(KRT_BaseField& stored, uint16_t position);
    /// The field that is bound to `column` or to a copy of it; null when there is none.
    QNK_Field* FindFieldFor(const KRT_BaseField& column) const;

    /// This bound table, and then those that inherit its fields.
    std::vector<QNK_BaseObject*> GetFamily();
    /// Closes the family's cursors and finds its fields for a column that is about to go.
    std::vector<Showing> PrepareToReplace(const KRT_BaseField& column);
    /// Takes those fields out. They die with the result.
    static OwningArray<QNK_Field> RemoveFields(const std::vector<Showing>& showings);

    /// Every change of the name passes here, which keeps the database's index of names in step.
    void TakeName(std::string_view name);
    bool IsReadOnly() const;
    KRT_BaseField& RequireStored(const QNK_Field* field) const;

    QNK_DataBase& mDatabase;
    ENX_BaseObject* mStored = nullptr;
    std::string mName;
    /// Made by the database for a stored table, not declared by the program: it follows the catalogue.
    bool mIsWrap = false;
    std::unique_ptr<QNK_Field> mRecIDField;
    OwningArray<QNK_Field> mFields;
    HostLink mHostLink;
};

}  // namespace quenlo
