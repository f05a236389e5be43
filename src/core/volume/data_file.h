#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "core/io/file_win.h"
#include "core/volume/volume_format.h"

namespace quenlo {

class KRT_DataFile;
class KRT_EmbededFile;
class VolumeSpace;

/// What a volume and its files need of the database they belong to. Their write-backs keep one order.
class VolumeOwner : public KRT_WriteGroup {
public:
    /// The index volume or, when that is read-only, the temporary volume that stands in for it.
    virtual KRT_DataFile& GetWritableIndexVolume() = 0;

    /// Writes back both caches and flushes every volume.
    virtual void Flush() = 0;

protected:
    ~VolumeOwner() = default;
};

/// A volume: a file of the system that holds embedded files. It stores its own structures by itself. The
/// cached blocks of its embedded files are theirs, so write them back (`KRT_Cache::FlushAll`) before `Flush`
/// and `Close`. There is no journal: after a crash the volume is sound and its temporary files are
/// freed, but the other files hold whichever of their unflushed changes had been written.
class KRT_DataFile final : public KRT_FileWin, public KRT_WriteGroup {
public:
    explicit KRT_DataFile(std::string_view path, VolumeOwner* owner = nullptr);

    /// Closes, swallowing failures. Embedded-file objects that still live can only be destroyed afterwards.
    ~KRT_DataFile() override;

    /// Writes an empty volume, in place of any file at the path, and leaves it closed. The segment size is
    /// rounded down to whole KB within 1 to 64 KB; byte order 0 means little-endian. The header and its
    /// password check go to the file in one write.
    void Create(uint32_t segmentSize, uint8_t mode, uint8_t byteOrder,
                const std::array<uint32_t, 2>& password = {});

    /// Throws `kEndOfFile` for a file too short for a header, `kCantOpenNewVersion`, or `kDataFile` for a
    /// foreign or damaged one; such a file is left as it was. A read-only volume is never written.
    void Open() override;

    /// The last one flushes the volume's own structures and marks it as properly closed.
    void Close() override;

    /// Closes whatever the open count, writing nothing, and drops what its embedded files have not written:
    /// for a half-made volume that is to be deleted, or one that is to be left as a crash would leave it.
    void Discard();

    /// The owner's, so that the volumes of one database are written back in one order; without an owner,
    /// the volume's own.
    const KRT_WriteGroup* GetWriteGroup() const override;

    /// Moves the last segments into the free ones below them, shortens the file and flushes.
    void Compact();

    /// Overwrites with zeros, and flushes, whatever the segments hold outside the embedded files: the free
    /// segments, and each chain past the last 1 KB unit of its file. Write the files' cached blocks back
    /// first.
    void ClearUnusedSpace();

    /// The kind words of the files that `owner` has here, in the order of the files table. Throws unless the
    /// volume is open.
    std::vector<uint32_t> FindKindWords(uint32_t owner) const;

    /// On a read-only volume, for a change that was cut short once the copies of `owner`'s files were
    /// complete: each file of `owner` is read from its copy, the file of the same kind whose sub-number has
    /// `subNumberBit` too, wherever that exists.
    void ReadCopiesOf(uint32_t owner, uint16_t subNumberBit) { mReadCopies = {owner, subNumberBit}; }

    /// Whether the volume had not been closed properly when it was opened.
    bool HasCrashed() const { return mCrashed; }

    ByteOrder GetByteOrder() const { return mHeader.GetByteOrder(); }
    bool IsSwapped() const { return GetByteOrder() != kNativeByteOrder; }
    VolumeOwner* GetOwner() const { return mOwner; }

    const KRT_DataFileHeader& GetHeader() const { return mHeader; }

    /// For the owner to change its words: versions, mode, password and structure flag. The next write-back
    /// stores them, unless the volume is read-only.
    KRT_DataFileHeader& EditHeader() { return mHeader; }

private:
    friend class KRT_EmbededFile;
    friend class VolumeSpace;

    void StorePendingChanges() override;
    void LoadStructures();
    void CheckVersion() const;
    void WriteOpenFlag(uint32_t flag);
    void WriteHeader();

    /// Throws unless the volume is open.
    VolumeSpace& GetSpace() const;

    VolumeOwner* mOwner;
    KRT_DataFileHeader mHeader;
    KRT_DataFileHeader::Image mWrittenHeader{};
    std::unique_ptr<VolumeSpace> mSpace;  // Null while closed.
    std::vector<KRT_EmbededFile*> mEmbeddedFiles;
    struct {
        uint32_t owner = 0;
        uint16_t subNumberBit = 0;  // 0: every file is read from its own record.
    } mReadCopies;
    bool mCrashed = false;
};

}  // namespace quenlo
