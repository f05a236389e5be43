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
/// changes stay pending for the next write-back. Segments are linked on disk before a record counts them, and
/// uncounted before they are unlinked, so a process that dies in between only leaks them.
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

    /// Deletes `file` and gives `copy` its identity.
    void ReplaceEmbedded(uint32_t file, uint32_t copy);

    /// Bytes gained are zeros.
    void SetEmbeddedLength(uint32_t file, uint64_t length);

    /// May read past the file's length, to the end of its last segment.
    void ReadEmbedded(uint32_t file, uint64_t offset, MutableBytes buffer);

    /// Starts at or before the end of the file, which it may lengthen.
    void WriteEmbedded(uint32_t file, uint64_t offset, Bytes bytes);

    /// Rewrites a table of 20-byte records in the present form; does nothing for any other.
    void ConvertFilesTable();
    void DeleteTemporaryFiles();
    void Compact();

    /// Writes the changed parts of the FAT, the header and the files table.
    void StoreChanges();

private:
    static constexpr uint32_t kNoFile = UINT32_MAX;

    /// Where a segment stands in which chain.
    struct Place {
        uint32_t file = kNoFile;
        uint32_t position = 0;
    };

    void LoadFilesTable();
    void FollowChain(uint32_t file, const KRT_FilesTableRecord& record, uint32_t count);
    bool HasOldFilesTable() const;

    uint64_t SegmentOffset(uint32_t segment) const;
    uint32_t GetSegmentCount() const;
    uint64_t SegmentsFor(uint64_t length) const;
    void RequireWritable() const;

    template <class Transfer>
    void ForEachExtent(uint32_t file, uint64_t offset, size_t length, Transfer&& transfer) const;
    void WriteInPlace(uint32_t file, uint64_t offset, Bytes bytes);

    void FitChain(uint32_t file, uint64_t length, bool zeroFill);
    void FitFilesTable();
    void AppendSegments(uint32_t file, uint64_t count, bool zeroFill);
    void RequireRoomFor(uint64_t count) const;
    void Link(uint32_t file, uint32_t segment);
    void CutChain(uint32_t file, size_t count);
    void Unlist(uint32_t file);
    void Extend(uint32_t segmentCount);
    void GrowFAT();
    void CopySegment(uint32_t from, uint32_t to);
    void RelocateSegment(uint32_t from, uint32_t to);
    void StoreAndTrim();

    KRT_DataFile& mVolume;
    KRT_DataFileHeader& mHeader;
    const uint32_t mSegmentSize;
    const uint32_t mHighestSegment;  // Every offset within the segments fits 32 bits.
    SegmentTable mFat;
    KRT_FilesTableEmb mFiles;
    std::vector<std::vector<uint32_t>> mChains;  // By file.
    std::vector<Place> mPlaces;                  // By segment number.
    bool mSegmentsReleased = false;              // Since the last write-back.
};

}  // namespace quenlo
