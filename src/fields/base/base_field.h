#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/error.h"
#include "fields/base/comparison.h"
#include "fields/base/compiled_method.h"
#include "fields/base/field_descriptor.h"
#include "fields/base/field_owner.h"
#include "fields/base/field_table.h"
#include "fields/base/key_change_mark.h"
#include "fields/base/key_traits.h"

namespace quenlo {

/// Bits that the kind of no file of a stored column has: a dropped column's files may carry them while they
/// wait for their deletion. Kinds with bit 15 set, which are temporary, never do.
inline constexpr uint16_t kFieldKindMarks = 0x6000;
/// Of those bits, the one alone that the new files of a change of type or length carry while they wait for
/// the catalogue, in a table too wide to have a pending number (see `GetPendingFileId`); a dropped column's
/// files always carry bit 14.
inline constexpr uint16_t kPendingKindMark = 0x2000;

class KRT_FileStream;
enum class FileKind : uint16_t;

/// `kind` without `kPendingKindMark`, where that is the one mark it carries; any other kind as it is.
constexpr FileKind UnmarkedKind(FileKind kind) {
    const auto bits = static_cast<uint16_t>(kind);
    constexpr uint16_t kMarks = 0x8000 | kFieldKindMarks;
    return (bits & kMarks) == kPendingKindMark ? static_cast<FileKind>(bits & ~kPendingKindMark) : kind;
}

/// What an embedded file is known by.
struct FileId {
    uint32_t owner = 0;
    uint32_t kindWord = 0;
};

/// What a new field object is made from: the name of a new column, which the field's class fills with its
/// defaults, or a field of the same class, whose column the new object joins at once as a copy with that
/// field's owner and table. A constructor changes the description only for a new column. The seed refers to
/// the name or the field, and serves the one constructor call that it is given to.
class FieldSeed {
public:
    /// Implicit, so that a name serves wherever a seed does.
    template <std::convertible_to<std::string_view> Name>
    FieldSeed(const Name& name) : mName(name) {}

    static FieldSeed CopyOf(const KRT_BaseField& field) {
        FieldSeed seed("");
        seed.mCopied = &field;
        return seed;
    }

    /// Empty for a copy.
    std::string_view GetName() const { return mName; }
    /// The field that a copy shares its column with; null for a new column.
    const KRT_BaseField* GetCopied() const { return mCopied; }
    bool IsCopy() const { return mCopied != nullptr; }

private:
    std::string_view mName;
    const KRT_BaseField* mCopied = nullptr;
};

/// One column as one of its users sees it: the value of one record, with a null flag and a changed flag. The
/// column itself (type, flags, files, index, formula) is a description that all copies of the field share.
///
/// Three rules hold for every type:
///  - Whatever walks over records (a scan, a join, a formula, an index build, a conversion) does so in a
///    copy of its own (`KRT_CloneField`, `Scan`), so a table's field keeps its record and a pending edit.
///  - Whatever the copies must agree on lives in the description, never in a field object.
///  - A BLOB chain belongs to one record. It is released once, by `WriteRecord` or `DeleteRecord`.
///
/// On a read-only database the operations that change a setting do nothing. `save` stores a setting in the
/// catalogue, provided that the column has an item there. While the column is locked, reading, writing and
/// searching its values fail with `kWrongEncryptionKey`.
class KRT_BaseField {
public:
    KRT_BaseField(const KRT_BaseField&) = delete;
    KRT_BaseField& operator=(const KRT_BaseField&) = delete;
    virtual ~KRT_BaseField();

    /// The column of a catalogue item, without table and owner; null for an unknown type.
    static std::unique_ptr<KRT_BaseField> CreateFromCatalogue(FieldCatalogue& catalogue, RecID item);
    /// The column of the next record of a structure stream. An unknown type gives `xKRT_CantReadDomain`.
    static std::unique_ptr<KRT_BaseField> CreateFromStream(KRT_FileStream& stream, uint32_t formatVersion);

    // The column and its copies.

    const std::string& GetName() const { return mColumn->name; }
    virtual void SetName(std::string_view name, bool save);
    FieldType GetType() const { return mColumn->type; }
    RecID GetCatalogueItem() const { return mColumn->catalogueItem; }
    /// For a new column, whose item decides its place in the table.
    void SetCatalogueItem(RecID item) { mColumn->catalogueItem = item; }
    const TypeSettings& GetSettings() const { return mColumn->settings; }
    bool IsSameColumn(const KRT_BaseField& other) const { return mColumn == other.mColumn; }

    FieldFlags GetFlags() const { return mColumn->flags; }
    bool HasFlag(FieldFlags flag) const { return (mColumn->flags & flag) != 0; }
    bool IsMethod() const { return HasFlag(FieldFlag::kMethod); }
    bool IsStored() const { return HasFlag(FieldFlag::kStored); }

