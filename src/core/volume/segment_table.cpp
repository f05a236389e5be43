/*
 * Holds the FAT as an array, segment n at index n - 1, beside a queue of the free segments, lowest
 * first. `Set` marks the unit of the entry that it changes, so that `StoreChanges` writes only
 * marked units and then forgets them. `Take` and `Release` keep the queue in step with the
 * entries.
 */
#include "core/volume/segment_table.h"

#include "core/io/file.h"
#include "core/volume/volume_format.h"

namespace quenlo {
namespace {

constexpr uint32_t kEntriesPerUnit = kCacheUnit / sizeof(uint32_t);

}  // namespace

SegmentTable::SegmentTable(Bytes stored, ByteOrder order, uint32_t highestSegment)
    : mOrder(order), mHighestSegment(highestSegment), mEntries(stored.size() / sizeof(uint32_t)) {
    for (uint32_t i = 0; i < mEntries.size(); ++i) {
        mEntries[i] = Load<uint32_t>(&stored[i * sizeof(uint32_t)], order);
        if (mEntries[i] == kFree && i < highestSegment)
            mFree.push(i + 1);
    }
}

void SegmentTable::Set(uint32_t segment, uint32_t entry) {
    mChangedUnits.insert((segment - 1) / kEntriesPerUnit);
    mEntries[segment - 1] = entry;
}

uint32_t SegmentTable::Take() {
    const uint32_t segment = mFree.top();
    Set(segment, kEndOfChain);
    mFree.pop();
    return segment;
}

void SegmentTable::Release(uint32_t segment) {
    Set(segment, kFree);
    // A higher segment is marked free but not queued, so `Take` cannot return it. Releasing a
    // queued segment again would give it out twice.
    if (segment <= mHighestSegment)
        mFree.push(segment);
}

void SegmentTable::Grow(uint32_t count, uint32_t firstEntry) {
    const uint32_t first = GetCapacity() + 1;
    mEntries.resize(mEntries.size() + count);
    Set(first, firstEntry);
    // With 128 entries and a `count` of 128, segment 129 has `firstEntry` and 130 to 256 become
    // free.
    for (uint32_t segment = first + 1; segment <= GetCapacity(); ++segment)
        Release(segment);
}

uint32_t SegmentTable::FindFAT(uint32_t entry) const {
    const auto found = std::find(mEntries.begin(), mEntries.end(), entry);
    return found == mEntries.end() ? 0 : static_cast<uint32_t>(found - mEntries.begin()) + 1;
}

void SegmentTable::StoreChanges(KRT_File& volume) {
    for (const uint32_t unit : mChangedUnits) {
        // Units are copied whole, so the entries must fill the last one.
        uint8_t image[kCacheUnit];
        for (uint32_t i = 0; i < kEntriesPerUnit; ++i)
            Store(image + i * sizeof(uint32_t), mEntries[unit * kEntriesPerUnit + i], mOrder);
        volume.WriteTo(KRT_DataFileHeader::kAreaSize + uint64_t{unit} * kCacheUnit, image, kCacheUnit);
    }
    mChangedUnits.clear();
}

}  // namespace quenlo
