#pragma once

#include <string>
#include <string_view>

#include "core/io/file.h"
#include "platform/file.h"

namespace quenlo {

/// A file of the operating system, held exclusively while it is open. A failure of the system is thrown with
/// its error number.
class KRT_FileWin : public KRT_File {
public:
    /// Touches nothing on disk.
    explicit KRT_FileWin(std::string_view path) : KRT_FileWin(path, GetMainCache()) {}

    /// Flushes and closes, swallowing failures: call `Flush` first to learn of them.
    ~KRT_FileWin() override;

    const std::string& GetPath() const { return mPath; }
    bool Exists() const { return platform::FileExists(mPath); }

    /// Whether the file had the read-only attribute when it was last opened.
    bool IsReadOnly() const { return mReadOnly; }

    /// Makes an empty file, in place of any other at the path, and leaves it closed.
    void Create();

    void Open() override;

    /// Leaves unwritten changes in the cache; their write-back opens the file for its duration.
    void Close() override;

    void Delete() override;
    void SetLength(uint64_t length) override;
    uint32_t ReadAt(void* destination, uint64_t offset, uint32_t length) override;
    uint32_t WriteAt(const void* source, uint64_t offset, uint32_t length) override;

    /// Writes back, then syncs if the file is open and was written since its last sync.
    void Flush() override;

protected:
    KRT_FileWin(std::string_view path, KRT_Cache* cache) : KRT_File(cache), mPath(path) {}

    uint64_t GetStoredLength() const override;
    void ReadStored(uint64_t offset, MutableBytes buffer) override;
    void WriteStored(uint64_t offset, Bytes bytes) override;

    /// Declares what was written so far not worth a sync.
    void ForgoSync() { mNeedsSync = false; }

    /// Gives up the handle and all unwritten changes, whatever the open count.
    void Abandon();

private:
    void OpenHandle();

    template <class Transfer>
    void WithHandle(Transfer&& transfer);

    std::string mPath;
    platform::File mHandle;
    uint64_t mStoredLength = 0;  // Kept while the handle is open.
    bool mReadOnly = false;
    bool mNeedsSync = false;
};

}  // namespace quenlo