    /// Change the flags that the type allows to change, and make, build or drop the index and the null map to
    /// match. Unique implies Indexed. After a failure flags, index and catalogue are as before.
    virtual void SetFlags(FieldFlags flags, bool save);
    virtual void ClearFlags(FieldFlags flags, bool save);

    /// Makes `table` the one that the field reads from, and stands on its current record. `attach` is for the
    /// table itself, once it has placed the field among its own: a new column then compiles its formula
    /// (swallowing a failure) and makes its file and index objects.
    void SetTable(FieldTable& table, bool attach = false, bool noCompile = false);
    FieldTable* GetTable() const { return mTable; }
    FieldDataBase* GetDataBase() const { return mTable ? &mTable->GetDataBase() : nullptr; }

    virtual void SetOwner(FieldOwner* owner) { mOwner = owner; }
    FieldOwner* GetOwner() const { return mOwner; }

    /// Becomes a copy of `other`, with its owner. It reads from `table`, or else from the table of `other`.
    void ShareDescription(const KRT_BaseField& other, FieldTable* table);
    /// A new field of the same class with a description of its own, fit to share another or to take new
    /// settings.
    std::unique_ptr<KRT_BaseField> MakeSibling() const { return MakeOfClass(""); }

    /// The copy that the declaring table holds; this one while the column is in no table.
    KRT_BaseField& GetOriginal() { return mColumn->original ? *mColumn->original : *this; }
    /// The copy that is attached to `table`; null when there is none.
    KRT_BaseField* FindCopyIn(const FieldTable& table) const;
    /// The place of the column in the declaring table, from 1: the sub-number of its files. 0 when in none.
    uint16_t GetPosition() const;

    /// Of a cursor's column: the place of its table in the FROM list, from 0.
    uint32_t GetQueryTableIndex() const { return mQueryTableIndex; }
    void SetQueryTableIndex(uint32_t index) { mQueryTableIndex = index; }

    // The current value.

    RecID GetRecord() const { return mRecord; }
    /// Takes a record number and reads nothing.
    void SetRecord(RecID record) { mRecord = record; }

    /// `GetValueSize` bytes, followed by zeros up to 8, so that a Medium can be loaded as a 32-bit word. The
    /// address changes with the old value and the maximum length: do not keep it.
    uint8_t* GetBuffer() { return mValue.Bytes(); }
    const uint8_t* GetBuffer() const { return mValue.Bytes(); }
    uint32_t GetValueSize() const { return mValueSize; }

    /// Of the binary types: how many bytes of the buffer the value has.
    uint32_t GetLength() const { return mValue.length; }
    void SetLength(uint32_t length) { mValue.length = length; }

    /// The buffer as a number of the type's own width (for Medium and UMedium see `LoadMedium`).
    template <class T>
    T Get() const {
        return Load<T>(GetBuffer());
    }
    template <class T>
    void Set(T value) {
        Store(GetBuffer(), value);
        MarkSet();
    }

    /// Copy a value in key form. `GetValue` returns its size.
    virtual uint32_t GetValue(void* out) const;
    virtual void SetValue(const void* value);

    /// Takes the current value of `source`, computing it first for a method field, converted to this type.
    virtual void AssignFrom(KRT_BaseField& source);

    /// Only a Nullable field is ever null; BLOB, Text and Picture are when they have no data.
    virtual bool IsNull() const { return mValue.null && HasFlag(FieldFlag::kNullable); }
    /// Whether `IsNull` holds once `SetNull` has cleared the value, as in a record that is gone.
    virtual bool IsNullOnceCleared() const { return HasFlag(FieldFlag::kNullable); }
    bool GetNullFlag() const { return mValue.null; }
    void SetNullFlag(bool null) { mValue.null = null; }

    /// Whether the value was set since it was read or written.
    bool IsChanged() const { return mChanged; }
    void SetChanged(bool changed) { mChanged = changed; }

    /// To be called after writing into the buffer: not null, and changed.
    void MarkSet() {
        mValue.null = false;
        mChanged = true;
    }
    /// Zeroes the buffer and the length, and leaves the flags alone.
    void Clear() { ClearValue(mValue); }
    /// `Clear`, null, and changed.
    void SetNull();

    // Text forms. A method field computes its value first. Dates follow the format of the field's database.

    virtual uint32_t GetMaxTextLength() const = 0;
    /// At most `maxLength` characters; nothing while the null flag is set.
    virtual std::optional<std::string> GetValueAsString(uint32_t maxLength = UINT32_MAX);
    /// The text for an XML dump, in an element nested `depth` deep.
    virtual std::optional<std::string> GetValueAsXML(uint32_t depth);
    /// Writes what fits into `text`, with a NUL behind it, and returns its length. NULL gives the empty text.
    size_t GetValueAsText(std::span<char> text);
    virtual void SetValueFromText(std::string_view text);
    virtual void SetValueFromXML(std::string_view text);
    /// Reads one value off the front of `text` and returns it as text.
    virtual std::optional<std::string> ParseValue(std::string_view& text) = 0;

