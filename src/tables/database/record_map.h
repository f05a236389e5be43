#pragma once

// A table's record map, in the volume's byte order:
//
//   | u32 record count | u32 highest record number | a bit for each number: the record exists |
//
// Its lock file is a temporary file of the index volume, in the machine's byte order:
//
//   | for each record number, the u32 id of the thread that locks it, or 0 |

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/volume/bit_set_file.h"
#include "fields/base/field_table.h"
#include "tables/database/database.h"

namespace quenlo {

/// A u32 for each record number. Reading one that the file does not have gives -39.
class KRT_ULongFile final : public KRT_EmbededFile {
public:
    using KRT_EmbededFile::KRT_EmbededFile;

    uint32_t Get(RecID record);
    void Set(RecID record, uint32_t value);
    /// Keeps at most `count` entries.
    void Truncate(uint32_t count);
};

/// The record map that all views of a table share, with its header in memory and its lock file.
///
/// A removed record's number is not given to a new record until the map without the record is stored: till
/// then the stored map still names the old record, and the new one's values would be read as its own after a
/// crash. What the old record held waits the same way (`RecordRemovals`).
///
/// The removals go to the disk before the other files and the additions after them. A map that holds both
/// stores them in two steps: at its first turn the stored map less its removals, with a header that counts
/// just those bits, and the whole map once the values of the records that it adds are stored.
class KRT_DataBaseFile final : public KRT_BitSetFile, public RecordRemovals {
public:
    KRT_DataBaseFile(KRT_DataFile& volume, uint32_t tableId, TableKind kind);

    RecordCounts& GetCounts() { return mCounts; }
    /// A missing file counts as empty. A header that the map is too short for gives 361.
    void ReadHeader();
    /// The highest record that the header names, read from the file, open or not; 0 for no file.
    RecID ReadHighest();
    void WriteHeader();

    /// Sets the record's bit, for a record whose values are written.
    void AddRecord(RecID record);
    /// Clears the bit that `AddRecord` set, for an add that failed after it. Does nothing for a clear bit.
    void DropAddedRecord(RecID record);
    /// Clears the record's bit. Its number waits until the map without it is stored.
    void RemoveRecord(RecID record);
    /// Whether the map holds, unstored, records that it adds, or records that it removes and that the stored
    /// map still names.
    bool HasUnstoredAdditions();
    bool HasUnstoredRemovals();
    /// The lowest number that no record has, in memory or in the stored map. A map that contradicts its
    /// header gives 361.
    RecID FindFreeRecord();
    /// Whether everything that the map holds in memory is stored.
    bool IsStored();

    void SetLength(uint64_t length) override;

    uint64_t GetLatestRemoval() const override { return mRemovals; }
    bool IsRemovalStored(uint64_t removal) override;

    /// Null until `OpenLockFile`, which makes it with every record free.
    KRT_ULongFile* GetLockFile() const { return mLocks.get(); }
    KRT_ULongFile& OpenLockFile(KRT_DataFile& indexVolume);
    void DeleteLockFile();

    /// Records that are added count once the header that names them is stored, so their values go first;
    /// records that are removed stop counting with the header, before their values change.
    bool NamesOthers() const override {
        return mHeldBack || mCounts.count >= mStoredCounts.count || mHasUnstoredAdditions;
    }
    /// A map that removes records goes before the other files, and the one that began first before the
    /// others: a deletion that cascades removes the records that point to a record before the record, and
    /// those must be gone on the disk before its number is free there for another.
    uint64_t FirstTurn() const override { return mHeldBack ? 0 : mRemovalTurn; }
    /// Stores the removals alone: the whole map when it adds no record that the stored map lacks, else the
    /// stored map less the removals, keeping the additions in the cache for a later write-back. That costs
    /// what the removals since the last store touched, however many additions wait.
    void WriteBackFirstTurn() override;
    /// While held back, the map is written back after the other files, whatever it removes. Let go, it takes
    /// its turn after every map that removes records already.
    void HoldBack(bool held);

private:
    friend class KRT_DataBase;

    static uint64_t NextRemovalTurn();
    /// The map's turn is non-zero only while this is.
    void SetRemovalTurn(uint64_t turn);

    /// The header is what makes records count, so a write that lengthens the map stores the header last.
    void WriteStored(uint64_t offset, Bytes bytes) override;
    void Reset() override;
    /// Writes the first-turn image of the units that changed since the last store, the header's last.
    void StoreFirstTurnImage();
    /// Puts `counts` in the header, in the cache.
    void WriteCounts(RecordCounts counts);

    /// Past the last removal the stored map holds no number that waits, nor a record that a removal took.
    void NoteIfStored();
    /// Once the whole map is stored.
    void ForgetAdditions();
    /// The waiting records at or below `limit`. Costs the waiting records between `limit` and the last
    /// limit asked for, so that an add, whose limit is the highest record, costs the same however many wait.
    uint64_t CountWaitingUpTo(RecID limit);
    void AddWaiting(RecID record);
    void ClearWaiting();

    /// The first-turn image is the stored map less its removals: the map less its additions. It differs
    /// from the map only in the units that hold additions, whose image is kept from before their first one.
    /// Records past `mImageLimit` are all additions.
    static uint64_t UnitOf(RecID record);
    bool IsInImage(RecID record);
    /// Keeps the image of the record's unit before the map adds to it.
    void KeepImageOf(RecID record);
    RecordCounts GetImageCounts();

    RecordCounts mCounts;
    RecordCounts mStoredCounts;  // About what the stored header says: as it was last read or written.
    uint64_t mRemovalTurn = 0;   // When the map began to remove records that its stored header names.
    bool mHeldBack = false;
    std::set<RecID> mWaiting;  // Removed, and perhaps still named by the stored map.
    RecID mWaitingLimit = 0;   // Of `mWaiting`, `mWaitingUpTo` lie at or below this.
    uint64_t mWaitingUpTo = 0;
    uint64_t mRemovals = 0;        // Removals made through this object.
    uint64_t mStoredRemovals = 0;  // Of those, the ones that the stored map no longer names.
    bool mHasUnstoredAdditions = false;
    uint32_t mAdded = 0;      // Records set in the map and not in the first-turn image.
    RecID mImageLimit = 0;    // The stored highest when the whole map was last stored.
    RecID mImageHighest = 0;  // No record of the image lies past this.
    std::map<uint64_t, std::vector<uint8_t>> mImage;  // By file offset, the units that hold additions.
    std::set<uint64_t> mChangedUnits;  // Where the image differs from what the last store wrote.
    // What the last first-turn store wrote from the map's start, as it went to the disk. Empty once any
    // other write, cut or reset may have changed those bytes there: while it holds, a store that would write
    // the same bytes again leaves them as they are.
    std::vector<uint8_t> mStoredHeaderRun;
    uint32_t mUsers = 0;
    std::unique_ptr<KRT_ULongFile> mLocks;
};

}  // namespace quenlo
