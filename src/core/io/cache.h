#pragma once

#include <cstdint>
#include <exception>
#include <list>
#include <vector>

#include "core/base/first_failure.h"
#include "core/io/cache_block.h"

namespace quenlo {

/// Files whose write-backs keep an order among themselves, as those of one database do: once one of them has
/// failed, a write-back writes none of the others after it, so that the disk holds what a crash at that
/// point would have left.
class KRT_WriteGroup {
protected:
    ~KRT_WriteGroup() = default;
};

/// What a write-back of the caches met: the groups that it stopped writing, and the first failure.
class KRT_WriteBackFailures {
public:
    /// Whether a file of `group` failed. A file of no group stands alone, and stops nothing.
    bool HasStopped(const KRT_WriteGroup* group) const;
    void Rethrow() const { mFirst.Rethrow(); }
    /// Passes on the first failure of a file of `group`, if any: what one database's disk refused, which is
    /// no other's to report.
    void RethrowOf(const KRT_WriteGroup* group) const;

private:
    friend class KRT_Cache;

    struct Stopped {
        const KRT_WriteGroup* group;
        std::exception_ptr failure;
    };

    std::vector<Stopped> mStopped;
    FirstFailure mFirst;
};

/// The memory in which files keep their blocks. It decides how long a new block is and which old one makes
/// way for it; loading and storing are the file's business. A victim whose write-back fails stays as it
/// was. Its failure passes to whoever needed the room when that is a file of the victim's group; a file of
/// another group hears nothing of it, and the cache passes over the changed blocks of the failed group
/// while it has other victims, so that nothing of that group is written after the failure, and gives that
/// file its block beyond the budget when it has none.
class KRT_Cache {
public:
    static constexpr uint32_t kDefaultPreferredBlockSize = 51'200;

    explicit KRT_Cache(uint32_t capacity, uint32_t preferredBlockSize = kDefaultPreferredBlockSize);
    KRT_Cache(const KRT_Cache&) = delete;
    KRT_Cache& operator=(const KRT_Cache&) = delete;

    /// Writes back what it can. Files that outlive their cache fail with `kCacheNotExists`.
    ~KRT_Cache();

    /// The budget in bytes. It is exceeded only while every block is locked.
    uint32_t GetCapacity() const { return mCapacity; }
    uint64_t GetUsed() const { return mUsed; }
    uint32_t GetPreferredBlockSize() const { return mPreferredBlockSize; }

    /// The block that holds the byte at `offset`. A new one covers as much of the `length` bytes from there
    /// as the limits allow; `grow` asks for room to append to.
    KRT_CacheBlock& GetBlock(KRT_File& file, uint64_t offset, uint32_t length, bool grow);

    /// One block that holds the whole range, whatever the limits. Blocks in its way are written back and
    /// freed.
    KRT_CacheBlock& GetRangeBlock(KRT_File& file, uint64_t offset, uint32_t length, bool grow);

    /// Writes back the changes of every file, without a sync, those with a `FirstTurn` first and those that
    /// `NamesOthers` last, and then the last turns of the groups that met no failure. A file that fails ends
    /// the write-back of its group, and no other; the first failure is passed on.
    void FlushAll();
    /// The same, adding to `failures` rather than throwing, and writing nothing of a group that they have
    /// stopped already: so that one write-back may span both caches.
    void FlushAll(KRT_WriteBackFailures& failures);
    /// Writes back, in their turns, the changes of the files of `group` with a `FirstTurn`. The first failure
    /// stops it.
    void WriteBackFilesThatGoFirst(const KRT_WriteGroup* group);