    // Records.

    /// Moves to `record` and takes its value, zeroed when null. A method field only moves.
    void ReadRecord(RecID record);
    /// Reads the stored bytes into `out`, which has room for a value, and returns how many they were. The
    /// null map is not consulted, and nothing changes in the field.
    uint32_t ReadRecord(RecID record, void* out);
    /// `ReadRecord`, after which a method field computes its value.
    void LoadRecord(RecID record);
    /// A hint that `record` will soon be read. It loads nothing from the disk.
    virtual void Prefetch(RecID record) const;
    /// Whether the null map marks `record`.
    bool IsStoredNull(RecID record) const;

    /// Moves to `record` and stores the current value there; a method field only computes its null bit.
    void WriteRecord(RecID record);
    /// Forgets a deleted record, which the field has read.
    virtual void DeleteRecord(RecID record);
    /// After the files were emptied of all records: no copy may go on naming data that they held.
    virtual void ForgetAllRecords() {}

    /// Calls `visit(record, copy)` for each of `records` in ascending order. `copy` is a private copy of the
    /// field that has loaded the record.
    template <class Visitor>
    void Scan(const KRT_BitSet& records, Visitor&& visit) const {
        const std::unique_ptr<KRT_BaseField> copy = MakeCopy();
        records.ForEach([&](RecID record) {
            copy->LoadRecord(record);
            visit(record, *copy);
        });
    }
    /// A copy that no table holds: `KRT_CloneField` with its defaults.
    std::unique_ptr<KRT_BaseField> MakeCopy() const;

    /// Whether the column is stored as one number for each record, so that `ReadColumn` works.
    virtual bool HasNumberSlots() const { return false; }
    /// Reads the slots of `count` records from `first` on into `out`, in the machine's byte order. The slots
    /// of null and deleted records hold anything.
    void ReadColumn(RecID first, uint32_t count, void* out);

    // The old value, by which an update finds what changed and which keys to remove. A method field has none.

    /// Keep what is stored for the current record, or the current value, as the old value.
    void LoadOldValue();
    void SaveOldValue();
    bool HasOldValue() const { return mHasOldValue; }
    /// Forgets the old value, after `UseNewValue`. Its memory is kept for the next.
    void DeleteOldValueBuffer();
    /// Whether the current value differs from the old one, which must be there.
    virtual bool IsValueChanged() const;
    /// Put the old value in the buffer and the new one back. Each does nothing when there is no old value or
    /// the value asked for is in place.
    void UseOldValue();
    void UseNewValue();

    // Method fields.

    const std::optional<std::string>& GetMethodText() const { return mColumn->methodText; }
    /// Null unless this is a method field.
    CompiledMethod* GetMethod() const { return mColumn->method.get(); }

    /// Makes this a method field, or gives it another formula. Ignored when the field has a value file or the
    /// text differs only in case. A formula that does not compile reads as NULL.
    void SetMethodText(std::string_view text, bool save, bool compile);
    /// Compiles the formula anew. When that fails the field reads as NULL and the failure passes on.
    void CompileMethod();

    /// Computes the value of `record` into the buffer; nothing in a field that is no method field. The copy
    /// in a table reads that table's buffers for the record it stands on. All else is computed from stored
    /// values.
    void CalculateMethod(RecID record);
    void CalculateMethod(const MethodInput& input);
    /// `CalculateMethod` for the current record.
    void Calculate() {
        if (IsMethod())
            CalculateMethod(mRecord);
    }
    /// Computes the null bits of `records` anew, when this is a method field with a null map.
    void UpdateMethodNulls(const KRT_BitSet& records);

    // Keys.

    virtual const KeyTraits& GetKeyTraits() const = 0;
    virtual uint32_t GetKeySize(const void* /*key*/) const { return mValueSize; }
    virtual uint32_t GetMaxKeySize() const { return mValueSize; }
    uint8_t GetKeyBucket(const void* key) const;

    /// Negative, zero or positive as key `a` sorts before, like or after key `b`.
    virtual int CompareValues(const void* a, const void* b) const = 0;
    /// The same for the first key of the current value; a value without keys sorts first.
    int CompareValue(const void* key);
    /// Whether `key` (or null) holds only the front of some values, which its records may differ beyond.
    virtual bool IsCutKey(const void* /*key*/) const { return false; }
    /// Whether the values of the distinct cut keys `a` and `b` may sort either way, so that only their whole
    /// values can order their records.
    virtual bool AreCutKeysTied(const void* /*a*/, const void* /*b*/) const { return false; }
    /// For distinct records in ascending order that share a cut key: the place of each among them in the
    /// order of their values, from 0, equal values sharing one.
    virtual std::vector<uint32_t> RankByValue(std::span<const RecID> records);

