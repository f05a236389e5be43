#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/base/error.h"
#include "core/base/types.h"
#include "core/crypto/encryption.h"
#include "core/io/block_map.h"
#include "core/io/cache.h"

namespace quenlo {

/// A random-access file whose bytes pass through a block cache, enciphered on their way out when it has a
/// cipher. Changes reach the storage when their blocks are evicted or written back, so that is also when a
/// read-only or full disk shows.
///
/// The length in memory may run ahead of the stored one. What lies between them and is in no block reads as
/// zeros, and is stored as such by the next write-back.
class KRT_File {
public:
    static constexpr uint32_t kNoBlockSizeLimit = UINT32_MAX;

    struct BufferRange {
        uint64_t start = 0;
        uint64_t end = 0;
        uint32_t blockSize = 0;
    };

    KRT_File(const KRT_File&) = delete;
    KRT_File& operator=(const KRT_File&) = delete;
    virtual ~KRT_File();

    /// Openings are counted: only the first and the last act. Cached blocks outlast the last `Close`.
    virtual void Open() = 0;
    virtual void Close() = 0;
    bool IsOpen() const { return mOpenCount != 0; }
    uint32_t GetOpenCount() const { return mOpenCount; }

    /// Removes the file with its unwritten changes.
    virtual void Delete() = 0;

    uint64_t GetLength() const { return IsOpen() || HasChanges() ? mLength : GetStoredLength(); }
    bool IsEmpty() const { return GetLength() == 0; }

    /// Bytes gained read as zeros. The file is open.
    virtual void SetLength(uint64_t length) = 0;

    uint64_t GetPosition() const { return mPosition; }
    void SetPosition(uint64_t position) { mPosition = position; }

    /// Cached transfers that leave the position alone. A read beyond the end throws `kEndOfFile`; a write
    /// lengthens the file.
    void ReadFrom(uint64_t offset, void* destination, uint32_t length);
    void WriteTo(uint64_t offset, const void* source, uint32_t length);

    /// The same at the position, which moves on. They return `length`.
    uint32_t Read(void* destination, uint32_t length);
    uint32_t Write(const void* source, uint32_t length);

    /// The bytes from `offset` to the end of their block, in place: at least one, but none at the end of the
    /// file. They last until the next operation on any file. `wanted` says how many the caller is going to
    /// use.
    Bytes Peek(uint64_t offset, uint32_t wanted = 1);

    /// A hint that the bytes at `offset` will soon be read: the processor fetches those that the cache holds,
    /// up to the end of their unit.
    void Prefetch(uint64_t offset, uint32_t length) {
        constexpr uint32_t kCacheLine = 64;
        if (const uint8_t* cached = mBlocks.Use(offset)) {
            length = std::min<uint32_t>(length, kCacheUnit - offset % kCacheUnit);
            for (uint32_t line = 0; line < length; line += kCacheLine)
                __builtin_prefetch(cached + line);
        }
    }

    /// Reads at most `maximum` bytes from the position, up to and including `delimiter`. A line feed after a
    /// carriage-return delimiter is consumed with it. The count returned leaves out a final line feed.
    uint32_t ReadLine(void* destination, uint32_t maximum, uint8_t delimiter);

    /// Zeroes what the file has of the range (`length` 0: all the rest), then writes back.
    void ZeroFill(uint64_t offset, uint64_t length);

    /// Records a change made in place in a block of this file, which it may lengthen.
    void MarkDirty(KRT_CacheBlock& block, uint64_t offset, uint32_t length);

    /// Transfers past the cache and the ciphers. They return the count; the file is open.
    virtual uint32_t ReadAt(void* destination, uint64_t offset, uint32_t length) = 0;
    virtual uint32_t WriteAt(const void* source, uint64_t offset, uint32_t length) = 0;

    /// Hands every change to the system. It never waits for the disk.
    void WriteBack();

