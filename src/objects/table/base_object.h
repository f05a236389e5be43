#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "objects/links/deletion_control.h"
#include "objects/table/object_table.h"

namespace quenlo {

class ENX_BaseObject;
class ENX_DataBase;
class ENX_Link;
class ENX_SearchGroup;
class ENX_SearchSet;

/// What deleting a record of a child table does. All children of one table have the same kind.
enum class InheritanceType : uint8_t {
    kNone = 0,
    kExclusive = 1,  ///< The record goes at every level. A parent's record belongs to one child at most.
    kShared = 2,     ///< Only the child's own part goes.
};

/// Which of a table's fields are meant.
enum class FieldKind : uint8_t { kAll = 0, kStored = 1, kMethod = 2 };

/// What a new field needs besides its name and type. A type ignores what it has no use for.
struct FieldParameters {
    /// The maximum length of the string and binary types; the segment size of BLOB, Text and Picture.
    uint32_t size = 0;
    /// Of String, VarChar and Text; null is the default one.
    const KRT_Language* language = nullptr;
    /// Of ObjectPtr.
    ENX_BaseObject* target = nullptr;
    DeletionControl deletionControl = DeletionControl::kSetNull;
    /// Makes it a method field.
    std::optional<std::string_view> method = {};
    /// Set one at a time in this order, as `KRT_BaseField::SetFlags` sets them, before the catalogue names
    /// the field.
    std::span<const FieldFlags> flags = {};
};

struct ENX_SortItem {
    KRT_BaseField* field = nullptr;
    bool ascending = true;
};

using ENX_SortOrder = std::vector<ENX_SortItem>;

/// A table: a name, fields, records, and links to other tables. Its database owns it.
///
/// A table with a parent inherits the parent's fields. Its *chain* then has a record table for each ancestor,
/// the root's first, before its own; a record has a part in each, and `TablePtr` names the part one level up.
///
/// On a read-only database whatever would change the table does nothing, and answers 0, false or null.
class ENX_BaseObject : public FieldOwner {
public:
    /// What the catalogue and the structure stream store of a table, besides its fields and its key.
    struct Definition {
        std::string name;
        int32_t id = 0;
        ENX_BaseObject* parent = nullptr;
        InheritanceType inheritance = InheritanceType::kNone;
        bool isAbstract = false;
    };

    /// A table under the next user or temporary id, neither saved nor opened: `SaveToCatalogue` and
    /// `InitTables` follow. Without a name it is "Object " and its id. A child of another kind than its
    /// siblings gives 521.
    static ENX_BaseObject& Make(ENX_DataBase& database, std::optional<std::string_view> name,
                                ENX_BaseObject* parent = nullptr,
                                InheritanceType inheritance = InheritanceType::kNone, bool temporary = false);

    ENX_BaseObject(ENX_DataBase& database, Definition definition);
    ENX_BaseObject(const ENX_BaseObject&) = delete;
    ENX_BaseObject& operator=(const ENX_BaseObject&) = delete;
    virtual ~ENX_BaseObject();

    /// Opens the storage of every level, creating what is missing.
    void InitTables();
    void ReopenTables();
    /// Writes the records back to their volumes, without a sync.
    void Flush();

    /// Deletes the records as `DeleteAllRecords` does, then the files, the catalogue item and this object.
    /// Pointers to the table lose their target and its relations are dropped. Gives 307 for a table with
    /// children and 551 while a relation holds pairs.
    void Drop();
    /// Throws what would keep `Drop` from starting, and changes nothing.
    void CheckDrop();

    ENX_DataBase& GetDataBase() const { return mDataBase; }
    int32_t GetID() const { return mDefinition.id; }
    bool IsTemporary() const { return GetID() < 0; }
    bool IsUserTable() const { return GetRecordTable().GetKind() == TableKind::kUser; }
    bool IsReadOnly() const { return GetRecordTable().IsReadOnly(); }

    const std::string& GetName() const final { return mDefinition.name; }
    /// Keeps the first `kMaxStoredName` bytes of `name`, and does not check that the name is free.
    void SetName(std::string_view name);

    // Inheritance.

    ENX_BaseObject* GetParent() const { return mDefinition.parent; }
    const KRT_Array<ENX_BaseObject>& GetChildren() const { return mChildren; }
    InheritanceType GetInheritanceType() const { return mDefinition.inheritance; }
    /// `kNone` while no child has settled it.
    InheritanceType GetChildrenKind() const { return mChildrenKind; }
    bool IsAbstract() const { return mDefinition.isAbstract; }

    const OwningArray<ENX_ObjectTable>& GetChain() const { return mChain; }
    /// The last of the chain. Its current record and its record numbers are the table's.
    ENX_ObjectTable& GetRecordTable() const { return *mRecordTable; }