    /// The keys of the value in the buffer; none when it is null. Valid until the field is next used.
    KeyList GetKeys();
    /// Hands the keys of `records` to `sink`, by ascending record number. The field itself does not move.
    void PushKeys(const KRT_BitSet& records, KeySink& sink);
    /// The most that `PushKeys` and the set it is given hold for a table of `recordCount` records, besides
    /// what the sink takes.
    static uint64_t GetPushKeysMemory(uint32_t recordCount);

    // The index and the sort map.

    /// Null unless the column is Indexed, in a table and of a type that has an index.
    FieldIndex* GetIndex() const { return mColumn->index.get(); }
    /// Makes the index object when it is due; no file is touched.
    void CreateIndex();
    /// Creates an empty index file.
    void CreateIndexFile();
    /// Deletes the index file, which the next use builds again. The sort map goes with an existing file, and
    /// with `dropSortMap` in any case.
    void DeleteIndex(bool dropSortMap);
    /// Deletes index file, sort map and index object, until the next `CreateIndex`.
    void DiscardIndex();
    void RebuildIndex();
    /// Builds the index file when it is missing. False when the field has no index to search by.
    virtual bool BuildIndex();
    void FlushIndex();
    /// Puts the index's pages in order. A locked column is left as it is.
    virtual void CompactIndex();

    /// Enter the keys of the value in the buffer for the current record, or take them out. A method field
    /// computes its value first. Both keep the sort map true, also in a field without an index.
    void IndexInsert();
    void IndexRemove();

    /// The column's sort map, valid until a record or the index changes. Null when the table is closed or
    /// empty, when the type has none, and when it would have to be built and `build` is false.
    SortMap* GetSortMap(bool build);
    void DropSortMap();

    // Searches. Every bit set has as many bits as the table's highest record number. A search through the
    // index makes the column Indexed for good. Values are in the form of the buffer; null is an open end.

    /// Whether a record holds the value in the buffer; false for NULL. A `count` receives how many do.
    virtual bool CountValue(uint32_t* count = nullptr);

    /// The records that hold `value`, or for null the current value.
    virtual KRT_BitSet FindValue(const void* value = nullptr);
    virtual KRT_ArraySet FindValueSorted(const void* value = nullptr);
    /// These two give a result whose form suits its count.
    virtual FoundRecords FindRange(const void* left, bool leftInclusive, const void* right,
                                   bool rightInclusive);
    virtual KRT_ArraySet FindRangeSorted(const void* left, bool leftInclusive, const void* right,
                                         bool rightInclusive);
    /// Appends the records that the index, which there is, lists under `key`, a key of `GetKeys`. Gives 370,
    /// as the searches do, when it lists one that the table does not have.
    void AppendRecordsOfKey(const void* key, KRT_ArraySet& records) const;
    virtual FoundRecords FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                         bool rightInclusive) = 0;

    virtual KRT_BitSet FindNulls();
    KRT_BitSet FindNotNulls();

    /// The records whose text begins with `prefix`, or contains a match of a regular expression. Nothing when
    /// the type has no such search. With `among`, the result need be right only for those records.
    virtual std::optional<KRT_BitSet> FindByPrefix(std::string_view prefix);
    virtual std::optional<KRT_BitSet> FindRegEx(std::string_view pattern, bool caseSensitive,
                                                const KRT_BitSet* among = nullptr);
    std::optional<KRT_BitSet> FindLike(std::string_view pattern, bool caseSensitive) {
        return FindRegEx(pattern, caseSensitive);
    }

    /// Nothing when the type cannot answer the comparison. `among` is as above.
    std::optional<FoundRecords> FindByCondition(const Comparison& comparison,
                                                const FoundRecords* among = nullptr);

    /// Leaves a search condition for `FindBySearchText`, or with nothing discards it.
    void SetSearchText(std::optional<std::string> text) { mSearchText = std::move(text); }
    bool HasSearchText() const { return mSearchText.has_value(); }
    /// Runs the pending condition and discards it, also when it fails. Nothing when there is none.
    std::optional<KRT_BitSet> FindBySearchText();

    // Files. These operations cover the value file, the second file and the null map; opens are counted.

    /// Each is null in a column that has no such file.
    KRT_EmbededFile* GetValueFile() const { return mColumn->valueFile.get(); }
    KRT_EmbededFile* GetSecondFile() const { return mColumn->secondFile.get(); }
    KRT_BitSetFile* GetNullMap() const { return mColumn->nullMap.get(); }

