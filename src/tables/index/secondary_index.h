#pragma once

// An index is a page file of the index volume, in that volume's byte order:
//
//   0      u16 inventory pages | u16 state | u32 entry count | u32 page size | zeros
//   1024   the bucket table (bucket_table.h) | zeros
//   2048   the inventory pages, then the pages of keys (unique_page.h and its siblings)
//
// The entry count is a count of records: one that is NULL has no key, and one in an index by words many.
// The state of a column's index is 0 when the index holds what the stored values hold, and 1 while a
// write-back may have stored some of its changes or of the column's values and not the others.

#include <functional>
#include <memory>
#include <optional>

#include "core/base/sync.h"
#include "core/pages/page_file.h"
#include "fields/base/field_index.h"
#include "tables/index/bucket_table.h"

namespace quenlo {

class KRT_BaseField;
class KRT_LogicalPage;
class KRT_SM;

/// The ordered index of a field. Every operation opens and loads it as needed, and it then stays loaded.
///
/// A column's index, the one that its field names, is built anew from the table when its file is missing, has
/// an impossible header, counts another number of records or says that it may be out of step with the values.
/// Any other index belongs to a relation and cannot be built: a missing file is created empty, and an
/// impossible header gives 370.
///
/// A change or a build of a column's index leaves it unsettled: before any of its pages or of the column's
/// values reach the disk, the index's first turn stores the state that says so, and once a write-back has
/// stored all the files of the database, its last turn stores the state that they agree again. That costs two
/// writes of the header for each changed index and write-back, however many records change. A deletion
/// stores the state that says so before the file goes, as the volume may store it after the values.
///
/// While the field is locked, all that would read or build the file gives 326. When the file has to change on
/// a read-only volume, the index moves to the database's temporary volume.
class KRT_SecondaryIndex : public KRT_PageFile, public FieldIndex {
public:
    /// `field` is in a table and outlives the index. `number` names the file among those of that table.
    KRT_SecondaryIndex(KRT_DataFile& volume, uint16_t number, KRT_BaseField& field, IndexKind kind);
    ~KRT_SecondaryIndex() override;

    bool IsUnique() const { return mKind == IndexKind::kUnique || mKind == IndexKind::kUniqueString; }
    uint32_t GetEntryCount();
    /// Whether the entry count, as it was last loaded or changed, fits the table.
    bool IsConsistent() const;

    /// Non-zero while changes are unsettled and the stored header does not say so yet.
    uint64_t FirstTurn() const override { return mIsUnsettled && !mIsMarkStored ? 1 : 0; }
    /// Stores the state that says that the index may be out of step, and nothing else.
    void WriteBackFirstTurn() override;
    /// Stores the state that says that the index is in step, when everything of it is stored.
    void WriteBackLastTurn() override;

    // The file.

    KRT_PageFile& GetFile() override { return *this; }
    /// Makes an index without entries, unless the file exists.
    void Create() override;
    void Open() override;
    /// The field's sort map goes with it.
    void Delete() override;
    /// Whether the file is missing or has no pages of keys. A file too short for an index gives 370.
    bool IsEmpty() const;

    void Build() override;
    void Rebuild() override;

    // Changes.

    void InsertRecord(RecID record, KeyList keys) override;
    void RemoveRecord(RecID record, KeyList keys) override;
    void InsertKey(const void* key, RecID record) { InsertRecord(record, {&key, 1}); }
    void RemoveKey(const void* key, RecID record) { RemoveRecord(record, {&key, 1}); }

    // Queries. Index order is by key, then by record. A record comes once for each of its keys.

    bool FindKey(const void* key, uint32_t* count) override;
    void AppendRecordsOf(const void* key, KRT_ArraySet& records) override;
    FoundRecords FindRange(bool leftInclusive, const void* left, const void* right, bool rightInclusive,
                           uint32_t bits = 0) override;
    KRT_ArraySet FindRangeAsArraySet(bool leftInclusive, const void* left, const void* right,
                                     bool rightInclusive) override;
    IndexFaults FindFaults() override;

    /// The first `count` records in index order, and the last `count` in the reverse of it.
    KRT_ArraySet GetFirstRecords(uint32_t count);
    KRT_ArraySet GetLastRecords(uint32_t count);
    /// Each is 0 when the index is empty.
    RecID GetFirstRecord();
    RecID GetLastRecord();

    /// Gives the records of the smallest key `firstRank` in `map`, those of the next one more, and so on. It
    /// then sets the map's entry 0 and writes its file. A record beyond the map gives 370.
    void BuildSortMap(KRT_SM& map, uint32_t firstRank);

    // Queries of an index whose keys are record numbers.

    /// The records whose key is among `keys`, in index order; nothing when the index is empty. Sorts `keys`.
    std::optional<KRT_ArraySet> FindByKeySet(KRT_ArraySet& keys);
    /// The same, with as many bits as the table's highest record number.
    KRT_BitSet FindByKeyBitSet(const KRT_BitSet& keys);
    /// Calls `visit(key, record)` for every entry in index order. The visitor leaves this index alone.
    void ForEachEntry(const std::function<void(RecID key, RecID record)>& visit);
    /// Gives each record in `outMap` the rank that its key has in `inMap`. A failure deletes `outMap`.
    void ComposeMap(KRT_SM& inMap, KRT_SM& outMap);

private:
    friend class KRT_IndexerTask;

    /// Keeps the index open and loaded, and at its end gives the current page back to the cache.
    class [[nodiscard]] Access {
    public:
        explicit Access(KRT_SecondaryIndex& index) : mOpen(index), mIndex(index) {}
        ~Access() noexcept(false);

        KRT_LogicalPage& Pages() const { return *mIndex.mPages; }

    private:
        KRT_StFileOpen mOpen;
        KRT_SecondaryIndex& mIndex;
    };

    Layout ReadHeader() override;
    void WriteHeader() override;
    void ResetPages() override;
    /// Nothing of the index is stored before the state that says that it may be out of step.
    void WriteStored(uint64_t offset, Bytes bytes) override;

    /// Before the index or its column's values change: the stored index holds what it holds no longer.
    void NoteChange();
    /// Writes `state` to the stored header at once, past the cache, which it leaves as it is.
    void StoreState(uint16_t state);

    bool IsColumnIndex() const;
    /// Whether it had to build. `pending` records are in the table already and not yet expected in the index.
    bool LoadOrBuild(uint32_t pending = 0);
    /// 344 when two records that share a cut key hold equal values, which the pages of a unique index let
    /// through.
    void RequireDistinctCutValues(KRT_LogicalPage& pages);
    /// Reads the file, whatever it counts. False when its header is impossible.
    bool Load();
    std::unique_ptr<KRT_LogicalPage> MakePages();
    void LeaveReadOnlyVolume();
    /// For a range query, which must not mistake a file that was created empty for an answer.
    void RebuildIfWronglyEmpty();

    KRT_BaseField& mField;
    const IndexKind mKind;
    KRT_Mutex mIndexMutex;
    KRT_Mutex mBuildMutex;
    uint32_t mEntryCount = 0;
    bool mIsUnsettled = false;      // Changed since the stored index and values last agreed.
    bool mIsMarkStored = false;     // The stored header says so.
    bool mIsReadOutOfStep = false;  // The header, as last read, says that the index may be out of step.
    KRT_BucketTable mBuckets;
    /// Null unless the index is loaded.
    std::unique_ptr<KRT_LogicalPage> mPages;
};

}  // namespace quenlo