    /// The number under which `field`, a table's own or inherited one or a copy of that, stores its value of
    /// `record`. It is `record` itself unless the field is inherited. A part on the way that is gone gives 0,
    /// as for no record, so that the field reads NULL rather than what another record left there.
    RecID MapRecordUpChain(RecID record, const KRT_BaseField& field) const;
    /// This table's records whose parts in `level`, one of the chain (else 307), are `records`.
    KRT_ArraySet MapRecordsDownChain(KRT_ArraySet records, const ENX_ObjectTable& level) const;
    /// The lowest record whose part in the parent is `parentRecord`; 0 when there is none.
    RecID FindChildRecord(RecID parentRecord) const;

    // Fields. They count from 1, inherited ones first. `RecID` and `TablePtr` are not among them.

    uint16_t GetFieldCount(FieldKind kind = FieldKind::kAll) const;
    KRT_Array<KRT_BaseField> GetFields(FieldKind kind = FieldKind::kAll) const;
    /// Null for no such position, and 0 for no such field.
    KRT_BaseField* GetField(uint32_t position) const { return mFields.Get(position); }
    uint16_t IndexOfField(const KRT_BaseField& field) const;
    /// The first field of that name, whatever its case, `RecID` included; null when there is none.
    KRT_BaseField* FindFieldByName(std::string_view name) const;
    KRT_BaseField* FindField(std::string_view name) const final { return FindFieldByName(name); }
    KRT_BaseField& GetRecIDField() const { return *GetRecordTable().GetRecIDField(); }

    /// Null for a name in use, after it is cut to `kMaxStoredName` bytes, and for a type that does not exist.
    /// A formula that does not compile reads as NULL. After a failure the table is as it was. The field may
    /// land between others.
    KRT_BaseField* CreateField(std::string_view name, FieldType type, const FieldParameters& parameters = {});

    /// Deletes `field` with its values; nothing unless this table declares it. When a formula then no longer
    /// compiles, the field is gone all the same and the parser's error is thrown.
    void DropField(KRT_BaseField& field);

    /// Converts the values and returns the field that takes the place of `field`, which is deleted unless it
    /// has that type already; otherwise like `DropField`. `size` is the maximum length of a String or VarChar
    /// or the segment size of a BLOB kind, with 0 for the default. BLOB and ObjectPtr fields give 300, the
    /// type `kRecID` 310 and one that does not exist 308.
    KRT_BaseField* ChangeFieldType(KRT_BaseField& field, FieldType type, uint32_t size);

    /// These cover the children too. The reset deletes the index files and sort maps of the dependent fields.
    std::vector<KRT_BaseField*> FindDependentMethods(const KRT_BaseField& field) const final;
    void ResetDependentMethodIndexes(const KRT_BaseField& field);
    void RecompileMethods() final;

    void Reindex();
    void DefragmentIndexes();
    /// Whether every field is sound. With `verbose` the findings are appended to `report`.
    bool Diagnose(std::string& report, bool verbose);

    // Records.

    uint32_t GetRecordCount() const { return GetRecordTable().GetRecordCount(); }
    KRT_BitSet GetAllRecords() const { return GetRecordTable().GetExistingRecords(); }
    RecID GetCurrentRecord() const { return GetRecordTable().GetCurrentRecord(); }

    /// Each loads the record that it reaches into the fields, and answers whether there was one. A record
    /// that has lost a part that it inherits (emptying a level leaves the parts below it) becomes current
    /// with its inherited fields NULL, and gives 523. The moves of the record table do not throw.
    bool GoTo(RecID record) { return RequireWholeRecord(GetRecordTable().GoTo(record)); }
    bool FirstRecord() { return RequireWholeRecord(GetRecordTable().First()); }
    bool LastRecord() { return RequireWholeRecord(GetRecordTable().Last()); }
    bool NextRecord() { return RequireWholeRecord(GetRecordTable().Next()); }
    bool PrevRecord() { return RequireWholeRecord(GetRecordTable().Prev()); }

    /// Makes every field NULL, for a new record to be filled in.
    void ClearRecordBuffer();
    /// Makes the BLOB kinds NULL, releasing the chains that they were given and that no record took.
    void DiscardBlobValues();
    /// Stores the fields' values as a new record, which becomes current. A duplicate in a unique field gives
    /// 344; nothing is added then, and the BLOB kinds lose their values.
    RecID AddRecord();
    /// Gives 523, writing nothing, for a record that has lost a part that it inherits.
    void UpdateRecord();

    /// Deletes the current record with all that cascades from it; the next one becomes current. False, with
    /// nothing changed, when a link refuses or a lock stands in the way. See `DeletionPlan`.
    bool DeleteRecord();
    /// `DeleteRecord` for each record of the set that exists and that no thread locks.
    void DeleteRecords(const KRT_Set& records);
    /// Empties the table's own level. The links clear or delete what points here, and none can refuse.
    /// See `DeletionPlan::CheckDeleteAll`.
    void DeleteAllRecords();