    /// Gives a new column its storage, in a table that may hold records, and saves it. The files stay open.
    /// `flags` are set one at a time, as `SetFlags` sets them, before the files and the index are stored and
    /// the catalogue names the column: a crash then leaves it named with all of them or not at all.
    virtual void Create(std::span<const FieldFlags> flags = {});
    void CreateFiles();
    void OpenFiles();
    void FlushFiles();
    void CloseFiles();
    void DeleteFiles();
    /// Whether the open files of this stored column are those of a column of an empty table: every one there,
    /// finished, and holding no value. An emptying of the table that stopped leaves some of them missing,
    /// half made, or still with the values of the records that it ended.
    bool HasFilesOfAnEmptyTable();
    /// Sizes the files for the records 1 to `count`. New values are zero and not null.
    void SetRecordCount(uint32_t count);
    /// Renames all files, the index too, for another place in the table, with `kindMark` (bits of
    /// `kFieldKindMarks`, see objects/table/field_aside.h) in their kinds and every other such bit clear. A
    /// refused rename gives `kField`, with the files named as before.
    void SetPosition(uint16_t position, uint16_t kindMark = 0);
    /// For a renumbering that a crash left on disk without the catalogue that relies on it: each file of the
    /// field, the index too, that is missing under its own number but lies under `number`, with `kindMark`
    /// in its kind, takes its own again. The volume stores that with its next change; a read-only one never
    /// does.
    void TakeFilesFrom(uint16_t number, uint16_t kindMark = 0);

    // A change of type: `ConvertFrom`, `TakeOver`, the table attaches this field in the place of `old`, the
    // catalogue takes the new form, and `FinishConversion`.

    /// Writes the converted values of `old` into new files, which wait beside the old ones under the
    /// column's pending number, with the column marked in the catalogue (conversion_mark.h). The table's
    /// records are stored first, so that the new files hold every record that the disk names. This field is
    /// new and in no table. Nothing happens unless `old` has a value file, and after a failure it has its
    /// own.
    void ConvertFrom(KRT_BaseField& old, bool dropOldIndex);
    /// Becomes the column that `old` was: its name, owner, item, formula, key and language, and the flags
    /// that this type allows. `old` and its other copies are left fit only to be destroyed. Nothing is saved.
    void TakeOver(KRT_BaseField& old);
    /// Once the column has its new form: stores the catalogue, then the new files take the column's own
    /// number and the replaced ones go, then the mark. Does nothing where no conversion waits. After a
    /// failure the column still reads its new files, and the next call, or the next open, finishes what is
    /// left.
    void FinishConversion();
    /// For a field just loaded, before its files are opened: finishes or undoes a conversion that a crash cut
    /// short, as the catalogue's form of the column says. On a read-only volume only in memory.
    void SettleConversion();
    /// Whether `kindWord` names, under this field's owner, a new file of a conversion that the catalogue
    /// still marks on this field: only `SettleConversion` may decide it.
    bool IsWaitingForSettle(uint32_t kindWord) const;
    /// For a field just loaded, after `SettleConversion`: settles a change of a setting that rewrote the
    /// column's values and was cut short. On a read-only volume only in memory.
    virtual void SettleSettingChange() {}

    // The catalogue and the structure stream of the older formats.

    virtual void LoadProperties(FieldCatalogue& catalogue);
    /// The stored maximum length of the column; where the mark of a conversion to this type is stored
    /// (conversion_mark.h) and `followMark`, the one that it gives, which a crash may have kept from the
    /// catalogue.
    uint16_t LoadMaxLength(FieldCatalogue& catalogue, bool followMark = true) const;
    /// Takes the catalogue's own maximum length again, for a column whose mark the open has dropped.
    virtual void TakeStoredMaxLength(FieldCatalogue& /*catalogue*/) {}
    /// Writes every property, without a flush, and returns the column's item, which it adds when missing.
    virtual RecID SaveProperties();
    virtual void DeleteProperties();
    /// Reads what follows the name and the type code.
    virtual void ReadFromStream(KRT_FileStream& stream, uint32_t formatVersion);
    virtual void WriteToStream(KRT_FileStream& stream) const;

    // Encryption. The values and the index are enciphered; the null map and the sort map never are.

    /// Null without a key, and in a field without a value file.
    CipherPtr GetEncryptor() const;
    CipherPtr GetDecryptor() const;
    bool IsEncrypted() const;
    bool HasOwnKey() const { return !mColumn->keyExample.empty(); }
    bool IsLocked() const { return mColumn->locked; }
    void RequireUnlocked() const { Require(!IsLocked(), ErrorCode::kWrongEncryptionKey); }

