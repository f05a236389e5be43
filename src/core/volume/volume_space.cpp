#include "core/volume/volume_space.h"

#include "core/base/scope_guard.h"
#include "core/volume/data_file.h"

namespace quenlo {
namespace {

constexpr uint32_t kTable = KRT_FilesTableEmb::kOwnRecord;
constexpr uint16_t kLastVersionWithShortRecords = 393;
constexpr uint16_t kConvertedFilesTableForm = 64;

void RequireSound(bool condition) {
    if (!condition)
        throw xKRT_DataFileError();
}

std::vector<uint8_t> ReadFat(KRT_DataFile& volume) {
    const uint32_t size = volume.GetHeader().fatSegmentCount * volume.GetHeader().segmentSize;
    std::vector<uint8_t> stored(size);
    RequireSound(volume.ReadAt(stored.data(), KRT_DataFileHeader::kAreaSize, size) == size);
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
      mPlaces(mFat.GetCapacity() + 1) {
    for (uint32_t segment = 1; segment <= mHeader.fatSegmentCount; ++segment)
        RequireSound(mFat.Get(segment) == segment);
    LoadFilesTable();

    // First segments first, so that a chain that strays into another's start does not take it away.
    mChains.resize(mFiles.GetSize());
    for (const uint32_t count : {uint32_t{1}, UINT32_MAX}) {
        for (uint32_t file = 1; file < mFiles.GetSize(); ++file)
            FollowChain(file, mFiles.ReadRecord(file), count);
    }
}

bool VolumeSpace::HasOldFilesTable() const {
    return mHeader.formatVersion <= kLastVersionWithShortRecords &&
           mHeader.filesTableForm != kConvertedFilesTableForm;
}

void VolumeSpace::LoadFilesTable() {
    const uint32_t recordSize =
        HasOldFilesTable() ? KRT_FilesTableRecord::kOldSize : KRT_FilesTableRecord::kSize;
    std::vector<uint8_t> stored(recordSize);
    mVolume.ReadStored(SegmentOffset(mHeader.filesTableSegment), stored);
    KRT_FilesTableRecord own =
        KRT_FilesTableRecord::Decode(stored.data(), recordSize, mHeader.GetByteOrder());
    own.firstSegment = mHeader.filesTableSegment;
    FollowChain(kTable, own, UINT32_MAX);
    RequireSound(own.GetID() == MakeFileID(0, MakeKindWord(FileKind::kFilesTable)) &&
                 own.length >= recordSize && own.length <= uint64_t{mChains[kTable].size()} * mSegmentSize);

    stored.resize(static_cast<size_t>(own.length));
    ReadEmbedded(kTable, 0, stored);
    mFiles.AddLoaded(own);
    for (size_t offset = recordSize; offset + recordSize <= stored.size(); offset += recordSize)
        mFiles.AddLoaded(KRT_FilesTableRecord::Decode(&stored[offset], recordSize, mHeader.GetByteOrder()));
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
    mChains.resize(mFiles.GetSize() + 1);
    const uint32_t file = mFiles.Add(owner, kindWord);
    ScopeGuard undo([&] { Unlist(file); });
    FitChain(file, 0, true);
    FitFilesTable();
    undo.Dismiss();
    StoreChanges();
}

void VolumeSpace::DeleteEmbedded(uint32_t file) {
    RequireWritable();
    if (file == kTable)
        return;
    Unlist(file);
    StoreAndTrim();
}

void VolumeSpace::RenameEmbedded(uint32_t file, uint32_t owner, uint32_t kindWord) {
    RequireWritable();
    const KRT_FilesTableRecord old = mFiles.ReadRecord(file);
    mFiles.Rename(file, owner, kindWord);
    ScopeGuard undo([&] { mFiles.Rename(file, old.owner, old.kindWord); });
    StoreChanges();
    undo.Dismiss();
}

void VolumeSpace::ReplaceEmbedded(uint32_t file, uint32_t copy) {
    const KRT_FilesTableRecord old = mFiles.ReadRecord(file);
    Unlist(file);
    mFiles.Rename(copy, old.owner, old.kindWord);
    StoreAndTrim();
}

void VolumeSpace::Unlist(uint32_t file) {
    CutChain(file, 0);
    mFiles.Remove(file);
    FitFilesTable();
}

void VolumeSpace::SetEmbeddedLength(uint32_t file, uint64_t length) {
    RequireWritable();
    const uint64_t oldLength = GetLength(file);
    const size_t oldCount = mChains[file].size();
    if (const uint64_t tailEnd = std::min(length, uint64_t{oldCount} * mSegmentSize); tailEnd > oldLength)
        WriteInPlace(file, oldLength, std::vector<uint8_t>(static_cast<size_t>(tailEnd - oldLength)));
    FitChain(file, length, true);
    mFiles.EditRecord(file).length = length;
    if (mChains[file].size() != oldCount)
        StoreAndTrim();
}

template <class Transfer>
void VolumeSpace::ForEachExtent(uint32_t file, uint64_t offset, size_t length, Transfer&& transfer) const {
    const std::vector<uint32_t>& chain = mChains[file];
    const uint64_t room = uint64_t{chain.size()} * mSegmentSize;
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

void VolumeSpace::WriteInPlace(uint32_t file, uint64_t offset, Bytes bytes) {
    ForEachExtent(file, offset, bytes.size(), [&](uint64_t start, size_t done, size_t count) {
        mVolume.WriteStored(start, bytes.subspan(done, count));
    });
}

void VolumeSpace::WriteEmbedded(uint32_t file, uint64_t offset, Bytes bytes) {
    RequireWritable();
    const uint64_t oldLength = GetLength(file);
    const uint64_t end = offset + bytes.size();
    if (end <= oldLength)
        return WriteInPlace(file, offset, bytes);

    FitChain(file, end, false);
    ScopeGuard undo([&] { FitChain(file, oldLength, false); });
    WriteInPlace(file, offset, bytes);
    undo.Dismiss();
    mFiles.EditRecord(file).length = end;
    StoreChanges();
}

// Chains

void VolumeSpace::FitChain(uint32_t file, uint64_t length, bool zeroFill) {
    const std::vector<uint32_t>& chain = mChains[file];
    const uint64_t count = SegmentsFor(length);
    if (count > chain.size()) {
        // New segments must not take the place of lost ones.
        RequireSound(mFiles.ReadRecord(file).length <= uint64_t{chain.size()} * mSegmentSize);
        AppendSegments(file, count - chain.size(), zeroFill);
    } else {
        CutChain(file, static_cast<size_t>(count));
    }
    KRT_FilesTableRecord& record = mFiles.EditRecord(file);
    record.firstSegment = chain.front();
    record.segmentCount = static_cast<uint32_t>(chain.size());
}

void VolumeSpace::FitFilesTable() {
    const uint64_t length = uint64_t{mFiles.GetSize()} * KRT_FilesTableRecord::kSize;
    FitChain(kTable, length, true);
    mFiles.EditRecord(kTable).length = length;
    mHeader.fileCount = mFiles.GetFileCount();
}

// Without `zeroFill` the caller overwrites every new segment but the tail of the last.
void VolumeSpace::AppendSegments(uint32_t file, uint64_t count, bool zeroFill) {
    RequireRoomFor(count);
    const std::vector<uint32_t>& chain = mChains[file];
    const size_t oldCount = chain.size();
    const size_t newCount = oldCount + static_cast<size_t>(count);
    ScopeGuard undo([&] { CutChain(file, oldCount); });
    std::vector<uint8_t> zeros;
    while (chain.size() < newCount) {
        if (mFat.GetFreeCount() == 0)
            GrowFAT();
        while (chain.size() < newCount && mFat.GetFreeCount() != 0) {
            Link(file, mFat.Take());
            const uint64_t offset = SegmentOffset(chain.back());
            if (offset < mVolume.GetLength() && (zeroFill || chain.size() == newCount)) {
                zeros.resize(mSegmentSize);
                mVolume.WriteStored(offset, zeros);
            }
        }
        Extend(chain.back());
    }
    undo.Dismiss();
}

void VolumeSpace::RequireRoomFor(uint64_t count) const {
    if (count <= mFat.GetFreeCount())
        return;
    // Each further FAT segment costs one of the segments that it brings.
    const uint64_t missing = count - mFat.GetFreeCount();
    const uint64_t gain = mSegmentSize / sizeof(uint32_t) - 1;
    RequireSound(mFat.GetCapacity() + missing + (missing + gain - 1) / gain <= mHighestSegment);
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
        mFat.Release(chain.back());
        mPlaces[chain.back()] = {};
    }
    if (!chain.empty())
        mFat.Set(chain.back(), SegmentTable::kEndOfChain);
    mSegmentsReleased = true;
}

// Segments

void VolumeSpace::Extend(uint32_t segmentCount) {
    if (const uint64_t end = SegmentOffset(segmentCount + 1); end > mVolume.GetLength())
        mVolume.SetLength(end);
}

// The FAT is full. It takes over the segment behind it, which moves to the first one that it gains.
void VolumeSpace::GrowFAT() {
    const uint32_t from = mHeader.fatSegmentCount + 1;
    const uint32_t to = mFat.GetCapacity() + 1;
    Extend(to);
    CopySegment(from, to);
    const uint32_t gain = mSegmentSize / sizeof(uint32_t);
    mPlaces.resize(mPlaces.size() + gain);
    mFat.Grow(gain);
    RelocateSegment(from, mFat.Take());
    mFat.Set(from, from);
    ++mHeader.fatSegmentCount;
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
        // Leaked by a crash, or cut off by damage: kept linked for whoever tries to rescue it.
        if (const uint32_t previous = mFat.Find(from))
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
    FitFilesTable();
    for (uint32_t file = 0; file < mFiles.GetSize(); ++file)
        mFiles.EditRecord(file);
    mHeader.filesTableForm = kConvertedFilesTableForm;
    StoreChanges();
}

void VolumeSpace::DeleteTemporaryFiles() {
    for (uint32_t file = 1; file < mFiles.GetSize(); ++file) {
        if (mFiles.ReadRecord(file).IsTemporary())
            Unlist(file);
    }
    StoreAndTrim();
}

void VolumeSpace::Compact() {
    // The copies go into segments that the disk, too, must know to be free.
    if (!mVolume.IsReadOnly())
        StoreChanges();
    for (uint32_t last = GetSegmentCount(); mFat.GetFreeCount() != 0 && mFat.GetLowestFree() < last; --last) {
        if (mFat.Get(last) == SegmentTable::kFree)
            continue;
        CopySegment(last, mFat.GetLowestFree());
        RelocateSegment(last, mFat.Take());
        mFat.Release(last);
    }
    if (!mVolume.IsReadOnly())
        StoreAndTrim();
}

void VolumeSpace::StoreChanges() {
    const auto storeRecords = [this] {
        mFiles.StoreChanges(mHeader.GetByteOrder(), [this](uint64_t offset, Bytes records) {
            WriteInPlace(kTable, offset, records);
        });
    };
    if (mSegmentsReleased)
        storeRecords();
    mFat.StoreChanges(mVolume);
    mVolume.WriteHeader();
    mVolume.WriteBackBlocks();
    storeRecords();
    mSegmentsReleased = false;
}

void VolumeSpace::StoreAndTrim() {
    StoreChanges();
    uint32_t last = GetSegmentCount();
    while (mFat.Get(last) == SegmentTable::kFree)
        --last;
    if (const uint64_t end = SegmentOffset(last + 1); end < mVolume.GetLength())
        mVolume.SetLength(end);
}

}  // namespace quenlo
