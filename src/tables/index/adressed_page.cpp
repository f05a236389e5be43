/*
 * Keeps the records of one bucket as ascending arrays over its pages, and their total on the first
 * of them. Inserting and removing find the slot with LowerBound, shift the array, mark the page as
 * changed and then adjust the total. Reading or writing the total moves to mScope.first, after
 * which Data() is that page's: AdjustBucketTotal goes back, CountKeyRecords does not.
 */
#include "tables/index/adressed_page.h"

#include <cstring>

#include "core/base/error.h"

namespace quenlo {
namespace {

constexpr uint32_t kTotalOffset = 4;
constexpr uint32_t kHeaderSize = 8;

}  // namespace

uint8_t* KRT_AdressedPage::RecordAt(uint32_t slot) const {
    return Data() + kHeaderSize + slot * kRecordSize;
}

RecordList KRT_AdressedPage::GetRecords() const {
    return {RecordAt(0), kRecordSize, Count(), mOrder};
}

// The null key stands for the bucket itself, and an empty page lists nothing.
void KRT_AdressedPage::ListKeys(std::vector<PageKey>& keys) const {
    keys.assign(Count() != 0 ? 1 : 0, {nullptr, Count()});
}

// Divides the space rather than multiplying the count, so that a huge stored count can't overflow
// and pass. A page of 4096 bytes would allow (4096 - 8) / 4 = 1022 records.
bool KRT_AdressedPage::IsSound() const {
    return Count() <= (mPageSize - kHeaderSize) / kRecordSize;
}

uint32_t KRT_AdressedPage::GetFreeBytes() const {
    return mPageSize - kHeaderSize - Count() * kRecordSize;
}

uint32_t KRT_AdressedPage::CountKeyRecords(const Place& /*place*/) {
    return ReadBucketTotal();
}

uint32_t KRT_AdressedPage::ReadBucketTotal() {
    GoTo(mScope.first);
    return Read<uint32_t>(Data() + kTotalOffset);
}

void KRT_AdressedPage::WriteBucketTotal(uint32_t total) {
    GoTo(mScope.first);
    Write<uint32_t>(Data() + kTotalOffset, total);
    PageChanged();
}

void KRT_AdressedPage::AdjustBucketTotal(int32_t change) {
    const uint32_t page = GetPage();
    // A change of -1 relies on unsigned wrapping: 5 + 4294967295 gives 4.
    WriteBucketTotal(ReadBucketTotal() + static_cast<uint32_t>(change));
    GoTo(page);
}

void KRT_AdressedPage::InsertEntry(const IndexEntry& entry, const Place& /*place*/) {
    const RecordList records = GetRecords();
    const uint32_t slot = records.LowerBound(entry.record);
    if (records.Holds(slot, entry.record))
        return;
    std::memmove(RecordAt(slot + 1), RecordAt(slot), (records.Count() - slot) * kRecordSize);
    Write<RecID>(RecordAt(slot), entry.record);
    Write<uint32_t>(Data(), records.Count() + 1);
    // Has to come before the total is adjusted, which makes another page the current one for a
    // while.
    PageChanged();
    AdjustBucketTotal(+1);
}

void KRT_AdressedPage::RemoveEntry(const IndexEntry& entry) {
    const RecordList records = GetRecords();
    const uint32_t slot = records.LowerBound(entry.record);
    if (!records.Holds(slot, entry.record))
        throw xKRT_SXCorrupted();
    const uint32_t left = records.Count() - 1;
    std::memmove(RecordAt(slot), RecordAt(slot + 1), (left - slot) * kRecordSize);
    Write<uint32_t>(Data(), left);
    PageChanged();
    AdjustBucketTotal(-1);
}

// The page must hold a record, since Count() - 1 would wrap at 0.
bool KRT_AdressedPage::SortsAfterPage(const IndexEntry& entry) const {
    return entry.record > GetRecords()[Count() - 1];
}

void KRT_AdressedPage::SplitInto(uint8_t* full) {
    SplitArray(full, kHeaderSize, kRecordSize);
}

void KRT_AdressedPage::MergeFrom(const uint8_t* next) {
    MergeArray(next, kHeaderSize, kRecordSize);
}

void KRT_AdressedPage::FreePage(uint32_t page) {
    // The total would vanish with the first page, so it is read beforehand and written to the page
    // that is first afterwards. A bucket's sole page has nobody to hand it to.
    const bool handsOnTotal = page == mScope.first && page < mScope.last;
    const uint32_t total = handsOnTotal ? ReadBucketTotal() : 0;
    KRT_LogicalPage::FreePage(page);
    if (handsOnTotal)
        WriteBucketTotal(total);
}

}  // namespace quenlo
