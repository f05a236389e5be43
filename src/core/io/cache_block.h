#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>

namespace quenlo {

class KRT_CacheBlock;
class KRT_File;

/// Blocks start and end on multiples of this many bytes, and files are enciphered in such units.
inline constexpr uint32_t kCacheUnit = 1024;

constexpr uint64_t RoundDownToUnit(uint64_t offset) {
    return offset / kCacheUnit * kCacheUnit;
}

constexpr uint64_t RoundUpToUnit(uint64_t offset) {
    return RoundDownToUnit(offset + kCacheUnit - 1);
}

/// Someone who works in a block in place, and keeps it from being evicted meanwhile.
class KRT_BlockLocker {
public:
    /// The file is giving up a block that this object has locked. The lock is already gone, and the block
    /// must not be used after the call.
    virtual void BlockNotify(KRT_CacheBlock& released) = 0;

    virtual ~KRT_BlockLocker() = default;

protected:
    /// While idle, the locker keeps its block only as long as the cache needs the room for nothing else:
    /// an eviction may take it, and tells it so by `BlockNotify`. For an object that stays on a block
    /// between its uses, so that the blocks of many such objects never fill the cache.
    void SetIdle(bool idle) { mIsIdle = idle; }

private:
    friend class KRT_CacheBlock;

    KRT_BlockLocker* mNextLocker = nullptr;
    bool mIsIdle = false;
};

/// A piece of one file, in the clear. Its data never move, and those beyond the end of the file are zeros.
/// Unless it is locked, a block lasts only until the next operation on any file.
class KRT_CacheBlock {
public:
    KRT_CacheBlock(KRT_File& file, uint64_t offset, uint32_t capacity)
        : mData(std::make_unique_for_overwrite<uint8_t[]>(capacity)),
          mOffset(offset),
          mCapacity(capacity),
          mFile(file) {}

    uint8_t* GetData() const { return mData.get(); }
    uint64_t GetOffset() const { return mOffset; }
    uint64_t GetEnd() const { return mOffset + mCapacity; }
    uint32_t GetCapacity() const { return mCapacity; }

    /// The address of the file's byte at `offset`, which lies in this block.
    uint8_t* At(uint64_t offset) const { return mData.get() + (offset - mOffset); }
    bool Holds(uint64_t offset, uint32_t length) const {
        return offset >= mOffset && offset + length <= GetEnd();
    }

    bool IsDirty() const { return mDirtyEnd != 0; }
    /// Whether a locker that is not idle holds the block.
    bool IsLocked() const {
        for (const KRT_BlockLocker* locker = mLockers; locker; locker = locker->mNextLocker) {
            if (!locker->mIsIdle)
                return true;
        }
        return false;
    }

    /// A block may have several lockers; a locker holds one block at a time.
    void Lock(KRT_BlockLocker& locker) {
        locker.mNextLocker = mLockers;
        mLockers = &locker;
    }

    /// `locker` holds this block.
    void Unlock(KRT_BlockLocker& locker) {
        KRT_BlockLocker** link = &mLockers;
        while (*link != &locker)
            link = &(*link)->mNextLocker;
        *link = locker.mNextLocker;
    }

private:
    friend class KRT_Cache;
    friend class KRT_File;

    void WidenDirtyRange(uint64_t offset, uint32_t length) {
        const auto start = static_cast<uint32_t>(offset - mOffset);
        mDirtyStart = std::min(mDirtyStart, start);
        mDirtyEnd = std::max(mDirtyEnd, start + length);
    }

    std::unique_ptr<uint8_t[]> mData;
    uint64_t mOffset;
    uint32_t mCapacity;
    uint32_t mDirtyStart = UINT32_MAX;
    uint32_t mDirtyEnd = 0;
    KRT_BlockLocker* mLockers = nullptr;
    bool mHasFailed = false;  // It is among the cache's failed victims.
    KRT_File& mFile;
    size_t mPlaceAmongDirty = 0;
    std::list<KRT_CacheBlock>::iterator mPlaceByAge;
};

}  // namespace quenlo
