#pragma once

#include <cstdint>
#include <vector>

#include "core/volume/files_table.h"
#include "core/volume/segment_table.h"

namespace quenlo {

class KRT_DataFile;

/// The segments of an open volume and the embedded files in them, which it names by their index in the files
/// table.
///
/// The FAT, the records and every chain are held in memory, and the disk follows. An operation first does
/// what can fail without harm, then changes the memory, then writes back; if that last step fails, the
/// changes stay pending for the next write-back.
///
/// A process may die between any two writes. So a segment is filled before it is linked, linked before a
/// record counts it, and freed only when nothing on disk refers to it any more. The worst that remains is
/// leaked segments, or a growth of the FAT that the next opening completes.
///
/// A chain that is damaged ends, for us, before the first segment that cannot be its own. Using the rest
/// throws `xKRT_DataFileError`; the file can still be shortened to its sound part, or deleted.
class VolumeSpace {
public:
    /// Reads the structures that the volume's header, already checked, points to. Writes nothing.
    explicit VolumeSpace(KRT_DataFile& volume);

    const KRT_FilesTableEmb& GetFilesTable() const { return mFiles; }

    /// Throws for a length that the whole volume could not hold.
    uint64_t GetLength(uint32_t file) const;

    void CreateEmbedded(uint32_t owner, uint32_t kindWord);
    void DeleteEmbedded(uint32_t file);

    /// Changes nothing if it fails.
    void RenameEmbedded(uint32_t file, uint32_t owner, uint32_t kindWord);

    /// The same in memory only, until the next change or flush is stored.
    void RelabelEmbedded(uint32_t file, uint32_t owner, uint32_t kindWord) {
        mFiles.Rename(file, owner, kindWord);
    }

    /// Gives `file` the content of `copy`, which ceases to exist.
    void ReplaceEmbedded(uint32_t file, uint32_t copy);

    /// Bytes gained are zeros.
    void SetEmbeddedLength(uint32_t file, uint64_t length);

    /// May read past the file's length, to the end of its last segment.
    void ReadEmbedded(uint32_t file, uint64_t offset, MutableBytes buffer);

    /// Starts at or before the end of the file, which it may lengthen. What goes past the end is stored and
    /// counted before the bytes below the end change, since those may name it.
    void WriteEmbedded(uint32_t file, uint64_t offset, Bytes bytes);

    /// Rewrites a table of 20-byte records in the present form; does nothing for any other.
    void ConvertFilesTable();
    void DeleteTemporaryFiles();

    /// Stores the rest of an interrupted growth of the FAT, and ends each chain where its record does.
    /// Segments outside every chain stay taken: they may hold all that is left of a damaged file.
    void SettleAfterCrash();

    void Compact();

    /// Writes zeros over every byte of a segment that no file holds: the free segments, and each chain past
    /// the unit (`kCacheUnit`) in which its file ends. Segments that stay taken outside every chain after a
    /// crash are kept.
    void ClearUnusedSpace();

    /// Writes what has changed: the header, the links in the FAT, the records, and last the FAT entries that
    /// had to wait for the records.
    void StoreChanges();

private:
    static constexpr uint32_t kNoFile = UINT32_MAX;

    /// Where a segment stands in which chain.
    struct Place {
        uint32_t file = kNoFile;
        uint32_t position = 0;
    };

    /// A change to the FAT that would break a chain as the records on disk still describe it.
    struct LateEntry {
        uint32_t segment;
        uint32_t entry;
    };

    void ResumeFatGrowth();
    void LoadFilesTable();
    void FollowChain(uint32_t file, const KRT_FilesTableRecord& record, uint32_t count);
    bool HasOldFilesTable() const;
    uint32_t GetRecordSize() const;

    uint64_t SegmentOffset(uint32_t segment) const;
    uint32_t GetSegmentCount() const;
    uint32_t EntriesPerSegment() const { return mSegmentSize / sizeof(uint32_t); }
    uint64_t SegmentsFor(uint64_t length) const;
    uint64_t GetRoom(uint32_t file) const { return uint64_t{mChains[file].size()} * mSegmentSize; }
    void RequireWritable() const;

    template <class Transfer>
    void ForEachExtent(uint32_t file, uint64_t offset, size_t length, Transfer&& transfer) const;
    void WriteInPlace(uint32_t file, uint64_t offset, Bytes bytes);
    void ClearFreeSegments(std::vector<uint8_t>& zeros);
    void ClearTails(std::vector<uint8_t>& zeros);
    void Unlist(uint32_t file);

    /// The segments that `file` lacks for `length` bytes.
    uint64_t CountMissing(uint32_t file, uint64_t length) const;

    /// Sees to it that `count` segments are free. It stores changes, so it comes before an operation makes
    /// any. Returns the first offset from which the volume is known to hold zeros.
    uint64_t Reserve(uint64_t count);

    /// These take segments that have been reserved. Below the offset `zeroBelow` they clear all new
    /// segments, or with `lastOnly` the last one, for a caller that overwrites the others.
    void FitChain(uint32_t file, uint64_t length, uint64_t zeroBelow = UINT64_MAX, bool lastOnly = false);
    void AppendSegments(uint32_t file, size_t count, uint64_t zeroBelow, bool lastOnly);
    void FitFilesTable();

    void Link(uint32_t file, uint32_t segment);
    void CutChain(uint32_t file, size_t count);
    void DescribeChain(uint32_t file);
    void Extend(uint32_t segmentCount);
    void GrowFAT();
    void CopySegment(uint32_t from, uint32_t to);
    void RelocateSegment(uint32_t from, uint32_t to);
    void RewriteFilesTable();

    void StoreFat();
    void StoreRecords();

    /// Stores the changes, then cuts the free segments off the end of the volume.
    void TrimFreeTail();

    KRT_DataFile& mVolume;
    KRT_DataFileHeader& mHeader;
    const uint32_t mSegmentSize;
    const uint32_t mHighestSegment;  // Every offset within the segments fits 32 bits.
    SegmentTable mFat;
    KRT_FilesTableEmb mFiles;
    std::vector<std::vector<uint32_t>> mChains;  // By file.
    std::vector<Place> mPlaces;                  // By segment number.
    std::vector<LateEntry> mLateEntries;
};

}  // namespace quenlo
