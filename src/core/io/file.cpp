/*
 * Carries a file's bytes between callers, the cache's blocks and the storage that a subclass
 * supplies. Reads and writes go piece by piece, cut where blocks end; a write marks its block
 * dirty and lists it, and from then on GetLength trusts mLength over the stored length. A
 * write-back sorts that list, joins dirty ranges that lie close, and stores them in an order that
 * limits what a crash can spoil. Blocks stay in the clear, as enciphering works on a copy in the
 * cache's scratch buffer.
 */
#include "core/io/file.h"

#include <algorithm>

#include "core/base/scope_guard.h"

namespace quenlo {
namespace {

constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;

// The most that one write of joined blocks carries.
constexpr uint32_t kScratchSize = 256 * 1024;

// Writing this many clean bytes between two dirty ranges costs less than a second write.
constexpr uint32_t kLongestCleanGap = 4 * 1024;

uint32_t AtMost(uint64_t count, uint32_t limit) {
    return static_cast<uint32_t>(std::min<uint64_t>(count, limit));
}

}  // namespace

KRT_File::KRT_File(KRT_Cache* cache) : mCache(cache) {
    if (mCache)
        mCache->mFiles.push_back(this);
}

// Unwritten changes are dropped: the subclass is already gone here, and with it the WriteStored
// that could store them.
KRT_File::~KRT_File() {
    FreeBlocksFrom(0);
    MayTakeFirstTurn(false);
    if (mCache) {
        mCache->ForgetOrdersOf(*this);
        std::erase(mCache->mFiles, this);
    }
}

void KRT_File::MayTakeFirstTurn(bool may) {
    if (may == mMayTakeFirstTurn || !mCache)
        return;
    mMayTakeFirstTurn = may;
    if (may)
        mCache->mFilesWithTurns.push_back(this);
    else
        std::erase(mCache->mFilesWithTurns, this);
}

KRT_Cache& KRT_File::GetCache() const {
    Require(mCache != nullptr, ErrorCode::kCacheNotExists);
    return *mCache;
}

void KRT_File::Reset() {
    FreeBlocksFrom(0);
    mLength = 0;
    mPosition = 0;
    mOpenCount = 0;
    mWriteThrough = false;
    mHasUnstoredTail = false;
    mMaxBlockSize = kNoBlockSizeLimit;
    mBuffer = {};
    mLastLoaded = {};
    mScanStart = 0;
}

Bytes KRT_File::Peek(uint64_t offset, uint32_t wanted) {
    mLength = GetLength();
    if (offset >= mLength)
        return {};
    const KRT_CacheBlock& block = GetCache().GetBlock(*this, offset, AtMost(mLength - offset, wanted), false);
    // The block may run past the end of the file, so the piece is cut there: in a block of [0,
    // 4096) with a length of 3000, offset 1000 gives 2000 bytes.
    return {block.At(offset), static_cast<size_t>(std::min(block.GetEnd(), mLength) - offset)};
}

void KRT_File::ReadAcrossBlocks(uint64_t offset, uint8_t* destination, uint32_t length) {
    const uint64_t fileLength = GetLength();
    // Subtracting avoids a sum that could wrap, and the whole range is checked before a byte is
    // copied.
    Require(offset <= fileLength && length <= fileLength - offset, ErrorCode::kEndOfFile);
    for (uint32_t done = 0; done < length;) {
        const Bytes piece = Peek(offset + done, length - done);
        const uint32_t count = AtMost(piece.size(), length - done);
        std::memcpy(destination + done, piece.data(), count);
        done += count;
    }
}

void KRT_File::WriteAcrossBlocks(uint64_t offset, const uint8_t* source, uint32_t length) {
    if (length == 0)
        return;
    // A sum that wraps past 2^64 comes out below the offset; the maximum then hands on the huge
    // offset instead of a small length.
    CheckLength(std::max(offset, offset + length));
    // A closed file's mLength may be stale. It is renewed before the first MarkDirty, which only
    // raises it and makes GetLength return it.
    mLength = GetLength();
    for (uint32_t done = 0; done < length;) {
        const uint64_t at = offset + done;
        KRT_CacheBlock* block = mBlocks.Find(at);
        if (!block)
            block = &GetCache().LoadBlock(*this, at, length - done, KRT_Cache::Purpose::kOverwrite);
        const uint32_t count = AtMost(block->GetEnd() - at, length - done);
        std::memcpy(mBlocks.Use(at), source + done, count);
        MarkDirty(*block, at, count);
        done += count;
    }
    if (mWriteThrough)
        WriteBackBlocks();
}

// Collects pieces until the delimiter, the maximum or the end of the file. With delimiter 13,
// "AB\r\n" gives 3 and moves the position by 4; the line feed is copied if there is room, but not
// counted. With delimiter 10, "AB\n" gives 2. An empty line gives 0, as the end of the file does,
// but moves the position.
uint32_t KRT_File::ReadLine(void* destination, uint32_t maximum, uint8_t delimiter) {
    auto* line = static_cast<uint8_t*>(destination);
    uint32_t count = 0;
    bool delimited = false;
    while (count < maximum && !delimited) {
        const Bytes piece = Peek(mPosition + count);
        if (piece.empty())
            break;
        uint32_t taken = AtMost(piece.size(), maximum - count);
        if (const void* found = std::memchr(piece.data(), delimiter, taken)) {
            taken = static_cast<uint32_t>(static_cast<const uint8_t*>(found) - piece.data()) + 1;
            delimited = true;
        }
        std::memcpy(line + count, piece.data(), taken);
        count += taken;
    }
    mPosition += count;

    if (delimited && delimiter == kCarriageReturn) {
        if (const Bytes next = Peek(mPosition); !next.empty() && next[0] == kLineFeed) {
            ++mPosition;
            if (count < maximum)
                line[count] = kLineFeed;
        }
    }
    return count > 0 && line[count - 1] == kLineFeed ? count - 1 : count;
}

void KRT_File::ZeroFill(uint64_t offset, uint64_t length) {
    mLength = GetLength();
    if (offset >= mLength)
        return;
    const uint64_t end = length == 0 || length > mLength - offset ? mLength : offset + length;
    while (offset < end) {
        const uint32_t wanted = AtMost(end - offset, UINT32_MAX);
        KRT_CacheBlock& block = GetCache().GetBlock(*this, offset, wanted, true);
        const uint32_t count = AtMost(block.GetEnd() - offset, wanted);
        std::memset(block.At(offset), 0, count);
        MarkDirty(block, offset, count);
        offset += count;
    }
    WriteBackBlocks();
}

void KRT_File::SetWriteThrough(bool on) {
    // Earlier changes go out while the flag is still off, so a failure leaves the mode unchanged.
    if (on && !mWriteThrough)
        WriteBack();
    mWriteThrough = on;
}

void KRT_File::SetBufferRange(uint64_t start, uint64_t end) {
    mBuffer.start = start;
    mBuffer.end = end;
}

KRT_File::BufferRange KRT_File::GetBufferRange() const {
    BufferRange range = mBuffer;
    if (const uint32_t capacity = GetCache().GetCapacity();
        range.blockSize == 0 || range.blockSize > capacity)
        range.blockSize = capacity / 10;
    return range;
}

void KRT_File::SetBlockGrid(uint64_t origin, uint32_t cellSize) {
    if (origin == mGridOrigin && cellSize == mGridCell)
        return;
    // The old blocks are cut to the old grid and have to go. Freeing loses their changes, so they
    // are written first, and a failure leaves blocks and grid as they were.
    WriteBackBlocks();
    FreeBlocksFrom(0);
    mGridOrigin = origin;
    mGridCell = cellSize;
}

void KRT_File::SetCachedLength(uint64_t length) {
    if (length < mLength) {
        uint64_t keptEnd = length;
        // A block across the new end stays, with its tail zeroed in case the file grows again.
        // Shrinking from 8000 to 5000 with a block of [4096, 8192) clears 5000 to 7999 and frees
        // from 8192 on.
        if (KRT_CacheBlock* last = mBlocks.Find(length); last && last->GetOffset() < length) {
            keptEnd = last->GetEnd();
            std::memset(last->At(length), 0, static_cast<size_t>(std::min(keptEnd, mLength) - length));
        }
        FreeBlocksFrom(keptEnd);
    }
    mLength = length;
    mHasUnstoredTail = length > GetStoredLength();
}

void KRT_File::DiscardBlocks() {
    FreeBlocksFrom(0);
    mLength = std::min(mLength, GetStoredLength());
    mHasUnstoredTail = false;
}

void KRT_File::FreeBlocksFrom(uint64_t offset) {
    while (KRT_CacheBlock* block = mBlocks.FindFirst(offset)) {
        offset = block->GetEnd();
        mCache->Free(*block);
    }
}

void KRT_File::ListAsDirty(KRT_CacheBlock& block) {
    block.mPlaceAmongDirty = mDirtyBlocks.size();
    mDirtyBlocks.push_back(&block);
}

void KRT_File::MarkClean(KRT_CacheBlock& block) {
    if (block.mHasFailed)
        mCache->ForgetFailure(block);
    if (!block.IsDirty())
        return;
    // The last entry takes the place of the one removed, so nothing is searched or shifted:
    // cleaning A in [A, B, C] leaves [C, B].
    mDirtyBlocks.back()->mPlaceAmongDirty = block.mPlaceAmongDirty;
    mDirtyBlocks[block.mPlaceAmongDirty] = mDirtyBlocks.back();
    mDirtyBlocks.pop_back();
    block.mDirtyStart = UINT32_MAX;
    block.mDirtyEnd = 0;
}

void KRT_File::WriteBack() {
    StorePendingChanges();
    WriteBackBlocks();
}

// The list is written from its back. Sorting puts the lowest block there; one rotation then moves
// the run at offset 0 to the front, and another moves the blocks that change only bytes past the
// stored end to the back. With separate blocks at 0, 20480 and 40960 and a stored length of 30000,
// the list becomes [0, 20480, 40960], and 40960 is written first, 0 last.
void KRT_File::WriteBackBlocks() {
    // The lowest block goes last in the list, where written ones come off without disturbing the order.
    std::sort(mDirtyBlocks.begin(), mDirtyBlocks.end(),
              [](const KRT_CacheBlock* a, const KRT_CacheBlock* b) { return a->mOffset > b->mOffset; });
    // The gap is the clean end of the lower block plus the clean start of the higher: 1096 + 1000
    // bytes join, 4000 + 500 do not.
    const auto joins = [](const KRT_CacheBlock& low, const KRT_CacheBlock& high) {
        return low.GetEnd() == high.mOffset &&
               low.mCapacity - low.mDirtyEnd + high.mDirtyStart <= kLongestCleanGap;
    };
    // A file's start is where it says how much of the rest counts, so a crash between the write-backs does
    // less harm when the range that holds it goes last.
    size_t startRun = 0;
    if (!mDirtyBlocks.empty() && mDirtyBlocks.back()->mOffset == 0) {
        size_t first = mDirtyBlocks.size() - 1;
        while (first > 0 && joins(*mDirtyBlocks[first], *mDirtyBlocks[first - 1]))
            --first;
        std::rotate(mDirtyBlocks.begin(), mDirtyBlocks.begin() + static_cast<ptrdiff_t>(first),
                    mDirtyBlocks.end());
        startRun = mDirtyBlocks.size() - first;
    }
    // The ranges past the stored end go first, as within one range: the bytes that the file holds already
    // may name them (a page its inventory), so those change only once the new ones are stored and counted.
    const uint64_t stored = GetStoredLength();
    const auto rest = mDirtyBlocks.begin() + static_cast<ptrdiff_t>(startRun);
    const auto grown = std::find_if(rest, mDirtyBlocks.end(), [stored](const KRT_CacheBlock* block) {
        return block->mOffset + block->mDirtyStart < stored;
    });
    std::rotate(rest, grown, mDirtyBlocks.end());
    // Sorting and rotating moved the entries, and MarkClean relies on these places, also after a
    // store that throws halfway.
    for (size_t i = 0; i < mDirtyBlocks.size(); ++i)
        mDirtyBlocks[i]->mPlaceAmongDirty = i;
    while (!mDirtyBlocks.empty()) {
        size_t last = mDirtyBlocks.size() - 1;
        while (last > 0 && joins(*mDirtyBlocks[last], *mDirtyBlocks[last - 1]))
            --last;
        const KRT_CacheBlock& low = *mDirtyBlocks.back();
        const KRT_CacheBlock& high = *mDirtyBlocks[last];
        StoreRange(low.mOffset + low.mDirtyStart, high.mOffset + high.mDirtyEnd);
        // Blocks become clean only once their range is stored, so a failure keeps them listed for
        // another attempt.
        while (mDirtyBlocks.size() > last)
            MarkClean(*mDirtyBlocks.back());
    }
    if (mHasUnstoredTail) {
        // StoreRange pulls the start back to the stored end, so this stores what growth is still
        // missing, and nothing if the blocks above already reached mLength.
        StoreRange(mLength, mLength);
        mHasUnstoredTail = false;
    }
}

void KRT_File::WriteBackBlock(KRT_CacheBlock& block) {
    if (!block.IsDirty())
        return;
    StoreRange(block.mOffset + block.mDirtyStart, block.mOffset + block.mDirtyEnd);
    MarkClean(block);
}

// Storage has no holes: a range beyond its end takes along everything in between.
void KRT_File::StoreRange(uint64_t begin, uint64_t end) {
    // WriteStored may not start past the stored end. The cut at mLength keeps out a block's
    // padding and whatever a shrink has cut off.
    begin = std::min(begin, GetStoredLength());
    end = std::min(end, mLength);
    if (begin >= end)
        return;
    if (mCiphers.encryptor) {
        // Ciphers work on whole units: [1500, 2600) becomes [1024, 3072).
        begin = RoundDownToUnit(begin);
        end = RoundUpToUnit(end);
    } else if (const KRT_CacheBlock* block = mBlocks.Find(begin); block && end <= block->GetEnd()) {
        WriteStored(begin, {block->At(begin), static_cast<size_t>(end - begin)});
        return;
    }

    // A file's start says how much of the rest counts: where the range takes several writes, the unit that
    // holds it goes after the others, once the stored file reaches past it.
    if (begin == 0 && RoundUpToUnit(end) > kScratchSize && GetStoredLength() >= kCacheUnit) {
        // A range of 300 KiB is written as [1, 257) KiB, [257, 300) KiB and then [0, 1) KiB. The
        // test of the stored length ensures that the first of these leaves no hole.
        StoreUnits(kCacheUnit, end);
        StoreUnits(0, kCacheUnit);
        return;
    }
    StoreUnits(begin, end);
}

void KRT_File::StoreUnits(uint64_t begin, uint64_t end) {
    std::vector<uint8_t>& scratch = GetCache().mScratch;
    while (begin < end) {
        const uint64_t first = RoundDownToUnit(begin);
        const uint32_t size = AtMost(RoundUpToUnit(end) - first, kScratchSize);
        scratch.resize(std::max<size_t>(scratch.size(), size));
        const MutableBytes units(scratch.data(), size);
        Gather(first, units);
        if (mCiphers.encryptor)
            mCiphers.encryptor->ProcessBuffer(units);
        // Whole units were gathered, but only the range itself is written: for [1500, 2600)
        // without a cipher, 1100 bytes from position 476 of the scratch.
        WriteStored(begin,
                    units.first(AtMost(end - first, size)).subspan(static_cast<size_t>(begin - first)));
        begin = first + size;
    }
}

// Cached blocks take precedence over the storage, which may be older. The gaps between them are
// whole units, as LoadUnits needs, because blocks start and end on units.
void KRT_File::Gather(uint64_t offset, MutableBytes units) {
    while (!units.empty()) {
        const uint64_t end = offset + units.size();
        const KRT_CacheBlock* block = mBlocks.FindFirst(offset, end);
        size_t count = 0;
        if (block && block->mOffset <= offset) {
            count = static_cast<size_t>(std::min(block->GetEnd(), end) - offset);
            std::memcpy(units.data(), block->At(offset), count);
        } else {
            count = static_cast<size_t>((block ? block->mOffset : end) - offset);
            LoadUnits(offset, units.first(count));
        }
        offset += count;
        units = units.subspan(count);
    }
}

void KRT_File::LoadUnits(uint64_t offset, MutableBytes units) {
    const uint64_t stored = GetStoredLength();
    const auto valid =
        static_cast<size_t>(offset < stored ? std::min<uint64_t>(stored - offset, units.size()) : 0);
    if (valid != 0 && mCiphers.decryptor) {
        // The last unit was enciphered whole, and a shrink has left it so.
        const MutableBytes enciphered = units.first(static_cast<size_t>(RoundUpToUnit(valid)));
        ReadStored(offset, enciphered);
        mCiphers.decryptor->ProcessBuffer(enciphered);
    } else if (valid != 0) {
        ReadStored(offset, units.first(valid));
    }
    // This also clears what deciphering a whole last unit left past the stored end: with 1500
    // valid bytes of 2048, the last 548.
    std::memset(units.data() + valid, 0, units.size() - valid);
}

KRT_StFileOpen::~KRT_StFileOpen() noexcept(false) {
    // Destructors are noexcept by default, so without noexcept(false) a Close that throws would
    // end the program.
    const ScopeGuard close([this] { mFile.Close(); });
}

}  // namespace quenlo