    /// Whether the file says how much of other files counts, so that a crash between their write-backs
    /// leaves less damage when it is written back after them.
    virtual bool NamesOthers() const { return false; }

    /// Non-zero when the file says what of other files no longer counts, so that it is written back before
    /// them; of two such files the one with the lower turn goes first. The cache asks only the files that
    /// `MayTakeFirstTurn` listed.
    virtual uint64_t FirstTurn() const { return 0; }

    /// What the cache writes back when the file takes its first turn: by default every change. A file whose
    /// changes go partly before the others and partly after them stores here only what goes before.
    virtual void WriteBackFirstTurn() { WriteBack(); }

    /// What the cache writes, of a file that `MayTakeFirstTurn` listed, once every file of its group has
    /// written back without a failure: what holds only when all of them are stored. By default nothing.
    virtual void WriteBackLastTurn() {}

    /// The files whose write-backs keep an order with this one's; null for a file that stands alone.
    virtual const KRT_WriteGroup* GetWriteGroup() const { return nullptr; }

    /// `WriteBack`; a file of the system also waits for the disk.
    virtual void Flush() { WriteBack(); }

    /// Frees the file's blocks; their unwritten changes are lost.
    void DiscardBlocks();

    /// While on, every cached write is written back at once.
    void SetWriteThrough(bool on);

    /// Announces a scan of [start, end), which is then loaded in long blocks; (0, 0) ends it. Reading
    /// straight on is recognised without this.
    void SetBufferRange(uint64_t start, uint64_t end);

    /// The block length inside that range. 0, or more than the cache holds, means a tenth of the cache.
    void SetBufferSize(uint32_t bytes) { mBuffer.blockSize = bytes; }
    BufferRange GetBufferRange() const;

    /// The longest block outside that range.
    uint32_t GetMaxBlockSize() const { return mMaxBlockSize; }
    void SetMaxBlockSize(uint32_t bytes) { mMaxBlockSize = bytes; }

    const CipherPtr& GetEncryptor() const { return mCiphers.encryptor; }
    const CipherPtr& GetDecryptor() const { return mCiphers.decryptor; }
    const CipherPair& GetCiphers() const { return mCiphers; }

    KRT_Cache& GetCache() const;

protected:
    explicit KRT_File(KRT_Cache* cache);

    /// Back to a closed, empty file without blocks. The cache and the ciphers stay.
    virtual void Reset();

    /// The first step of `WriteBack`: writes to the cache what a subclass holds in memory only.
    virtual void StorePendingChanges() {}

    /// The storage as the cache sees it. These work whether or not the file is open, and use no main cache.
    /// `ReadStored` fills its buffer; `WriteStored` starts at or before the stored end.
    virtual uint64_t GetStoredLength() const = 0;
    virtual void ReadStored(uint64_t offset, MutableBytes buffer) = 0;
    virtual void WriteStored(uint64_t offset, Bytes bytes) = 0;

    /// Throws if the file could never store `length` bytes.
    virtual void CheckLength(uint64_t /*length*/) const {}

    bool HasChanges() const { return !mDirtyBlocks.empty() || mHasUnstoredTail; }
    bool IsWriteThrough() const { return mWriteThrough; }

    /// Sets the length in memory. Blocks beyond it go; a growth is stored by the next write-back.
    void SetCachedLength(uint64_t length);

    /// `WriteBack` without its first step.
    void WriteBackBlocks();

    /// Lists the file, while `may`, among those whose `FirstTurn` may be non-zero or that have a last turn: a
    /// file that can take a turn says so where it sets one, so that ordering an eviction costs the same
    /// however many files the cache knows.
    void MayTakeFirstTurn(bool may);

    /// Fills `units`, whole units from a unit's start, with the stored bytes in the clear, or zeros.
    void LoadUnits(uint64_t offset, MutableBytes units);