    /// Has the changes that `first` holds now reach the disk before any write-back of `then`, by whatever
    /// route: a flush, an eviction, a turn, or `WriteBackFilesOrderedBefore`. A file whose first turn is due
    /// gives only that there, and one that says what of the others counts gives nothing without one. The
    /// order lasts until `first` has been written so, or either file is destroyed. Both are files of this
    /// cache.
    void OrderBefore(KRT_File& first, KRT_File& then);
    /// Writes back what `OrderBefore` put ahead of `file`, each after what was put ahead of it. A file that
    /// is already being written so, in a cycle of orders, is passed over. The first failure stops it.
    void WriteBackFilesOrderedBefore(const KRT_File& file);
    /// Whether `OrderBefore` has put a file ahead of `file` that has not been written so yet.
    bool HasFilesOrderedBefore(const KRT_File& file) const;

private:
    friend class KRT_File;

    enum class Purpose {
        kRead,
        kUpdate,
        kOverwrite,  ///< The caller fills the whole range at once, so it need not be loaded.
    };

    struct Range {
        uint64_t begin;
        uint64_t end;
    };

    struct Order {
        KRT_File* first;
        const KRT_File* then;
    };

    uint32_t GetLargeShare() const { return mCapacity / 4; }

    KRT_CacheBlock& LoadBlock(KRT_File& file, uint64_t offset, uint32_t length, Purpose purpose);
    Range ChooseRange(const KRT_File& file, uint64_t offset, uint32_t length, Purpose purpose) const;
    bool IsWorthReadingAround(const KRT_File& file) const;
    KRT_CacheBlock& NewBlock(KRT_File& file, Range range, bool load);
    void MakeRoom(uint32_t bytes, const KRT_File& needing);
    void EvictBehindScan(KRT_File& file, uint64_t offset);
    void Evict(KRT_CacheBlock& block);
    /// `Evict` for `needing`; the failure of a block of another group is not passed on, and the block is
    /// kept among the failed ones.
    void EvictOrMarkFailed(KRT_CacheBlock& block, const KRT_File& needing);
    void ForgetFailure(KRT_CacheBlock& block);
    /// Whether a changed block of `file`'s order has failed to be written back.
    bool HasFailedInOrderOf(const KRT_File& file) const;
    /// One of them; with `evictable`, one that no locker keeps.
    KRT_CacheBlock* FindFailedInOrderOf(const KRT_File& file, bool evictable) const;
    void WriteBackFirstFiles(const KRT_File& evicting);
    /// The first turn of `file`, after what is ordered before it.
    void WriteBackInTurn(KRT_File& file);
    /// Drops the orders that name `file`, which is going.
    void ForgetOrdersOf(const KRT_File& file);
    std::vector<KRT_File*> FilesThatGoFirst(const KRT_WriteGroup* group) const;
    static bool MustWaitForFlush(const KRT_CacheBlock& block);
    KRT_CacheBlock* FindVictim();
    void PrefetchVictim() const;
    void PrefetchWhatVictimHolds() const;

    /// Frees a block without writing it.
    void Free(KRT_CacheBlock& block);

    uint32_t mCapacity;
    uint32_t mPreferredBlockSize;
    uint64_t mUsed = 0;
    std::list<KRT_CacheBlock> mBlocks;  // The next to be evicted comes first.
    std::vector<KRT_File*> mFiles;
    std::vector<KRT_File*> mFilesWithTurns;      // Those of `mFiles` that may take a first or last turn.
    std::vector<uint8_t> mScratch;               // Where a write-back joins and enciphers blocks.
    std::vector<KRT_CacheBlock*> mFailedBlocks;  // Victims whose write-back failed: mostly none.
    std::vector<Order> mOrders;                  // Of `OrderBefore`: mostly none, and a few at most.
    std::vector<const KRT_File*> mOrdering;      // The files that `WriteBackFilesOrderedBefore` is writing.
};

/// Makes the two caches, unless they exist. The main one gets `requestedSize` bytes, but at least 102,400 and
/// at most an eighth of the machine's memory, which is also what 0 asks for.
void KRT_InitCaches(uint32_t requestedSize);
void KRT_FreeCaches();

/// The cache of all files but the volumes, and that of the volumes' own structures. Both are null outside
/// `KRT_InitCaches` and `KRT_FreeCaches`.
KRT_Cache* GetMainCache();
KRT_Cache* GetVolumeCache();

}  // namespace quenlo
