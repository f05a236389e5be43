#include "core/volume/data_file.h"

#include "core/base/scope_guard.h"
#include "core/volume/embeded_file.h"
#include "core/volume/volume_space.h"

namespace quenlo {
namespace {

constexpr uint32_t kLargestSegment = 64 * 1024;
constexpr uint16_t kNewFilesTableForm = 32;

bool FitsVolume(const KRT_DataFileHeader& header, uint64_t length) {
    const uint32_t size = header.segmentSize;
    if (size == 0 || size % kCacheUnit != 0 || size > kLargestSegment ||
        length < KRT_DataFileHeader::kAreaSize)
        return false;
    const uint64_t segments = std::min<uint64_t>(length - KRT_DataFileHeader::kAreaSize, UINT32_MAX) / size;
    return header.fatSegmentCount >= 1 && header.filesTableSegment > header.fatSegmentCount &&
           header.filesTableSegment <= segments;
}

// The header area, one segment of FAT and one of files table.
std::vector<uint8_t> MakeEmptyVolume(const KRT_DataFileHeader& header) {
    const ByteOrder order = header.GetByteOrder();
    std::vector<uint8_t> image(KRT_DataFileHeader::kAreaSize + 2 * header.segmentSize);
    std::memcpy(image.data(), header.Encode().data(), KRT_DataFileHeader::kSize);

    uint8_t* fat = &image[KRT_DataFileHeader::kAreaSize];
    Store(fat, uint32_t{1}, order);
    Store(fat + sizeof(uint32_t), SegmentTable::kEndOfChain, order);

    const KRT_FilesTableRecord own{.firstSegment = header.filesTableSegment,
                                   .segmentCount = 1,
                                   .length = KRT_FilesTableRecord::kSize,
                                   .kindWord = MakeKindWord(FileKind::kFilesTable)};
    own.Encode({fat + header.segmentSize, KRT_FilesTableRecord::kSize}, order);
    return image;
}

}  // namespace

KRT_DataFile::KRT_DataFile(std::string_view path, VolumeOwner* owner)
    : KRT_FileWin(path, GetVolumeCache()), mOwner(owner) {}

KRT_DataFile::~KRT_DataFile() {
    for (KRT_EmbededFile* file : mEmbeddedFiles) {
        IgnoreFailure([file] { file->WriteBack(); });
        file->Reset();
        file->mVolume = nullptr;
    }
    mOpenCount = std::min<uint32_t>(mOpenCount, 1);
    IgnoreFailure([this] { Close(); });
    Abandon();
}

void KRT_DataFile::Create(uint32_t segmentSize, uint8_t mode, uint8_t byteOrder,
                          const std::array<uint32_t, 2>& password) {
    KRT_FileWin::Create();
    mHeader = {.byteOrder = byteOrder != 0 ? byteOrder : static_cast<uint8_t>(ByteOrder::kLittleEndian),
               .filesTableForm = kNewFilesTableForm,
               .formatVersion = kVolumeFormatVersion,
               .schemaVersion = 1,
               .segmentSize = std::clamp(segmentSize / kCacheUnit * kCacheUnit, kCacheUnit, kLargestSegment),
               .fatSegmentCount = 1,
               .fileCount = 1,
               .filesTableSegment = 2,
               .mode = mode,
               .password = password};
    KRT_FileWin::Open();
    const ScopeGuard release([this] { Abandon(); });
    WriteStored(0, MakeEmptyVolume(mHeader));
    Flush();
    KRT_FileWin::Close();
}

void KRT_DataFile::Open() {
    KRT_FileWin::Open();
    if (mOpenCount > 1)
        return;
    ScopeGuard release([this] {
        mSpace.reset();
        Abandon();
    });
    LoadStructures();
    const bool crashed = mHeader.openFlag != 0;
    mCrashed = mCrashed || crashed;
    WriteOpenFlag(1);
    if (!IsReadOnly()) {
        if (crashed)
            mSpace->SettleAfterCrash();
        mSpace->ConvertFilesTable();
        if (crashed)
            mSpace->DeleteTemporaryFiles();
    }
    release.Dismiss();
}

void KRT_DataFile::LoadStructures() {
    // A longer block could reach past the FAT, into segments that are written around the cache.
    SetMaxBlockSize(kCacheUnit);
    Require(ReadAt(mWrittenHeader.data(), 0, KRT_DataFileHeader::kSize) == KRT_DataFileHeader::kSize,
            ErrorCode::kEndOfFile);
    mHeader = KRT_DataFileHeader::Decode(mWrittenHeader);
    CheckVersion();
    if (!FitsVolume(mHeader, GetLength()))
        throw xKRT_DataFileError();
    mSpace = std::make_unique<VolumeSpace>(*this);
}

void KRT_DataFile::CheckVersion() const {
    if (mHeader.formatVersion > kVolumeFormatVersion)
        throw xKRT_CantOpenNewVersion();
}

void KRT_DataFile::Close() {
    if (mOpenCount == 1 && mSpace) {
        Flush();
        ScopeGuard staysOpen([this] { mHeader.openFlag = 1; });
        WriteOpenFlag(0);
        staysOpen.Dismiss();
        mSpace.reset();
    }
    KRT_FileWin::Close();
}

void KRT_DataFile::Discard() {
    for (KRT_EmbededFile* file : mEmbeddedFiles)
        IgnoreFailure([file] { file->DiscardBlocks(); });
    mSpace.reset();
    Abandon();
}

const KRT_WriteGroup* KRT_DataFile::GetWriteGroup() const {
    if (mOwner)
        return mOwner;
    return this;
}

// Called with everything else synced. A flag that is lost costs no data, only a clean-up too many or too few.
void KRT_DataFile::WriteOpenFlag(uint32_t flag) {
    mHeader.openFlag = flag;
    if (IsReadOnly())
        return;
    WriteHeader();
    ForgoSync();
}

void KRT_DataFile::WriteHeader() {
    if (const KRT_DataFileHeader::Image image = mHeader.Encode(); image != mWrittenHeader) {
        WriteTo(0, image.data(), KRT_DataFileHeader::kSize);
        mWrittenHeader = image;
    }
    WriteBackBlocks();
}

void KRT_DataFile::StorePendingChanges() {
    if (mSpace && !IsReadOnly())
        mSpace->StoreChanges();
}

void KRT_DataFile::Compact() {
    if (!mSpace)
        return;
    mSpace->Compact();
    Flush();
}

void KRT_DataFile::ClearUnusedSpace() {
    GetSpace().ClearUnusedSpace();
    Flush();
}

std::vector<uint32_t> KRT_DataFile::FindKindWords(uint32_t owner) const {
    const KRT_FilesTableEmb& files = GetSpace().GetFilesTable();
    std::vector<uint32_t> kindWords;
    for (uint32_t file = 1; file < files.GetSize(); ++file) {
        const KRT_FilesTableRecord& record = files.ReadRecord(file);
        if (record.IsInUse() && record.owner == owner)
            kindWords.push_back(record.kindWord);
    }
    return kindWords;
}

VolumeSpace& KRT_DataFile::GetSpace() const {
    if (!mSpace)
        throw xKRT_DatabaseIsNotOpened();
    return *mSpace;
}

}  // namespace quenlo