    /// Takes the owner's ciphers and is locked with it, unless the column has a key of its own. The owner
    /// calls it whenever it is given a key.
    void InheritEncryption();
    /// Reads and writes the files with `ciphers` from now on, and rewrites nothing.
    void SetCipher(const CipherPair& ciphers);
    /// Rewrites the files under `ciphers`, and answers whether it did. It does not when the column is locked
    /// or `oldDecryptor` is not its key. The column's catalogue properties follow, without a flush. A failure
    /// puts back what was rewritten, as far as the disk lets it.
    bool ReEncrypt(const CipherPtr& oldDecryptor, const CipherPair& ciphers);
    /// Whether `ReEncrypt` would rewrite the files.
    bool WouldReEncrypt(const CipherPtr& oldDecryptor) const;
    /// After `ReEncrypt`, once the owner's new key is stored: the column's catalogue properties say again
    /// what they say of a column that no key change concerns, without a flush. Before that, a change cut
    /// short leaves the column read by the key of its files only, and by none while they are under two.
    void SettleKeyChange();
    /// Where a key change was cut short while a file's copy took its place, stores which of the two the
    /// file is now, as long as nothing has moved its segments. For a database that opens.
    void SettleExchanges();
    /// Where every file of a change cut short is under the key that the column has now, and the catalogue
    /// can be written, the column's properties say so and the change is over.
    void SettleOpenedKeyChange();
    /// The state of a key change that has not been settled, as the catalogue keeps it.
    std::optional<KeyChangeMark> GetKeyChange() const;
    /// For a column without an item of its own: takes the state of a key change cut short from the item
    /// that `GetKeyItem` names. To be called before the column is given its ciphers.
    void LoadKeyChange(FieldCatalogue& catalogue);
    /// Gives 5 unless every file that a rewrite changes can be written.
    void RequireRewritable();
    /// The files that a key enciphers: the value file and the index file, either of which may be missing.
    std::array<KRT_EmbededFile*, 2> GetKeyedFiles();

    /// Gives an encrypted column its key, for as long as the database is open. A wrong one gives 326. On a
    /// writable database, the new key of a change of the column's own key that was cut short, given while
    /// its owner has the old one, finishes that change.
    void UseEncryptionKey(const KeyPtr& key);
    /// Rewrites the column under a key of its own, or without `newKey` under its table's. Gives 5 on a
    /// read-only database and for a write-protected file, before anything is rewritten.
    void ChangeEncryptionKey(const KeyPtr& oldKey, const KeyPtr& newKey);

    /// Whether the files fit the table. With `verbose` the findings are appended to `report`. A locked
    /// column is checked as far as that needs no key; one whose key change was cut short is a problem.
    bool Diagnose(std::string& report, bool verbose);
    /// Whether `Diagnose` passes over this column, whose checks need the key that was not given.
    bool IsLeftUnchecked() const {
        return GetValueFile() && IsLocked() && DiagnosesContents() && !GetKeyChange();
    }

protected:
    /// `flags` are taken as they are, but that Unique implies Indexed. A copy takes neither them nor the type
    /// and the value size, but those of the field that it copies.
    KRT_BaseField(FieldSeed seed, FieldType type, FieldFlags flags, uint32_t valueSize);

    /// A new field of this one's class, made from `seed`. The default asks `KRT_MakeField`.
    virtual std::unique_ptr<KRT_BaseField> MakeOfClass(FieldSeed seed) const;

    // What a type supplies.

    /// Reads the stored value of `record` into `out`, in the form of the buffer, and returns its length. The
    /// default reads slot `record` of the value file and applies `SwapBytes` when its byte order is foreign.
    virtual uint32_t ReadValue(RecID record, void* out);
    /// Stores the buffer as the value of `record`. Called only with a value file.
    virtual void WriteValue(RecID record) = 0;
    /// Turns a value read from a volume of the other byte order into the machine's form.
    virtual void SwapBytes(void* /*value*/, uint32_t /*size*/) const {}

    /// Puts the value of `source`, which is not null, into the buffer.
    virtual void ConvertValue(KRT_BaseField& source) = 0;
    /// Puts the formula's value into the buffer. The null flag then follows the formula. The default, for a
    /// type that cannot be computed, returns false, which makes the value null.
    virtual bool Evaluate(CompiledMethod& method, const MethodInput& input);

    /// The keys of the value in the buffer. The default is the buffer itself.
    virtual KeyList MakeKeys();
    virtual IndexKind GetIndexKind() const;
    virtual bool HasSortMap() const { return true; }
    /// The default fills it from the index.
    virtual std::unique_ptr<SortMap> MakeSortMap();

    virtual FlagRules GetFlagRules() const { return {}; }
    /// False for a type that tells NULL by its value, and so has no null map even when Nullable.
    virtual bool UsesNullMap() const { return true; }

    /// Makes the file objects of a stored column and touches no volume. The default makes a plain value file
    /// in `volume`. The ids are temporary ones during a conversion.
    virtual void MakeFiles(KRT_DataFile& volume, const FileId& valueId, const FileId& secondId);
    /// The kind of the second file, for a type that has one.
    virtual uint16_t GetSecondFileKind() const { return 0; }
    /// Sizes the value file, which is open like the second file, for the records 1 to `count`.
    virtual void ResizeValueFile(uint32_t count);
    /// The file that takes the ciphers; the value file by default.
    virtual KRT_EmbededFile* GetEncipheredFile() const { return GetValueFile(); }
    /// Called when that file has been opened under other ciphers, before a value is read from it.
    virtual void OnCipherSet() {}
    /// Throws when the type's settings allow no stored column.
    virtual void RequireStorable() const {}

