#include "core/io/cache.h"

#include <algorithm>

#include "core/base/first_failure.h"
#include "core/base/run_caught.h"
#include "core/base/scope_guard.h"
#include "core/io/file.h"
#include "platform/system.h"

namespace quenlo {
namespace {

// What a block costs the budget besides its data. It is one figure for all builds because the order of
// evictions decides where segments land.
constexpr uint32_t kBlockOverhead = 68;

// Longer blocks transfer no faster, and make a short scan load what it never reads.
constexpr uint32_t kLongestBlock = 64 * 1024;

// A load of this length costs little more than one of a unit: most of the price is the system call.
constexpr uint32_t kReadAround = 16 * 1024;

// How much of a long scan stays cached behind it. It fits the processor's own cache.
constexpr uint32_t kScanWindow = 256 * 1024;

constexpr uint32_t kVolumeCacheSize = 32 * (kCacheUnit + kBlockOverhead);
constexpr uint32_t kSmallestMainCache = 102'400;

std::unique_ptr<KRT_Cache> volumeCache;
std::unique_ptr<KRT_Cache> mainCache;

// What orders a file's write-backs: its group, or the file itself when it stands alone.
const void* OrderOf(const KRT_File& file) {
    const KRT_WriteGroup* const group = file.GetWriteGroup();
    return group ? static_cast<const void*>(group) : &file;
}

/// Keeps a block from being evicted, and tells whether its file gave it up meanwhile.
class Pin final : public KRT_BlockLocker {
public:
    explicit Pin(KRT_CacheBlock& block) : mBlock(block) { mBlock.Lock(*this); }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;
    ~Pin() override {
        if (!mIsReleased)
            mBlock.Unlock(*this);
    }