    // Selections.

    /// The records that meet all conditions of at least one group. Nothing counts as no record.
    std::optional<KRT_BitSet> Search(ENX_SearchSet& set);
    FoundRecords SelectByCondition(const ConditionNode& condition, const FoundRecords* among = nullptr) {
        return GetRecordTable().Select(condition, among);
    }

    /// `selection` by the first item, ties by the following ones and last by ascending record number. The
    /// fields become Indexed. A field that is inherited, indexed by words or of a type without a sort map
    /// gives no order: the items end there. Nothing for an empty selection, and when no item is left.
    std::optional<KRT_ArraySet> SortSelection(const KRT_Set& selection, std::span<const ENX_SortItem> order);
    /// The ranks of this table's records by `field`, valid until the table changes; null for no order.
    RankMap* GetFieldSortMap(KRT_BaseField& field);

    // Links.

    /// The table's own pointers, the pointers to it and its relations.
    const KRT_Array<ENX_Link>& GetLinks() const { return mLinks; }
    /// The first link of exactly that name; null when there is none.
    ENX_Link* FindLink(std::string_view name) const;
    /// How many links connect the table with `other`, and the n-th of them, from 1; null when there are
    /// fewer.
    uint32_t CountLinksWith(const ENX_BaseObject& other) const;
    ENX_Link* GetLinkWith(const ENX_BaseObject& other, uint32_t n) const;
    /// Whether no link restricts the current record. What lies further down a cascade is not asked.
    bool CanDeleteCurrentRecord() const;

    // Encryption. A table follows the database's key unless it has one of its own.

    bool IsEncrypted() const;
    CipherPair GetCiphers() const final { return mCiphers; }
    CipherPtr GetEncryptor() const { return mCiphers.encryptor; }
    CipherPtr GetDecryptor() const { return mCiphers.decryptor; }
    std::string GetKeyExample() const final;
    bool IsLocked() const final;

    /// Gives an encrypted table its key, for as long as the database is open. Gives 326 for a wrong key and
    /// for a table that is not encrypted. The table is left without a current record. On a writable
    /// database, the new key of a change of the table's key that was cut short, given while the table has
    /// the old one, finishes that change.
    void SetEncryption(const KeyPtr& key);
    /// Rewrites the table under a key of its own, or without `newKey` under the database's. Gives 326 for a
    /// wrong old key and while the table is locked, and 5 on a read-only database and for a write-protected
    /// file, before anything is rewritten.
    void ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey);
    /// Rewrites the table under `ciphers`, unless it is locked or `oldDecryptor` is not its key, and answers
    /// whether it did. A failure puts back what was rewritten, as far as the disk lets it.
    bool ReEncrypt(const CipherPtr& oldDecryptor, const CipherPair& ciphers);
    bool WouldReEncrypt(const CipherPtr& oldDecryptor) const;
    /// Gives 5 unless every file that `ReEncrypt` would change can be written.
    void RequireRewritable(const CipherPtr& oldDecryptor);
    /// For a table whose files its database has put under `ciphers`: reads them so from now on, its indexes
    /// included. Nothing is written.
    void TakeKey(const CipherPair& ciphers);
    /// After `ReEncrypt`, once the owner of the new key has stored it: the catalogue items of the fields
    /// that were rewritten say again only what key they follow. Without a flush.
    void SettleKeyChange();
    /// At a writable open: where a key change was cut short, the fields store which key each file took.
    void SettleKeyExchanges();

    // The catalogue and the structure stream of the older formats.

    /// 0 until the table is saved or loaded.
    RecID GetCatalogueItem() const final { return mCatalogueItem; }
    /// Writes the table and its fields, without a flush, and returns its item.
    RecID SaveToCatalogue();
    /// Makes and opens the table of an item. Its parent must have been loaded. A field item of a type
    /// that has no field class gives `kCantReadDomain`.
    static ENX_BaseObject& LoadFromCatalogue(ENX_DataBase& database, RecID item);

    /// Makes and opens the table of the next record, which it reads up to the count of children.
    static ENX_BaseObject& ReadFromStream(ENX_DataBase& database, KRT_FileStream& stream,
                                          KRT_FormatVersion format);
    /// Writes the table's record with those of its children.
    void WriteToStream(KRT_FileStream& stream) const;

protected:
    /// Hands `table` to its database, and gives it its keys and its chain.
    static void Adopt(std::unique_ptr<ENX_BaseObject> table, TableKind kind, CipherPair ciphers);
    /// Puts `field` into the own record table and the field list. No file is touched, nothing is compiled.
    KRT_BaseField& InsertField(std::unique_ptr<KRT_BaseField> field);
    template <class Field, class... Arguments>
    Field& InsertNewField(Arguments... arguments) {
        return static_cast<Field&>(InsertField(std::make_unique<Field>(arguments...)));
    }

private:
    friend class DeletionPlan;  // Deletes without asking again.
    friend class ENX_Link;      // Enters and leaves `mLinks`.