    /// The checks of a stored column. With `verbose` they describe what they find in `problems`.
    virtual bool DiagnoseEmptyTable(std::string& problems, bool verbose);
    /// 370 unless the table has `record`, which the index lists.
    void RequireListedRecord(RecID record) const;
    /// Whether the index, where there is one, lists only records that the table has.
    bool DiagnoseIndex(std::string& problems, bool verbose);
    /// Whether the files of this stored column, each there and finished, hold no value, as those of an
    /// emptied table do. By default what `DiagnoseEmptyTable` finds.
    virtual bool HoldsNoValues();
    virtual bool DiagnoseFileSize(std::string& problems, bool verbose);
    /// Whether those checks read enciphered contents, and so pass over a locked column. The default ones
    /// compare lengths only.
    virtual bool DiagnosesContents() const { return false; }

    // What a type may use.

    KRT_FieldDescriptor& Column() const { return *mColumn; }
    const uint8_t* GetOldBuffer() const { return mOldValue.Bytes(); }
    bool IsReadOnly() const;
    bool IsTableOpen() const;
    bool IsInSystemTable() const;

    /// Where the slot of `record` begins in a value file.
    static uint64_t SlotOffset(RecID record, uint32_t slotSize) { return uint64_t{record - 1} * slotSize; }

    /// Bytes in hexadecimal on lines of their own, for an element nested `depth` deep; empty for none.
    static std::string BinaryToXML(Bytes bytes, uint32_t depth);

    KRT_BitSet MakeEmptySet() const;
    /// The existing records that are not in `excluded`.
    KRT_BitSet FindAllBut(const FoundRecords& excluded) const;

    /// Gives every copy of the column a zeroed buffer of `size` bytes. When one cannot be had, none changes.
    void SetValueSize(uint32_t size);
    /// Changes the maximum length of a column that is in a table: converts the values through `resized`, a
    /// new field of the same class, and adopts its files, maximum length and value size. Formulas follow.
    void ResizeLike(KRT_BaseField& resized, bool save);
    /// After the stored values were rewritten: every copy reads its own again, unless it is edited.
    void ReloadCopies();

    /// The method fields whose formulas read this column.
    std::vector<KRT_BaseField*> FindDependentMethods() const;
    /// After the column's values changed wholesale: drops the indexes of those fields and computes their null
    /// bits anew.
    void RenewDependentMethods();
    /// What `CalculateMethod(record)` evaluates on.
    MethodInput GetMethodInput(RecID record) const;
    void UseOwnDateFormat() const;
    /// Makes the column Indexed and returns its index, or null when it gets none.
    FieldIndex* NeedIndex();

    /// Write a property of the column's item, and flush. They do nothing without an item or when read-only.
    void SaveProperty(FieldProperty property, std::string_view value);
    void SaveProperty(FieldProperty property, int64_t value);
    void FlushProperties();

private:
    /// Every buffer can be loaded as the widest number.
    static constexpr uint32_t kMinBufferSize = sizeof(uint64_t);

    /// A value that fits into the widest number, as every number does, lies in the field itself: a cursor
    /// makes its columns anew for each statement, and so spares an allocation for each.
    /// Every value is read through `bytes`, which a move points anew, so that a read costs no test of the
    /// value's width.
    struct Value {
        Value() = default;
        Value(Value&& other) noexcept { *this = std::move(other); }
        Value& operator=(Value&& other) noexcept {
            wide = std::move(other.wide);
            narrow = other.narrow;
            length = other.length;
            null = other.null;
            bytes = wide ? wide.get() : narrow.data();
            return *this;
        }
        ~Value() = default;

        uint8_t* Bytes() { return bytes; }
        const uint8_t* Bytes() const { return bytes; }

        /// Gives the value room for `size` bytes, all zero.
        void Allocate(uint32_t size) {
            wide = size > kMinBufferSize ? std::make_unique<uint8_t[]>(size) : nullptr;
            narrow.fill(0);
            bytes = wide ? wide.get() : narrow.data();
        }

        std::unique_ptr<uint8_t[]> wide;  ///< Null while the value fits into `narrow`.
        alignas(uint64_t) std::array<uint8_t, kMinBufferSize> narrow{};
        uint8_t* bytes = narrow.data();
        uint32_t length = 0;
        bool null = true;
    };

    friend std::unique_ptr<KRT_BaseField> KRT_CloneField(const KRT_BaseField&, FieldTable*, FieldType);