    bool IsReleased() const { return mIsReleased; }
    void BlockNotify(KRT_CacheBlock& /*released*/) override { mIsReleased = true; }

private:
    KRT_CacheBlock& mBlock;
    bool mIsReleased = false;
};

}  // namespace

KRT_Cache::KRT_Cache(uint32_t capacity, uint32_t preferredBlockSize)
    : mCapacity(capacity), mPreferredBlockSize(preferredBlockSize) {}

KRT_Cache::~KRT_Cache() {
    IgnoreFailure([this] { FlushAll(); });
    while (!mBlocks.empty())
        Free(mBlocks.front());
    for (KRT_File* file : mFiles) {
        file->mCache = nullptr;
        file->mMayTakeFirstTurn = false;
    }
}

KRT_CacheBlock& KRT_Cache::GetBlock(KRT_File& file, uint64_t offset, uint32_t length, bool grow) {
    if (file.mBlocks.Use(offset))
        return *file.mBlocks.Find(offset);
    return LoadBlock(file, offset, length, grow ? Purpose::kUpdate : Purpose::kRead);
}

KRT_CacheBlock& KRT_Cache::GetRangeBlock(KRT_File& file, uint64_t offset, uint32_t length, bool grow) {
    if (KRT_CacheBlock* block = file.mBlocks.Find(offset); block && block->Holds(offset, length)) {
        file.mBlocks.Use(offset);
        return *block;
    }
    while (KRT_CacheBlock* inTheWay = file.mBlocks.FindFirst(offset, offset + length))
        Evict(*inTheWay);
    Range range = ChooseRange(file, offset, length, grow ? Purpose::kUpdate : Purpose::kRead);
    range.end = std::max(range.end, RoundUpToUnit(offset + length));
    return NewBlock(file, range, true);
}

bool KRT_WriteBackFailures::HasStopped(const KRT_WriteGroup* group) const {
    return group && std::any_of(mStopped.begin(), mStopped.end(),
                                [group](const Stopped& stopped) { return stopped.group == group; });
}

void KRT_WriteBackFailures::RethrowOf(const KRT_WriteGroup* group) const {
    for (const Stopped& stopped : mStopped) {
        if (stopped.group == group)
            std::rethrow_exception(stopped.failure);
    }
}

void KRT_Cache::FlushAll() {
    KRT_WriteBackFailures failures;
    FlushAll(failures);
    failures.Rethrow();
}

// The files of a group are written in an order that a crash may stop anywhere. A file that failed leaves
// changes that those after it may rely on, so the write-back of its group ends there, as a crash would end
// it.
void KRT_Cache::FlushAll(KRT_WriteBackFailures& failures) {
    // A flush that meets no failure asks no file for its group.
    const auto writeBack = [this, &failures](KRT_File& file, void (KRT_File::*step)()) {
        if (!failures.mStopped.empty() && failures.HasStopped(file.GetWriteGroup()))
            return;
        std::exception_ptr failure;
        if (RunCaught(
                [this, &file, step] {
                    if (step == &KRT_File::WriteBackFirstTurn) {
                        WriteBackInTurn(file);
                    } else {
                        WriteBackFilesOrderedBefore(file);
                        (file.*step)();
                    }
                },
                [&failure]() noexcept { failure = std::current_exception(); }))
            return;
        failures.mFirst.Run([&failure] { std::rethrow_exception(failure); });
        if (const KRT_WriteGroup* const group = file.GetWriteGroup())
            failures.mStopped.push_back({group, failure});
    };
    for (KRT_File* const file : FilesThatGoFirst(nullptr))
        writeBack(*file, &KRT_File::WriteBackFirstTurn);
    for (const bool namingOthers : {false, true}) {
        for (KRT_File* file : mFiles) {
            if (file->NamesOthers() == namingOthers && file->FirstTurn() == 0)
                writeBack(*file, &KRT_File::WriteBack);
        }
    }
    // A last turn may take the file off the list.
    for (KRT_File* const file : std::vector<KRT_File*>(mFilesWithTurns))
        writeBack(*file, &KRT_File::WriteBackLastTurn);
}

void KRT_Cache::WriteBackFilesThatGoFirst(const KRT_WriteGroup* group) {
    for (KRT_File* const file : FilesThatGoFirst(group))
        WriteBackInTurn(*file);
}

void KRT_Cache::OrderBefore(KRT_File& first, KRT_File& then) {
    Require(first.mCache == this && then.mCache == this, ErrorCode::kCacheNotExists);
    const bool known = std::any_of(mOrders.begin(), mOrders.end(), [&](const Order& order) {
        return order.first == &first && order.then == &then;
    });
    if (&first != &then && !known)
        mOrders.push_back({&first, &then});
}

// An order goes once its file is written, so that one that fails is kept for the next try. The files
// ahead of another are few, and a flush without orders looks at none.
void KRT_Cache::WriteBackFilesOrderedBefore(const KRT_File& file) {
    if (mOrders.empty())
        return;
    std::vector<KRT_File*> firsts;
    for (const Order& order : mOrders) {
        if (order.then == &file)
            firsts.push_back(order.first);
    }
    if (firsts.empty())
        return;
    mOrdering.push_back(&file);
    const ScopeGuard done([this] { mOrdering.pop_back(); });
    for (KRT_File* const first : firsts) {
        const auto order = std::find_if(mOrders.begin(), mOrders.end(), [&](const Order& each) {
            return each.first == first && each.then == &file;
        });
        if (order == mOrders.end() || std::find(mOrdering.begin(), mOrdering.end(), first) != mOrdering.end())
            continue;
        if (first->FirstTurn() != 0) {
            WriteBackInTurn(*first);
        } else if (!first->NamesOthers()) {
            WriteBackFilesOrderedBefore(*first);
            first->WriteBack();
        }
        std::erase_if(mOrders, [&](const Order& each) { return each.first == first && each.then == &file; });
    }
}

bool KRT_Cache::HasFilesOrderedBefore(const KRT_File& file) const {
    return std::any_of(mOrders.begin(), mOrders.end(),
                       [&](const Order& order) { return order.then == &file; });
}

void KRT_Cache::WriteBackInTurn(KRT_File& file) {
    WriteBackFilesOrderedBefore(file);
    file.WriteBackFirstTurn();
}

void KRT_Cache::ForgetOrdersOf(const KRT_File& file) {
    std::erase_if(mOrders, [&](const Order& order) { return order.first == &file || order.then == &file; });
}

// Those of `group`, or of every group when it is null.
std::vector<KRT_File*> KRT_Cache::FilesThatGoFirst(const KRT_WriteGroup* group) const {
    std::vector<KRT_File*> files;
    for (KRT_File* const file : mFilesWithTurns) {
        if (file->FirstTurn() != 0 && (!group || file->GetWriteGroup() == group))
            files.push_back(file);
    }
    // A sort takes a buffer even for one file, which is what an add after a delete mostly finds.
    if (files.size() > 1)
        std::stable_sort(files.begin(), files.end(), [](const KRT_File* a, const KRT_File* b) {
            return a->FirstTurn() < b->FirstTurn();
        });
    return files;
}

KRT_CacheBlock& KRT_Cache::LoadBlock(KRT_File& file, uint64_t offset, uint32_t length, Purpose purpose) {
    const Range range = ChooseRange(file, offset, length, purpose);
    const bool overwritten =
        purpose == Purpose::kOverwrite && offset == range.begin && offset + length >= range.end;
    return NewBlock(file, range, !overwritten);
}

// Random access to a large file gets the least that will do, while scans and appends get long blocks.
KRT_Cache::Range KRT_Cache::ChooseRange(const KRT_File& file, uint64_t offset, uint32_t length,
                                        Purpose purpose) const {
    const bool onGrid = offset >= file.mGridOrigin;
    const uint64_t cell = onGrid ? file.mGridCell : kCacheUnit;
    const uint64_t begin = offset - (onGrid ? offset - file.mGridOrigin : offset) % cell;

    uint64_t wanted = length;
    uint64_t limit = file.mMaxBlockSize;
    const bool appending = purpose != Purpose::kRead && offset > kCacheUnit && !file.mWriteThrough &&
                           offset + length > file.GetStoredLength();
    if (const KRT_File::BufferRange buffer = file.GetBufferRange();
        offset >= buffer.start && offset < buffer.end) {
        wanted = std::min<uint64_t>(buffer.blockSize, buffer.end - offset);
        limit = KRT_File::kNoBlockSizeLimit;
    } else if (appending) {
        wanted = std::max<uint64_t>(wanted, mPreferredBlockSize);
    } else if (begin == file.mLastLoaded.end && offset < file.mLength) {
        const uint64_t doubled = 2 * (file.mLastLoaded.end - file.mLastLoaded.begin);
        wanted = std::max(wanted, std::min<uint64_t>({doubled, mPreferredBlockSize, file.mLength - offset}));
    } else if (onGrid && IsWorthReadingAround(file)) {
        const uint64_t span = kReadAround / cell * cell;
        const uint64_t first = begin - (begin - file.mGridOrigin) % span;
        const uint64_t end = first + span;
        if (offset + length <= end && !file.mBlocks.FindFirst(first, end))
            return {first, end};
    }
    wanted = std::min<uint64_t>({wanted, mCapacity / 10, kLongestBlock});

    const uint64_t cells = std::min((offset - begin + wanted + cell - 1) / cell, limit / cell);
    uint64_t end = begin + std::max<uint64_t>(cells, 1) * cell;
    if (!onGrid)
        end = std::min(end, file.mGridOrigin);
    if (const KRT_CacheBlock* next = file.mBlocks.FindFirst(offset, end))
        end = next->mOffset;
    return {begin, end};
}

// A file that the cache can hold with ease will stay there, so what lies around a miss is not loaded in vain.
// Deciphering it would cost more than the system calls that it saves.
bool KRT_Cache::IsWorthReadingAround(const KRT_File& file) const {
    const uint32_t longest = std::min(file.mMaxBlockSize, mCapacity / 10);
    return file.mLength >= kReadAround && file.mLength <= GetLargeShare() && file.mGridCell <= kReadAround &&
           kReadAround <= longest && !file.mCiphers.decryptor;
}

KRT_CacheBlock& KRT_Cache::NewBlock(KRT_File& file, Range range, bool load) {
    const auto capacity = static_cast<uint32_t>(range.end - range.begin);
    if (range.begin != file.mLastLoaded.end)
        file.mScanStart = range.begin;
    if (mUsed + capacity + kBlockOverhead > mCapacity)
        EvictBehindScan(file, range.begin);
    MakeRoom(capacity + kBlockOverhead, file);

    KRT_CacheBlock& block = mBlocks.emplace_back(file, range.begin, capacity);
    block.mPlaceByAge = std::prev(mBlocks.end());
    mUsed += capacity + kBlockOverhead;
    ScopeGuard undo([&] { Free(block); });
    if (load) {
        PrefetchVictim();
        file.LoadUnits(range.begin, {block.GetData(), capacity});
        PrefetchWhatVictimHolds();
    }
    file.mBlocks.Insert(block);
    undo.Dismiss();
    file.mLastLoaded = range;
    return block;
}

// A failed victim is the business of its own group's files only, to which its failure passes: another file
// passes over it, and goes beyond the budget rather than report a failure of another's disk.
void KRT_Cache::MakeRoom(uint32_t bytes, const KRT_File& needing) {
    while (mUsed + bytes > mCapacity && !mBlocks.empty()) {
        if (KRT_CacheBlock* victim = FindVictim()) {
            EvictOrMarkFailed(*victim, needing);
        } else if (KRT_CacheBlock* failed = FindFailedInOrderOf(needing, true)) {
            Evict(*failed);
        } else {
            mPreferredBlockSize = static_cast<uint32_t>(RoundUpToUnit(mPreferredBlockSize / 2));
            return;
        }
    }
}

void KRT_Cache::EvictOrMarkFailed(KRT_CacheBlock& block, const KRT_File& needing) {
    if (OrderOf(block.mFile) == OrderOf(needing))
        return Evict(block);
    const bool wasDirty = block.IsDirty();
    if (IgnoreFailure([&] { Evict(block); }) || !wasDirty || block.mHasFailed)
        return;
    block.mHasFailed = true;
    mFailedBlocks.push_back(&block);
}

void KRT_Cache::ForgetFailure(KRT_CacheBlock& block) {
    block.mHasFailed = false;
    std::erase(mFailedBlocks, &block);
}

bool KRT_Cache::HasFailedInOrderOf(const KRT_File& file) const {
    return FindFailedInOrderOf(file, false) != nullptr;
}

KRT_CacheBlock* KRT_Cache::FindFailedInOrderOf(const KRT_File& file, bool evictable) const {
    const void* const order = OrderOf(file);
    for (KRT_CacheBlock* const block : mFailedBlocks) {
        if (OrderOf(block->mFile) == order &&
            (!evictable || (!block->IsLocked() && !MustWaitForFlush(*block))))
            return block;
    }
    return nullptr;
}

// A scan that has taken a large share of the cache goes on in its own blocks. It so leaves the other files
// theirs, and works in memory that the processor still has at hand.
void KRT_Cache::EvictBehindScan(KRT_File& file, uint64_t offset) {
    if (offset - file.mScanStart < std::max(GetLargeShare(), kScanWindow))
        return;
    if (KRT_CacheBlock* passed = file.mBlocks.Find(offset - kScanWindow);
        passed && !passed->IsLocked() && !MustWaitForFlush(*passed))
        Evict(*passed);
}

// The start of a file that names others says how much of them counts. Written back alone, it could name what
// the others have not yet stored, so it stays until `FlushAll` writes them first; and the rest stays with it,
// as what it counts must match it on the disk.
bool KRT_Cache::MustWaitForFlush(const KRT_CacheBlock& block) {
    return block.IsDirty() && block.mFile.NamesOthers();
}

void KRT_Cache::Evict(KRT_CacheBlock& block) {
    if (block.IsDirty()) {
        // What goes before may need blocks of its own: the victim stays meanwhile, unless its file lets it
        // go, which leaves nothing to evict.
        Pin pin(block);
        WriteBackFirstFiles(block.mFile);
        WriteBackFilesOrderedBefore(block.mFile);
        if (pin.IsReleased())
            return;
    }
    block.mFile.WriteBackBlock(block);
    Free(block);
}

// A file that says what of the others no longer counts goes before any change of theirs, an evicted one too.
// Their order binds the files of one group only.
void KRT_Cache::WriteBackFirstFiles(const KRT_File& evicting) {
    for (KRT_File* const file : FilesThatGoFirst(nullptr)) {
        if (file != &evicting && file->HasChanges() && OrderOf(*file) == OrderOf(evicting))
            WriteBackInTurn(*file);
    }
}

// A hit only flags its block, and the block goes to the back of the queue when its turn comes. That is close
// to evicting the least recently used one, and spares every hit the relinking.
// A changed block of a group whose write-back failed waits: written now, it would follow the failure.
KRT_CacheBlock* KRT_Cache::FindVictim() {
    for (size_t turns = 2 * mBlocks.size(); turns > 0; --turns) {
        KRT_CacheBlock& oldest = mBlocks.front();
        if (!oldest.mFile.mBlocks.TakeUse(oldest) && !oldest.IsLocked() && !MustWaitForFlush(oldest) &&
            (mFailedBlocks.empty() || !oldest.IsDirty() || !HasFailedInOrderOf(oldest.mFile)))
            return &oldest;
        mBlocks.splice(mBlocks.end(), mBlocks, mBlocks.begin());
    }
    return nullptr;
}

// The oldest block is likely the next victim. It has lain untouched for so long that all that evicting it
// reads is far from the processor, and in a large cache each of those lines would be a wait of its own. A
// load gives time to bring them near: the block is asked for before it, what the block leads to after it.
void KRT_Cache::PrefetchVictim() const {
    if (mBlocks.empty())
        return;
    const KRT_CacheBlock& oldest = mBlocks.front();
    __builtin_prefetch(&oldest);
    __builtin_prefetch(&oldest.mPlaceByAge);
}

void KRT_Cache::PrefetchWhatVictimHolds() const {
    if (mBlocks.empty())
        return;
    const KRT_CacheBlock& oldest = mBlocks.front();
    oldest.mFile.mBlocks.PrefetchEntries(oldest);
    // Freeing the data writes their first line, which mostly also holds the allocator's header.
    __builtin_prefetch(oldest.GetData(), 1);
    // Unlinking the block rewrites the next one, which is also the next to be asked if this one was used.
    if (const auto next = std::next(mBlocks.begin()); next != mBlocks.end()) {
        __builtin_prefetch(&*next, 1);
        __builtin_prefetch(&next->mPlaceByAge);
    }
}

void KRT_Cache::Free(KRT_CacheBlock& block) {
    while (KRT_BlockLocker* locker = block.mLockers) {
        block.Unlock(*locker);
        locker->BlockNotify(block);
    }
    block.mFile.MarkClean(block);
    block.mFile.mBlocks.Erase(block);
    mUsed -= block.mCapacity + kBlockOverhead;
    mBlocks.erase(block.mPlaceByAge);
}

void KRT_InitCaches(uint32_t requestedSize) {
    if (mainCache)
        return;
    const uint32_t ceiling = platform::PhysicalMemory() / 8;
    const uint32_t size = requestedSize == 0 ? ceiling : std::max(requestedSize, kSmallestMainCache);
    volumeCache = std::make_unique<KRT_Cache>(kVolumeCacheSize, kCacheUnit);
    mainCache = std::make_unique<KRT_Cache>(std::min(size, ceiling));
}

void KRT_FreeCaches() {
    mainCache.reset();
    volumeCache.reset();
}

KRT_Cache* GetMainCache() {
    return mainCache.get();
}

KRT_Cache* GetVolumeCache() {
    return volumeCache.get();
}

}  // namespace quenlo
