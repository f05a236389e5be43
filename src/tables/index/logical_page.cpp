/*
 * Searches and edits the pages of an index, one bound page at a time, within the range of pages
 * that belongs to a key's bucket. Fences in memory hold the digest of each page's first entry, so
 * a search reads a page only when its fence is unread or cannot decide. A change that can affect
 * the first entry must therefore renew the fence, and adding or freeing a page shifts the fences
 * and the buckets' roots along with the file.
 */
#include "tables/index/logical_page.h"

#include <algorithm>
#include <cstring>

#include "core/base/error.h"
#include "core/pages/page_file.h"

namespace quenlo {
namespace {

// Zero is kept for a page not looked at yet, so a digest of 0 is raised to 1 and shares its fence
// with a digest of 1.
constexpr uint64_t kUnread = 0;
constexpr uint64_t kLowestFence = 1;

}  // namespace

KRT_LogicalPage::KRT_LogicalPage(KRT_PageFile& file, KRT_BucketTable& buckets, const KeyFormat& format)
    : mFile(file),
      mBuckets(buckets),
      mFormat(format),
      mOrder(file.GetByteOrder()),
      mPageSize(file.GetPageSize()),
      mPhysical(file),
      mCopy(std::make_unique<uint8_t[]>(mPageSize)),
      mFences(file.GetLogicalPageCount(), kUnread),
      mFineFences(format.HasFineDigests() ? mFences.size() : 0) {}

// The current page

void KRT_LogicalPage::Bind(uint32_t page) {
    // No page counts as current until the new one has passed, so an exception leaves none. Page 0
    // wraps to the largest number and fails the range test.
    mPage = 0;
    if (page - 1 >= GetPageCount())
        throw xKRT_InvPage();
    mPhysical.BindLogical(page);
    mData = mPhysical.GetData();

    const bool unread = mFences[page - 1] == kUnread;
    if (unread && !IsSound())
        throw xKRT_SXCorrupted();
    mPage = page;
    if (unread)
        TakeFence();
}

void KRT_LogicalPage::Release() {
    mPage = 0;
    mData = nullptr;
    mPhysical.Release();
}

void KRT_LogicalPage::PageChanged() {
    mPhysical.MarkPageDirty();
    TakeFence();
}

uint8_t* KRT_LogicalPage::CopyPage() {
    std::memcpy(mCopy.get(), mData, mPageSize);
    return mCopy.get();
}

// Finding a page

void KRT_LogicalPage::TakeFence() {
    const RecordList records = GetRecords();
    EntryDigest digest{};
    // A page that starts a key also takes lower records of it, so its fence uses record 0. If key
    // 5 starts here with record 40, record 12 belongs on this page; if the page continues key 5,
    // record 12 belongs on an earlier one.
    if (records.Count() != 0)
        digest = mFormat.GetStoredDigest(GetFirstKey(), ContinuesKey(mPage) ? records[0] : 0);
    mFences[mPage - 1] = std::max(digest.coarse, kLowestFence);
    if (mFormat.HasFineDigests())
        mFineFences[mPage - 1] = digest.fine;
}

bool KRT_LogicalPage::BeginsAfter(const IndexEntry& entry) const {
    const RecordList records = GetRecords();
    if (records.Count() == 0)
        return false;
    const uint8_t* key = GetFirstKey();
    const int order = key != nullptr ? mFormat.Compare(entry, key) : 0;
    return order < 0 || (order == 0 && entry.record < records[0] && ContinuesKey(mPage));
}

void KRT_LogicalPage::LocatePage(const IndexEntry& entry) {
    const EntryDigest digest = mFormat.GetDigest(entry);
    const uint64_t sought = std::max(digest.coarse, kLowestFence);
    // The lowest fence stands for two digests, so no fine half refines it.
    const bool refines = mFormat.HasFineDigests() && sought != kLowestFence;
    const auto beginsInTime = [&](uint32_t page) {
        const uint64_t fence = mFences[page - 1];
        if (fence != sought && fence != kUnread) [[likely]]
            return fence < sought;
        if (fence == sought && refines && mFineFences[page - 1] != digest.fine)
            return mFineFences[page - 1] < digest.fine;
        // The digests are equal or the fence is unread, so only the page itself can tell. This
        // moves the current page.
        GoTo(page);
        return !BeginsAfter(entry);
    };
    // The first page takes whatever no later one does, so it is not asked.
    const uint32_t first = mScope.first;
    const uint32_t last = mScope.last;
    // An insertion follows the test for its key, and a series of keys often ascends.
    const bool isSamePage = mLocated >= first && mLocated <= last &&
                            (mLocated == first || beginsInTime(mLocated)) &&
                            (mLocated == last || !beginsInTime(mLocated + 1));
    // A large index has more fences than the processor's caches hold, so each step would wait for one.
    if (!isSamePage)
        mLocated = first + PartitionPoint(
                               last - first, [&](uint32_t i) { return beginsInTime(first + 1 + i); },
                               [&](uint32_t i) { __builtin_prefetch(&mFences[first + i]); });
    // The search may have left another page bound. With `first` 3 and pages 4 and 5 beginning in
    // time, the count is 2 and `mLocated` becomes 5.
    GoTo(mLocated);
}

bool KRT_LogicalPage::Locate(const IndexEntry& entry) {
    mScope = mBuckets.GetScope(entry.bucket);
    if (mScope.IsEmpty())
        return false;
    LocatePage(entry);
    return true;
}

// Lookups

bool KRT_LogicalPage::NextPageOfKey(const Place& place) {
    // Callers take all records of the next page, which relies on a continuing page holding that
    // one key.
    if (place.count == 0 || mPage == mScope.last || !ContinuesKey(mPage + 1))
        return false;
    GoTo(mPage + 1);
    return true;
}

uint32_t KRT_LogicalPage::CountKeyRecords(const Place& place) {
    uint32_t count = place.count;
    while (NextPageOfKey(place))
        count += GetRecords().Count();
    return count;
}

bool KRT_LogicalPage::FindKey(const void* key, uint32_t* count) {
    // Record 0 sorts before the rest of its key, so the search ends on the key's first page.
    const IndexEntry entry = mFormat.MakeEntry(key, 0);
    const Place place = Locate(entry) ? SearchInPage(entry) : Place{};
    if (count != nullptr)
        *count = place.count != 0 ? CountKeyRecords(place) : 0;
    return place.count != 0;
}

void KRT_LogicalPage::AppendRecordsOf(const void* key, KRT_ArraySet& records) {
    const IndexEntry entry = mFormat.MakeEntry(key, 0);
    if (!Locate(entry))
        return;
    const Place place = SearchInPage(entry);
    GetRecords().Slice(place.slot, place.count).AppendTo(records);
    while (NextPageOfKey(place))
        GetRecords().AppendTo(records);
}

KRT_IndexPos KRT_LogicalPage::GetPosition(const void* key, bool after) {
    // The highest record leads to the key's last page, the lowest to its first.
    const IndexEntry entry = mFormat.MakeEntry(key, after ? UINT32_MAX : 0);
    if (!Locate(entry))
        return {mScope.first, 0};
    const Place place = SearchInPage(entry);
    return {mPage, after ? place.slot + place.count : place.slot};
}

// Insertion

void KRT_LogicalPage::Insert(const IndexEntry& entry) {
    mScope = mBuckets.GetScope(entry.bucket);
    if (mScope.IsEmpty())
        NewPage(mScope.first);
    else
        LocateForInsert(entry);

    Place place = SearchInPage(entry);
    // One split may not make enough room when keys differ in length, and the width needed depends
    // on the place, so both are found again.
    while (GetFreeBytes() < GetEntryWidth(entry, place)) {
        Split(entry);
        place = SearchInPage(entry);
    }
    InsertEntry(entry, place);
}

void KRT_LogicalPage::Append(const IndexEntry& entry) {
    // The short way needs the bound page to be the last of the entry's own bucket; 0 means that
    // none is bound.
    if (mPage == mScope.last && mPage != 0 && entry.bucket == mScope.bucket && TryAppend(entry))
        mPhysical.MarkPageDirty();
    else
        Insert(entry);
}

void KRT_LogicalPage::NewPage(uint32_t page) {
    mPage = 0;
    mPhysical.InsertPage(page);
    // The lowest fence, not an unread one, keeps `Bind` from examining a page without contents;
    // `PageChanged` takes the true fence later.
    mFences.insert(mFences.begin() + (page - 1), kLowestFence);
    if (mFormat.HasFineDigests())
        mFineFences.insert(mFineFences.begin() + (page - 1), 0);
    mBuckets.ShiftRoots(mScope.bucket, true);
    mFile.MarkHeaderChanged();
    ++mScope.last;
    Bind(page);
}

void KRT_LogicalPage::Split(const IndexEntry& entry) {
    // Ascending keys leave full pages behind.
    if (mPage == mScope.last && SortsAfterPage(entry))
        NewPage(mPage + 1);
    else
        Halve(entry);
}

void KRT_LogicalPage::Halve(const IndexEntry& entry) {
    const uint32_t lower = mPage;
    // The full page is copied before the new one replaces it in `mData`. `SplitInto` fills the new
    // page and shortens the copy, which then goes back to the lower page.
    uint8_t* full = CopyPage();
    NewPage(lower + 1);
    SplitInto(full);
    PageChanged();
    const bool staysBelow = BeginsAfter(entry);

    GoTo(lower);
    std::memcpy(mData, full, mPageSize);
    PageChanged();
    GoTo(staysBelow ? lower : lower + 1);
}

void KRT_LogicalPage::SplitArray(uint8_t* full, uint32_t headerSize, uint32_t width) {
    // Of 5 entries 2 stay and 3 move; with a header of 4 and a width of 8, 24 bytes are copied
    // from offset 20.
    const uint32_t kept = Read<uint32_t>(full) / 2;
    const uint32_t moved = Read<uint32_t>(full) - kept;
    std::memcpy(mData + headerSize, full + headerSize + kept * width, moved * width);
    Write(mData, moved);
    Write(full, kept);
}

// Removal

void KRT_LogicalPage::Remove(const IndexEntry& entry) {
    if (!Locate(entry))
        NewPage(mScope.first);
    RemoveEntry(entry);
    MergeOrFree();
}

bool KRT_LogicalPage::IsUnderfull() const {
    // The first page of a bucket has no predecessor to join. With pages of 4096 bytes, underfull
    // begins at 3277 free.
    return mPage > mScope.first && 5 * GetFreeBytes() > 4 * mPageSize;
}

void KRT_LogicalPage::MergeOrFree() {
    const uint32_t page = mPage;
    if (GetRecords().Count() != 0) {
        if (!IsUnderfull())
            return;
        const uint8_t* underfull = CopyPage();
        GoTo(page - 1);
        // The predecessor needs two fifths free, 1639 of 4096 bytes, while the other page uses
        // less than one fifth. Otherwise both stay, and the predecessor remains bound.
        if (5 * GetFreeBytes() < 2 * mPageSize)
            return;
        MergeFrom(underfull);
        PageChanged();
    }
    FreePage(page);
}

void KRT_LogicalPage::MergeArray(const uint8_t* next, uint32_t headerSize, uint32_t width) {
    const uint32_t own = Read<uint32_t>(mData);
    const uint32_t added = Read<uint32_t>(next);
    std::memcpy(mData + headerSize + own * width, next + headerSize, added * width);
    Write(mData, own + added);
}

// The binding is let go before the page is freed. The number then belongs to the page behind it,
// if there is one, and `Bind` takes that page's fence anew on the next visit.
void KRT_LogicalPage::FreePage(uint32_t page) {
    Release();
    mFile.FreePage(page);
    mFences.erase(mFences.begin() + (page - 1));
    if (mFormat.HasFineDigests())
        mFineFences.erase(mFineFences.begin() + (page - 1));
    // The page that moves up may have become the first of its key.
    if (page <= GetPageCount())
        mFences[page - 1] = kUnread;
    mBuckets.ShiftRoots(mScope.bucket, false);
    mFile.MarkHeaderChanged();
    --mScope.last;
}

}  // namespace quenlo