    /// `FindRegEx` among a result of either form.
    std::optional<KRT_BitSet> FindMatches(std::string_view pattern, bool caseSensitive,
                                          const FoundRecords* among);

    void Join(std::shared_ptr<KRT_FieldDescriptor> column);
    void Leave();
    /// Makes `flags` the flag word, and stores those among `toSave` in the catalogue.
    void ChangeFlags(FieldFlags flags, FieldFlags toSave);
    void CompileMethodOrReadNull();

    /// A zeroed buffer of `size` bytes for each copy of the column; made before any copy takes its own, so
    /// that a failed allocation leaves every copy with a buffer that fits the column.
    std::vector<std::pair<KRT_BaseField*, Value>> MakeCopyValues(uint32_t size) const;
    /// Gives each copy its buffer from `MakeCopyValues(size)`. The copies must be the same.
    static void TakeCopyValues(std::vector<std::pair<KRT_BaseField*, Value>>& values, uint32_t size) noexcept;
    void TakeValue(Value value, uint32_t size) noexcept;
    void AllocateValue(uint32_t size);
    void ClearValue(Value& value) const;
    void ReadInto(RecID record, Value& value);
    void BeginOldValue();

    KRT_DataFile& GetValueVolume() const;
    FileId MakeFileId(FileKind kind, uint16_t position) const;
    void InitFiles();
    void OpenClosedFiles();
    void DestroyFiles();
    bool NeedsNullMap() const;
    void InitNullsFile(uint16_t position);
    void CreateNullMap();
    void DeleteNullMap();
    void CopyValuesFrom(KRT_BaseField& old);
    /// Puts the complete new files under their pending names and marks the column of `old`; false, with the
    /// files left under their temporary kinds, for a column that has no item.
    bool AwaitCatalogue(KRT_BaseField& old, uint16_t position);
    /// The name under which the new file of `kind` of the field at `position` waits for the catalogue: the
    /// column's pending number, 0x4000 + `position`, as its sub-number, in a table of fewer than 16,384
    /// fields, whose fields never reach it; in a wider one, whose fields may have any number, `position`,
    /// with `kPendingKindMark` in the kind, which no field's file has.
    FileId GetPendingFileId(FileKind kind, uint16_t position) const;

    FieldCatalogue* GetCatalogue() const;
    FieldCatalogue* GetWritableCatalogue() const;
    /// The item that keeps the state of a key change of the column: its own. A system column that has
    /// none but files under its table's key names its table's, so that a change cut short is told there.
    virtual RecID GetKeyItem() const { return GetCatalogueItem(); }
    /// The catalogue where that state can be written, if any.
    FieldCatalogue* GetWritableKeyCatalogue() const;
    void SaveFlags(FieldFlags flags);
    void SaveMethod();
    void SaveKeyProperties();

    /// Whether the column's values can be read with `ciphers`, as far as the stored examples tell.
    bool IsOpenedBy(const CipherPair& ciphers) const;
    /// Takes a file whose exchange was cut short to the side that its first segment shows. False when the
    /// segment is neither of those that the mark names.
    static bool SettleExchange(KeyChangeMark::File& state, const KRT_EmbededFile* file);
    /// Saves and flushes `mark` as the column's key example.
    void SaveKeyChange(const KeyChangeMark& mark);
    /// Rewrites every file that is not on `side` yet, telling the catalogue of each step.
    void MoveFiles(KeyChangeMark& mark, KeyChangeMark::Side side, const CipherPair& oldCiphers,
                   const CipherPair& newCiphers);
    /// Rewrites the files from `from` to `to`, or finishes a change between them that was cut short, and
    /// leaves the catalogue naming the column's files as under `to` until `SettleKeyChange`. `ownAfter`
    /// says whether the column then has a key of its own.
    void RewriteUnderKey(const CipherPair& from, const CipherPair& to, bool ownAfter);
    /// The owner's ciphers, where they are those that the change of `mark`, cut short, began from, it went
    /// to `to`, and it can be finished here.
    std::optional<CipherPair> FindOldCiphers(const KeyChangeMark& mark, const CipherPair& to) const;
    /// `ChangeEncryptionKey` from `from`, once that is known to be the column's old key.
    void ChangeKey(const CipherPair& from, const CipherPair& ciphers, bool ownKey);

    std::shared_ptr<KRT_FieldDescriptor> mColumn;
    Value mValue;
    uint32_t mValueSize = 0;
    RecID mRecord = 0;
    bool mChanged = false;
    bool mAttached = false;
    bool mHasOldValue = false;
    bool mOldValueInPlace = false;
    Value mOldValue;
    const void* mKey = nullptr;  // What the default key list refers to.

    FieldTable* mTable = nullptr;
    FieldOwner* mOwner = nullptr;
    uint32_t mQueryTableIndex = 0;
    std::optional<std::string> mSearchText;
};

}  // namespace quenlo