    static ENX_BaseObject& Make(ENX_DataBase& database, Definition definition);
    void PostInit(TableKind kind);
    void AddChainTablesTo(ENX_BaseObject& child) const;
    void MakeRecordTable(TableKind kind);
    void AddChild(ENX_BaseObject& child);
    void RemoveChild(const ENX_BaseObject& child);
    void RequireUnlocked() const;
    /// Passes `moved` on, or gives 523 when the current record has lost a part that it inherits.
    bool RequireWholeRecord(bool moved) const;
    /// Appends a line for each level above whose parts some records have lost.
    bool DiagnoseChain(std::string& problems) const;
    /// Whether `link`, having failed to act on the deletion of all records, has still left records that point
    /// here. Any link but a pointer counts as having left some.
    bool IsStillPointedAt(ENX_Link& link) const;
    void DropLinks();

    void CollectFields();
    bool Declares(const KRT_BaseField& field) const;
    void AddFieldToChildren(const KRT_BaseField& field, uint32_t level);
    void RemoveFieldFromChildren(const KRT_BaseField& field, uint32_t level);
    void RenewFieldInChildren(const KRT_BaseField& field, uint32_t level);
    /// Deletes the index, files and properties of `field`, and then the field.
    void RemoveField(KRT_BaseField& field);
    /// Deletes `field` from this table and the tables that inherit it, leaving its storage alone.
    void ForgetField(KRT_BaseField& field);
    void StoreField(std::unique_ptr<KRT_BaseField> field, std::span<const FieldFlags> flags);
    /// Deletes the index and files of a dropped field, trying again after a failure.
    static void DeleteAsideFiles(KRT_BaseField& field);
    /// Writes the catalogue back after a drop changed it, trying again after a failure.
    void StoreCatalogueAfterDrop();
    void RenumberFieldsAfter(uint32_t position);
    std::vector<KRT_BaseField*> FindMethods() const;
    static void UpdateMethodNulls(std::span<KRT_BaseField* const> methods);
    void RenewMethods(std::span<KRT_BaseField* const> dependents);

    std::vector<KRT_BaseField*> FindHeirsMethods(bool changedOnly) const;
    /// Whether deleting a record can concern another one.
    bool HasDependents() const;
    void DeleteCurrentRecord();
    void NotifyLinksRecordDeleted(RecID record);

    std::optional<KRT_BitSet> EvaluateGroup(ENX_SearchGroup& group);
    std::optional<KRT_BitSet> SearchChain();
    KRT_Array<ENX_BaseObject> GetLinkedTables() const;

    bool HasOwnKey() const { return !mKeyExample.empty(); }
    void SetKey(const CipherPair& ciphers);
    /// `ReEncryptFields`, then the table's key example and, with `saveKey`, its catalogue properties.
    void RewriteUnderKey(const CipherPair& ciphers, std::string example, bool saveKey);
    /// Whether a change of the table's key from its present ciphers to `ciphers` was cut short, and can be
    /// finished here.
    bool IsFinishedBy(const CipherPair& ciphers) const;
    /// `ChangeEncryption` once the old key is known to be the table's.
    void ChangeKeyTo(const KeyPtr& newKey);
    /// Answers the fields that it rewrote.
    std::vector<KRT_BaseField*> ReEncryptFields(const CipherPair& ciphers);
    void PutBackFields(const std::vector<KRT_BaseField*>& rewritten, const CipherPtr& present,
                       const CipherPair& ciphers);
    void SaveKeyProperties();

    void LoadFieldsFromCatalogue();
    void ReadFieldsFromStream(KRT_FileStream& stream, KRT_FormatVersion format);

    ENX_DataBase& mDataBase;
    Definition mDefinition;
    RecID mCatalogueItem = 0;
    KRT_Array<ENX_BaseObject> mChildren;
    InheritanceType mChildrenKind = InheritanceType::kNone;
    KRT_Array<ENX_Link> mLinks;
    OwningArray<ENX_ObjectTable> mChain;
    ENX_ObjectTable* mRecordTable = nullptr;
    KRT_Array<KRT_BaseField> mFields;
    CipherPair mCiphers;
    /// The key-check text of the table's own key; empty when it follows the database's.
    std::string mKeyExample;
    /// Set during `DeleteAllRecords`, to which tables that cascade to each other come back.
    bool mIsDeletingAll = false;
};

}  // namespace quenlo