    /// From `origin` on, blocks consist of whole cells of `cellSize` bytes. Both are multiples of the unit.
    void SetBlockGrid(uint64_t origin, uint32_t cellSize);

    uint64_t mLength = 0;
    uint32_t mOpenCount = 0;
    CipherPair mCiphers;

private:
    friend class KRT_Cache;

    void ReadAcrossBlocks(uint64_t offset, uint8_t* destination, uint32_t length);
    void WriteAcrossBlocks(uint64_t offset, const uint8_t* source, uint32_t length);
    void FreeBlocksFrom(uint64_t offset);
    void ListAsDirty(KRT_CacheBlock& block);
    void MarkClean(KRT_CacheBlock& block);
    void WriteBackBlock(KRT_CacheBlock& block);
    void StoreRange(uint64_t begin, uint64_t end);
    /// Gathers, enciphers and stores [begin, end) in writes of the cache's scratch size, in that order.
    void StoreUnits(uint64_t begin, uint64_t end);
    void Gather(uint64_t offset, MutableBytes units);

    BlockMap mBlocks;
    uint64_t mPosition = 0;
    bool mWriteThrough = false;
    bool mHasUnstoredTail = false;
    bool mMayTakeFirstTurn = false;
    KRT_Cache* mCache;
    std::vector<KRT_CacheBlock*> mDirtyBlocks;
    uint32_t mMaxBlockSize = kNoBlockSizeLimit;
    BufferRange mBuffer;
    uint64_t mGridOrigin = 0;
    uint32_t mGridCell = kCacheUnit;
    KRT_Cache::Range mLastLoaded{};
    uint64_t mScanStart = 0;  // Where the unbroken series of loads began that ends with that one.
};

/// Keeps a file open until the scope ends. A failure to close is passed on, unless another is passing.
class [[nodiscard]] KRT_StFileOpen {
public:
    explicit KRT_StFileOpen(KRT_File& file) : mFile(file) { file.Open(); }
    KRT_StFileOpen(const KRT_StFileOpen&) = delete;
    KRT_StFileOpen& operator=(const KRT_StFileOpen&) = delete;
    ~KRT_StFileOpen() noexcept(false);

private:
    KRT_File& mFile;
};

// Once these two are inlined, the copy of a number is one instruction.
[[gnu::always_inline]] inline void KRT_File::ReadFrom(uint64_t offset, void* destination, uint32_t length) {
    const uint8_t* cached = mBlocks.Use(offset);
    if (cached && length != 0 && length <= kCacheUnit - offset % kCacheUnit && offset + length <= mLength)
        [[likely]]
        std::memcpy(destination, cached, length);
    else
        ReadAcrossBlocks(offset, static_cast<uint8_t*>(destination), length);
}

[[gnu::always_inline]] inline void KRT_File::WriteTo(uint64_t offset, const void* source, uint32_t length) {
    KRT_CacheBlock* block = mBlocks.Find(offset);
    if (block && length != 0 && offset + length <= block->GetEnd() && block->IsDirty() && !mWriteThrough)
        [[likely]] {
        MarkDirty(*block, offset, length);
        std::memcpy(mBlocks.Use(offset), source, length);
    } else {
        WriteAcrossBlocks(offset, static_cast<const uint8_t*>(source), length);
    }
}

inline uint32_t KRT_File::Read(void* destination, uint32_t length) {
    ReadFrom(mPosition, destination, length);
    mPosition += length;
    return length;
}

inline uint32_t KRT_File::Write(const void* source, uint32_t length) {
    WriteTo(mPosition, source, length);
    mPosition += length;
    return length;
}

inline void KRT_File::MarkDirty(KRT_CacheBlock& block, uint64_t offset, uint32_t length) {
    if (length == 0)
        return;
    if (!block.IsDirty())
        ListAsDirty(block);
    block.WidenDirtyRange(offset, length);
    mLength = std::max(mLength, offset + length);
}

}  // namespace quenlo
