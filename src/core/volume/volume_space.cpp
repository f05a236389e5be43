#include "core/volume/volume_space.h"

#include <optional>
#include <utility>

#include "core/base/scope_guard.h"
#include "core/io/cache_block.h"
#include "core/volume/data_file.h"

namespace quenlo {
namespace {

constexpr uint32_t kTable = KRT_FilesTableEmb::kOwnRecord;
constexpr uint16_t kLastVersionWithShortRecords = 393;
constexpr uint16_t kConvertedFilesTableForm = 64;
constexpr uint32_t kLargestClearedRun = 16;  // Segments written as one.

void RequireSound(bool condition) {
    if (!condition)
        throw xKRT_DataFileError();
}

// A growth of the FAT counts from the moment the header says so, and ends when the new FAT segment gets its
// own number as its entry. In between, the volume ends with the segment that made way.
bool IsGrowthUnfinished(const KRT_DataFile& volume, Bytes fat) {
    const KRT_DataFileHeader& header = volume.GetHeader();
    const uint32_t last = header.fatSegmentCount;
    const uint64_t segments = uint64_t{last - 1} * (header.segmentSize / sizeof(uint32_t)) + 1;
    const auto entry = Load<uint32_t>(&fat[(last - 1) * sizeof(uint32_t)], header.GetByteOrder());
    return header.openFlag != 0 && entry != last && entry != SegmentTable::kFree &&
           volume.GetLength() == KRT_DataFileHeader::kAreaSize + segments * header.segmentSize;
}

// Without the segment of an unfinished growth, which may still hold its old content.
std::vector<uint8_t> ReadFat(KRT_DataFile& volume) {
    const KRT_DataFileHeader& header = volume.GetHeader();
    const uint32_t size = header.fatSegmentCount * header.segmentSize;
    std::vector<uint8_t> stored(size);
    RequireSound(volume.ReadAt(stored.data(), KRT_DataFileHeader::kAreaSize, size) == size);
    if (IsGrowthUnfinished(volume, stored))
        stored.resize(size - header.segmentSize);
    return stored;
}

}  // namespace

// Loading

VolumeSpace::VolumeSpace(KRT_DataFile& volume)
    : mVolume(volume),
      mHeader(volume.mHeader),
      mSegmentSize(mHeader.segmentSize),
      mHighestSegment(UINT32_MAX / mSegmentSize),
      mFat(ReadFat(volume), volume.GetByteOrder(), mHighestSegment),
      mChains(1),
      mPlaces(size_t{mHeader.fatSegmentCount} * EntriesPerSegment() + 1) {
    const uint32_t finished = mFat.GetCapacity() / EntriesPerSegment();
    for (uint32_t segment = 1; segment <= finished; ++segment)
        RequireSound(mFat.Get(segment) == segment);
    if (finished == mHeader.fatSegmentCount)
        LoadFilesTable();
    else
        ResumeFatGrowth();

    // First segments first, so that a chain that strays into another's start does not take it away.
    mChains.resize(mFiles.GetSize());
    for (const uint32_t count : {uint32_t{1}, UINT32_MAX}) {
        for (uint32_t file = 1; file < mFiles.GetSize(); ++file)
            FollowChain(file, mFiles.ReadRecord(file), count);
    }
}

// Does again, in memory, what `GrowFAT` did after its copy; whatever of it reached the disk does not matter.
void VolumeSpace::ResumeFatGrowth() {
    const uint32_t from = mHeader.fatSegmentCount;
    const uint32_t to = mFat.GetCapacity() + 1;
    mFat.Grow(EntriesPerSegment(), mFat.Get(from));
    mLateEntries.push_back({from, from});
    for (uint32_t segment = from + 1; segment < to; ++segment) {
        if (mFat.Get(segment) == from)
            mFat.Set(segment, to);
    }
    LoadFilesTable();
    for (uint32_t file = 1; file < mFiles.GetSize(); ++file) {
        if (mFiles.ReadRecord(file).firstSegment == from)
            mFiles.EditRecord(file).firstSegment = to;
    }
}

bool VolumeSpace::HasOldFilesTable() const {
    return mHeader.formatVersion <= kLastVersionWithShortRecords &&
           mHeader.filesTableForm != kConvertedFilesTableForm;
}

uint32_t VolumeSpace::GetRecordSize() const {
    return HasOldFilesTable() ? KRT_FilesTableRecord::kOldSize : KRT_FilesTableRecord::kSize;
}

void VolumeSpace::LoadFilesTable() {
    const uint32_t recordSize = GetRecordSize();
    std::vector<uint8_t> stored(recordSize);
    mVolume.ReadStored(SegmentOffset(mHeader.filesTableSegment), stored);
    KRT_FilesTableRecord own = KRT_FilesTableRecord::Decode(stored, mHeader.GetByteOrder());
    own.firstSegment = mHeader.filesTableSegment;
    FollowChain(kTable, own, UINT32_MAX);
    RequireSound(own.GetID() == MakeFileID(0, MakeKindWord(FileKind::kFilesTable)) &&
                 own.length >= recordSize && own.length <= GetRoom(kTable));

    stored.resize(static_cast<size_t>(own.length));
    ReadEmbedded(kTable, 0, stored);
    mFiles.AddLoaded(own);
    for (size_t offset = recordSize; offset + recordSize <= stored.size(); offset += recordSize)
        mFiles.AddLoaded(KRT_FilesTableRecord::Decode({&stored[offset], recordSize}, mHeader.GetByteOrder()));
}

void VolumeSpace::FollowChain(uint32_t file, const KRT_FilesTableRecord& record, uint32_t count) {
    std::vector<uint32_t>& chain = mChains[file];
    const uint32_t last = GetSegmentCount();
    while (chain.size() < std::min(count, record.segmentCount)) {
        const uint32_t segment = chain.empty() ? record.firstSegment : mFat.Get(chain.back());
        if (segment <= mHeader.fatSegmentCount || segment > last || mPlaces[segment].file != kNoFile ||
            mFat.Get(segment) == SegmentTable::kFree)
            return;
        mPlaces[segment] = {file, static_cast<uint32_t>(chain.size())};
        chain.push_back(segment);
    }
}

// Geometry

uint64_t VolumeSpace::SegmentOffset(uint32_t segment) const {
    return KRT_DataFileHeader::kAreaSize + uint64_t{segment - 1} * mSegmentSize;
}

uint32_t VolumeSpace::GetSegmentCount() const {
    const uint64_t count = (mVolume.GetLength() - KRT_DataFileHeader::kAreaSize) / mSegmentSize;
    return static_cast<uint32_t>(std::min<uint64_t>({count, mFat.GetCapacity(), mHighestSegment}));
}

uint64_t VolumeSpace::SegmentsFor(uint64_t length) const {
    return length == 0 ? 1 : (length - 1) / mSegmentSize + 1;
}

uint64_t VolumeSpace::GetLength(uint32_t file) const {
    const uint64_t length = mFiles.ReadRecord(file).length;
    RequireSound(length <= mVolume.GetLength());
    return length;
}

void VolumeSpace::RequireWritable() const {
    if (mVolume.IsReadOnly())
        ThrowSystemError(platform::kAccessDenied);
}

// Embedded files

void VolumeSpace::CreateEmbedded(uint32_t owner, uint32_t kindWord) {
    RequireWritable();
    Reserve(1 + CountMissing(kTable, uint64_t{mFiles.FindFreeRecord() + 1} * GetRecordSize()));
    mChains.resize(mFiles.GetSize() + 1);
    const uint32_t file = mFiles.Add(owner, kindWord);
    ScopeGuard undo([&] { Unlist(file); });
    FitChain(file, 0);
    FitFilesTable();
    // A record that stays in memory after a failed store would reach the disk with a later one, and name a
    // file that its creator believes it does not have.
    StoreChanges();
    undo.Dismiss();
}

void VolumeSpace::DeleteEmbedded(uint32_t file) {
    RequireWritable();
    if (file == kTable)
        return;
    Unlist(file);
    TrimFreeTail();
}

void VolumeSpace::RenameEmbedded(uint32_t file, uint32_t owner, uint32_t kindWord) {
    RequireWritable();
    const KRT_FilesTableRecord old = mFiles.ReadRecord(file);
    mFiles.Rename(file, owner, kindWord);
    ScopeGuard undo([&] { mFiles.Rename(file, old.owner, old.kindWord); });
    StoreChanges();
    undo.Dismiss();
}

// The copy's record goes first, and then one write of the file's record exchanges the content.
void VolumeSpace::ReplaceEmbedded(uint32_t file, uint32_t copy) {
    const uint64_t length = mFiles.ReadRecord(copy).length;
    const std::vector<uint32_t> content = std::exchange(mChains[copy], {});
    Unlist(copy);
    {
        const ScopeGuard adopt([&] {
            CutChain(file, 0);
            for (const uint32_t segment : content)
                Link(file, segment);
            DescribeChain(file);
            mFiles.EditRecord(file).length = length;
        });
        StoreChanges();
    }
    TrimFreeTail();
}

void VolumeSpace::Unlist(uint32_t file) {
    CutChain(file, 0);
    mFiles.Remove(file);
    FitFilesTable();
}

void VolumeSpace::SetEmbeddedLength(uint32_t file, uint64_t length) {
    RequireWritable();
    const uint64_t oldLength = GetLength(file);
    const uint64_t oldRoom = GetRoom(file);
    const uint64_t zeroBelow = Reserve(CountMissing(file, length));
    if (const uint64_t tailEnd = std::min(length, oldRoom); tailEnd > oldLength)
        WriteInPlace(file, oldLength, std::vector<uint8_t>(static_cast<size_t>(tailEnd - oldLength)));
    FitChain(file, length, zeroBelow);
    mFiles.EditRecord(file).length = length;
    if (GetRoom(file) != oldRoom)
        TrimFreeTail();
}

template <class Transfer>
void VolumeSpace::ForEachExtent(uint32_t file, uint64_t offset, size_t length, Transfer&& transfer) const {
    const std::vector<uint32_t>& chain = mChains[file];
    const uint64_t room = GetRoom(file);
    RequireSound(offset <= room && length <= room - offset);
    for (size_t done = 0; done < length;) {
        auto position = static_cast<size_t>((offset + done) / mSegmentSize);
        const auto within = static_cast<uint32_t>((offset + done) % mSegmentSize);
        const uint64_t start = SegmentOffset(chain[position]) + within;
        size_t count = mSegmentSize - within;
        for (; count < length - done && chain[position + 1] == chain[position] + 1; ++position)
            count += mSegmentSize;
        count = std::min(count, length - done);
        transfer(start, done, count);
        done += count;
    }
}

void VolumeSpace::ReadEmbedded(uint32_t file, uint64_t offset, MutableBytes buffer) {
    ForEachExtent(file, offset, buffer.size(), [&](uint64_t start, size_t done, size_t count) {
        mVolume.ReadStored(start, buffer.subspan(done, count));
    });
}

// A file's start says how much of the rest counts, so the extent that holds it goes last: a crash between
// the writes leaves the old start over whatever of the rest it reached.
void VolumeSpace::WriteInPlace(uint32_t file, uint64_t offset, Bytes bytes) {
    std::optional<std::pair<uint64_t, Bytes>> start;
    ForEachExtent(file, offset, bytes.size(), [&](uint64_t at, size_t done, size_t count) {
        if (offset == 0 && done == 0 && count < bytes.size())
            start.emplace(at, bytes.first(count));
        else
            mVolume.WriteStored(at, bytes.subspan(done, count));
    });
    if (start)
        mVolume.WriteStored(start->first, start->second);
}

void VolumeSpace::WriteEmbedded(uint32_t file, uint64_t offset, Bytes bytes) {
    RequireWritable();
    const uint64_t oldLength = GetLength(file);
    const uint64_t end = offset + bytes.size();
    if (end <= oldLength)
        return WriteInPlace(file, offset, bytes);

    // The bytes that the file holds already may name those past its end (a page its new neighbour), so they
    // change only once the new ones are filled and counted.
    const auto held = static_cast<size_t>(offset < oldLength ? oldLength - offset : 0);
    FitChain(file, end, Reserve(CountMissing(file, end)), true);
    ScopeGuard undo([&] { FitChain(file, oldLength); });
    WriteInPlace(file, offset + held, bytes.subspan(held));
    undo.Dismiss();
    mFiles.EditRecord(file).length = end;
    {
        // Until the length is stored the file keeps its old one, so that a write-back that tries again
        // takes the same steps, rather than writing in place what the disk does not count yet.
        ScopeGuard unstored([&] { mFiles.EditRecord(file).length = oldLength; });
        StoreChanges();
        unstored.Dismiss();
    }
    WriteInPlace(file, offset, bytes.first(held));
}

// Chains

uint64_t VolumeSpace::CountMissing(uint32_t file, uint64_t length) const {
    if (SegmentsFor(length) <= mChains[file].size())
        return 0;
    // New segments must not take the place of lost ones.
    RequireSound(mFiles.ReadRecord(file).length <= GetRoom(file));
    return SegmentsFor(length) - mChains[file].size();
}

uint64_t VolumeSpace::Reserve(uint64_t count) {
    if (count != 0 && !mLateEntries.empty())
        StoreChanges();
    const uint64_t oldEnd = mVolume.GetLength();
    if (count > mFat.GetFreeCount()) {
        // Each further FAT segment costs one of the segments that it brings.
        const uint64_t missing = count - mFat.GetFreeCount();
        const uint64_t gain = EntriesPerSegment() - 1;
        RequireSound(mFat.GetCapacity() + missing + (missing + gain - 1) / gain <= mHighestSegment);
    }
    while (count > mFat.GetFreeCount())
        GrowFAT();
    return oldEnd;
}

void VolumeSpace::FitChain(uint32_t file, uint64_t length, uint64_t zeroBelow, bool lastOnly) {
    const auto count = static_cast<size_t>(SegmentsFor(length));
    if (count > mChains[file].size())
        AppendSegments(file, count - mChains[file].size(), zeroBelow, lastOnly);
    else
        CutChain(file, count);
    DescribeChain(file);
}

void VolumeSpace::FitFilesTable() {
    const uint64_t length = uint64_t{mFiles.GetSize()} * GetRecordSize();
    FitChain(kTable, length);
    mFiles.EditRecord(kTable).length = length;
    mHeader.fileCount = mFiles.GetFileCount();
}

void VolumeSpace::AppendSegments(uint32_t file, size_t count, uint64_t zeroBelow, bool lastOnly) {
    const std::vector<uint32_t>& chain = mChains[file];
    ScopeGuard undo([&, oldCount = chain.size()] { CutChain(file, oldCount); });
    zeroBelow = std::min(zeroBelow, mVolume.GetLength());
    std::vector<uint8_t> zeros;
    for (; count > 0; --count) {
        Link(file, mFat.Take());
        const uint64_t offset = SegmentOffset(chain.back());
        if (offset < zeroBelow && (!lastOnly || count == 1)) {
            zeros.resize(mSegmentSize);
            mVolume.WriteStored(offset, zeros);
        }
    }
    Extend(chain.back());
    undo.Dismiss();
}

void VolumeSpace::Link(uint32_t file, uint32_t segment) {
    std::vector<uint32_t>& chain = mChains[file];
    if (!chain.empty())
        mFat.Set(chain.back(), segment);
    mPlaces[segment] = {file, static_cast<uint32_t>(chain.size())};
    chain.push_back(segment);
}

void VolumeSpace::CutChain(uint32_t file, size_t count) {
    std::vector<uint32_t>& chain = mChains[file];
    if (count >= chain.size())
        return;
    for (; chain.size() > count; chain.pop_back()) {
        mLateEntries.push_back({chain.back(), SegmentTable::kFree});
        mPlaces[chain.back()] = {};
    }
    if (!chain.empty())
        mLateEntries.push_back({chain.back(), SegmentTable::kEndOfChain});
}

void VolumeSpace::DescribeChain(uint32_t file) {
    KRT_FilesTableRecord& record = mFiles.EditRecord(file);
    record.firstSegment = mChains[file].front();
    record.segmentCount = static_cast<uint32_t>(mChains[file].size());
}

// Segments

void VolumeSpace::Extend(uint32_t segmentCount) {
    if (const uint64_t end = SegmentOffset(segmentCount + 1); end > mVolume.GetLength())
        mVolume.SetLength(end);
}

// The FAT takes over the segment behind it, which moves to the first one that it gains. Until everything else
// is stored, the old entry of that segment stays, for `ResumeFatGrowth` to find.
void VolumeSpace::GrowFAT() {
    const uint32_t from = mHeader.fatSegmentCount + 1;
    const uint32_t to = mFat.GetCapacity() + 1;
    const bool vacant = mFat.Get(from) == SegmentTable::kFree;
    Extend(to);
    if (vacant) {
        mFat.Take();
        ScopeGuard undo([&] { mFat.Release(from); });
        StoreChanges();
        undo.Dismiss();
    } else {
        StoreChanges();
        CopySegment(from, to);
    }

    mPlaces.resize(mPlaces.size() + EntriesPerSegment());
    mFat.Grow(EntriesPerSegment(), mFat.Get(from));
    if (vacant)
        mLateEntries.push_back({to, SegmentTable::kFree});
    else
        RelocateSegment(from, to);
    mLateEntries.push_back({from, from});
    ++mHeader.fatSegmentCount;
    StoreChanges();
}

void VolumeSpace::CopySegment(uint32_t from, uint32_t to) {
    std::vector<uint8_t> content(mSegmentSize);
    mVolume.ReadStored(SegmentOffset(from), content);
    mVolume.WriteStored(SegmentOffset(to), content);
}

// Turns every reference to `from` into one to `to`.
void VolumeSpace::RelocateSegment(uint32_t from, uint32_t to) {
    const Place place = std::exchange(mPlaces[from], Place{});
    mPlaces[to] = place;
    mFat.Set(to, mFat.Get(from));
    if (place.file == kNoFile) {
        // Cut off by damage: kept linked for whoever tries to rescue it.
        if (const uint32_t previous = mFat.FindFAT(from))
            mFat.Set(previous, to);
        return;
    }
    std::vector<uint32_t>& chain = mChains[place.file];
    chain[place.position] = to;
    if (place.position > 0) {
        mFat.Set(chain[place.position - 1], to);
        return;
    }
    mFiles.EditRecord(place.file).firstSegment = to;
    if (place.file == kTable)
        mHeader.filesTableSegment = to;
}

// The volume as a whole

void VolumeSpace::ConvertFilesTable() {
    if (!HasOldFilesTable())
        return;
    // The second time brings the table back to the segments that the first has freed.
    RewriteFilesTable();
    RewriteFilesTable();
    TrimFreeTail();
}

// Writes the table in the present form to new segments, and lets one write of the header make them count.
void VolumeSpace::RewriteFilesTable() {
    Reserve(SegmentsFor(uint64_t{mFiles.GetSize()} * KRT_FilesTableRecord::kSize));
    CutChain(kTable, 0);
    mHeader.filesTableForm = kConvertedFilesTableForm;
    FitFilesTable();
    for (uint32_t file = 0; file < mFiles.GetSize(); ++file)
        mFiles.EditRecord(file);
    StoreRecords();
    StoreFat();
    mHeader.filesTableSegment = mChains[kTable].front();
    StoreChanges();
}

void VolumeSpace::DeleteTemporaryFiles() {
    for (uint32_t file = 1; file < mFiles.GetSize(); ++file) {
        if (mFiles.ReadRecord(file).IsTemporary())
            Unlist(file);
    }
    TrimFreeTail();
}

void VolumeSpace::SettleAfterCrash() {
    FitFilesTable();
    StoreChanges();
    for (uint32_t file = 0; file < mFiles.GetSize(); ++file) {
        const std::vector<uint32_t>& chain = mChains[file];
        const bool isWhole = chain.size() == SegmentsFor(mFiles.ReadRecord(file).length);
        if (isWhole && mFat.Get(chain.back()) != SegmentTable::kEndOfChain)
            mFat.Set(chain.back(), SegmentTable::kEndOfChain);
    }
    StoreChanges();
}

// Every segment that moves exists twice, with its link, before the first reference turns to a copy.
void VolumeSpace::Compact() {
    if (!mVolume.IsReadOnly())
        StoreChanges();
    std::vector<std::pair<uint32_t, uint32_t>> moves;
    ScopeGuard undo([&] {
        for (const auto& [from, to] : moves)
            mFat.Release(to);
    });
    for (uint32_t last = GetSegmentCount(); mFat.GetFreeCount() != 0 && mFat.GetLowestFree() < last; --last) {
        if (mFat.Get(last) == SegmentTable::kFree)
            continue;
        CopySegment(last, mFat.GetLowestFree());
        moves.emplace_back(last, mFat.Take());
        mFat.Set(moves.back().second, mFat.Get(last));
    }
    if (mVolume.IsReadOnly())
        return;
    StoreChanges();
    undo.Dismiss();

    for (const auto& [from, to] : moves) {
        RelocateSegment(from, to);
        mLateEntries.push_back({from, SegmentTable::kFree});
    }
    TrimFreeTail();
}

// The disk may count a segment that the memory has freed until the changes are stored, so they go first.
void VolumeSpace::ClearUnusedSpace() {
    RequireWritable();
    StoreChanges();
    std::vector<uint8_t> zeros;
    ClearFreeSegments(zeros);
    ClearTails(zeros);
}

// Neighbouring free segments are written together, a few at a time.
void VolumeSpace::ClearFreeSegments(std::vector<uint8_t>& zeros) {
    const uint32_t last = GetSegmentCount();
    for (uint32_t first = mHeader.fatSegmentCount + 1; first <= last;) {
        uint32_t end = first;
        while (end <= last && end - first < kLargestClearedRun && mFat.Get(end) == SegmentTable::kFree)
            ++end;
        if (end == first) {
            ++first;
            continue;
        }
        const size_t size = size_t{end - first} * mSegmentSize;
        zeros.resize(std::max(zeros.size(), size));
        mVolume.WriteStored(SegmentOffset(first), Bytes(zeros).first(size));
        first = end;
    }
}

void VolumeSpace::ClearTails(std::vector<uint8_t>& zeros) {
    for (uint32_t file = 0; file < mFiles.GetSize(); ++file) {
        // An enciphered file keeps its last unit whole, whatever its length. A chain that damage has cut
        // short holds nothing past that.
        for (uint64_t offset = RoundUpToUnit(mFiles.ReadRecord(file).length); offset < GetRoom(file);) {
            const auto count = static_cast<size_t>(std::min<uint64_t>(GetRoom(file) - offset, mSegmentSize));
            zeros.resize(std::max(zeros.size(), count));
            WriteInPlace(file, offset, Bytes(zeros).first(count));
            offset += count;
        }
    }
}

// Storing

void VolumeSpace::StoreChanges() {
    mVolume.WriteHeader();
    StoreFat();
    StoreRecords();
    for (const auto& [segment, entry] : std::exchange(mLateEntries, {})) {
        if (entry == SegmentTable::kFree)
            mFat.Release(segment);
        else
            mFat.Set(segment, entry);
    }
    StoreFat();
}

void VolumeSpace::StoreFat() {
    mFat.StoreChanges(mVolume);
    mVolume.WriteBackBlocks();
}

void VolumeSpace::StoreRecords() {
    mFiles.StoreChanges(
        GetRecordSize(), mHeader.GetByteOrder(),
        [this](uint64_t offset, Bytes records) { WriteInPlace(kTable, offset, records); },
        [this] { mVolume.WriteBackBlocks(); });
}

void VolumeSpace::TrimFreeTail() {
    StoreChanges();
    uint32_t last = GetSegmentCount();
    while (mFat.Get(last) == SegmentTable::kFree)
        --last;
    if (const uint64_t end = SegmentOffset(last + 1); end < mVolume.GetLength())
        mVolume.SetLength(end);
}

}  // namespace quenlo
