/*
 * Keeps a sorted array of equal-width entries, each a key followed by its record number, behind a
 * count. A search yields a slot, and inserting or removing shifts the entries behind that slot so
 * that the array stays dense and ascending. `TryAppend` skips the search when the entry sorts
 * after the last key. Splitting and merging are left to the base class's array routines, which
 * need only the header size and entry width.
 */
#include "tables/index/unique_page.h"

#include <cstring>

#include "core/base/error.h"

namespace quenlo {
namespace {

constexpr uint32_t kHeaderSize = 4;

}  // namespace

KRT_UniquePage::KRT_UniquePage(KRT_PageFile& file, KRT_BucketTable& buckets, const KeyFormat& format)
    : KRT_LogicalPage(file, buckets, format), mWidth(format.GetWidth() + kRecordSize) {}

// `slot` may equal the count, which gives the address just behind the last entry. With 12-byte
// entries, slot 2 starts at byte 4 + 2 * 12 = 28.
uint8_t* KRT_UniquePage::EntryAt(uint32_t slot) const {
    return Data() + kHeaderSize + slot * mWidth;
}

RecordList KRT_UniquePage::GetRecords() const {
    return {EntryAt(0) + mFormat.GetWidth(), static_cast<ptrdiff_t>(mWidth), Count(), mOrder};
}

void KRT_UniquePage::ListKeys(std::vector<PageKey>& keys) const {
    keys.resize(Count());
    for (uint32_t slot = 0; slot < keys.size(); ++slot)
        keys[slot] = {EntryAt(slot), 1};
}

// Dividing keeps a garbage count from overflowing a product. `GetFreeBytes` relies on this bound,
// as its unsigned subtraction would wrap for a larger count.
bool KRT_UniquePage::IsSound() const {
    return Count() <= (mPageSize - kHeaderSize) / mWidth;
}

KRT_LogicalPage::Place KRT_UniquePage::SearchInPage(const IndexEntry& entry) const {
    // The number of keys below the entry is also the slot where it is or belongs.
    const uint32_t slot = mFormat.CountBelow(entry, EntryAt(0), mWidth, Count());
    const bool found = slot < Count() && mFormat.Compare(entry, EntryAt(slot)) == 0;
    return {.slot = slot, .count = found ? 1U : 0U};
}

uint32_t KRT_UniquePage::GetFreeBytes() const {
    return mPageSize - kHeaderSize - Count() * mWidth;
}

// The slot must already be free, with room in the page. The record goes right behind
// `entry.keySize` bytes, so that size must equal the format's width for `GetRecords` to find it.
void KRT_UniquePage::WriteEntry(uint32_t slot, const IndexEntry& entry) {
    mFormat.StoreKey(EntryAt(slot), entry);
    Write<RecID>(EntryAt(slot) + entry.keySize, entry.record);
    Write<uint32_t>(Data(), Count() + 1);
}

void KRT_UniquePage::InsertEntry(const IndexEntry& entry, const Place& place) {
    if (place.count != 0)
        throw xKRT_FieldIsUnique();
    // Must run before `WriteEntry` raises the count. With five entries and slot 2, three move up
    // by one; at the end none do.
    std::memmove(EntryAt(place.slot + 1), EntryAt(place.slot), (Count() - place.slot) * mWidth);
    WriteEntry(place.slot, entry);
    PageChanged();
}

bool KRT_UniquePage::TryAppend(const IndexEntry& entry) {
    if (GetFreeBytes() < mWidth || !SortsAfterPage(entry))
        return false;
    WriteEntry(Count(), entry);
    return true;
}

void KRT_UniquePage::RemoveEntry(const IndexEntry& entry) {
    const Place place = SearchInPage(entry);
    if (place.count == 0)
        throw xKRT_SXCorrupted();
    // The count after removal also gives the entries to move: of five, removing slot 1 leaves four
    // and moves 4 - 1 = 3 down.
    const uint32_t left = Count() - 1;
    std::memmove(EntryAt(place.slot), EntryAt(place.slot + 1), (left - place.slot) * mWidth);
    Write<uint32_t>(Data(), left);
    PageChanged();
}

// Needs at least one entry, since `Count() - 1` wraps at zero. An equal key gives false, so
// `TryAppend` never adds a duplicate.
bool KRT_UniquePage::SortsAfterPage(const IndexEntry& entry) const {
    return mFormat.Compare(entry, EntryAt(Count() - 1)) > 0;
}

void KRT_UniquePage::SplitInto(uint8_t* full) {
    SplitArray(full, kHeaderSize, mWidth);
}

void KRT_UniquePage::MergeFrom(const uint8_t* next) {
    MergeArray(next, kHeaderSize, mWidth);
}

}  // namespace quenlo
