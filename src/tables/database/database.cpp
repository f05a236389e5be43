// A database's volumes: creating, opening, flushing and closing them.

#include "tables/database/database.h"

#include <algorithm>

#include "core/base/first_failure.h"
#include "core/base/scope_guard.h"
#include "platform/file.h"
#include "tables/database/record_map.h"

namespace quenlo {
namespace {

using enum VolumeRole;

// Of a description volume that holds no records, and of a volume that is made after its database.
constexpr uint32_t kDescriptionSegmentSize = 4096;
constexpr uint32_t kLateSegmentSize = 32768;

constexpr uint8_t kDefaultByteOrder = 0;
constexpr uint32_t kModeWithDefaultOrderIndex = 6;

/// A volume made after its database is written in one piece, so a process killed before that write leaves
/// its file empty, and nothing names such a file.
bool IsLeftEmpty(const KRT_DataFile& volume) {
    return platform::FileSize(volume.GetPath()) == uint64_t{0};
}

}  // namespace

KRT_DataBase::KRT_DataBase() : mDateFormat(DefaultDateFormat()) {}

KRT_DataBase::~KRT_DataBase() {
    IgnoreFailure([&] { Close(); });
}

void KRT_DataBase::Create(std::string_view location, uint32_t segmentSize, uint8_t mode, uint8_t byteOrder) {
    BeginAttaching(location);
    if (!IsValidMode(mode))
        mode = kDefaultMode;

    KRT_DataFile& description = *mVolumes.front();
    description.Create(FileOfRole(mode, kData) == kData ? kDescriptionSegmentSize : segmentSize, mode,
                       byteOrder);
    description.Open();
    StampStructureEncrypted();
    CreateVolumes(location, segmentSize, byteOrder);
    CreateCatalogue(true);
    SaveStructure();
}

void KRT_DataBase::Open(std::string_view location, std::string_view password) {
    BeginAttaching(location);
    ScopeGuard closeOnFailure([&] { Close(); });
    OpenVolumes(location);
    UpdateReadOnly();
    SettleStructureKeyChange();
    CreateCatalogue(false);
    CheckFormatVersion();
    Require(CheckPassword(password), ErrorCode::kWrongPassword);
    FinishStructureKeyChange();
    FinishOpening();
    closeOnFailure.Dismiss();
}

void KRT_DataBase::BeginAttaching(std::string_view location) {
    Require(GetMainCache() != nullptr, ErrorCode::kCacheNotExists);
    Require(!IsOpen(), ErrorCode::kDatabase);
    mVolumes.front() = std::make_unique<KRT_DataFile>(VolumePath(location, kDescription), this);
}

// Null when the role shares another's file.
KRT_DataFile* KRT_DataBase::AttachOwnFile(std::string_view location, VolumeRole role) {
    std::unique_ptr<KRT_DataFile>& volume = mVolumes[static_cast<size_t>(role)];
    if (FileOfRole(GetMode(), role) == role)
        volume = std::make_unique<KRT_DataFile>(VolumePath(location, role), this);
    return volume.get();
}

void KRT_DataBase::CreateVolumes(std::string_view location, uint32_t segmentSize, uint8_t byteOrder) {
    const auto mode = static_cast<uint8_t>(GetMode());
    if (KRT_DataFile* const blobs = AttachOwnFile(location, kBlob); blobs && blobs->Exists())
        blobs->Delete();
    for (const VolumeRole role : {kData, kIndex}) {
        if (KRT_DataFile* const volume = AttachOwnFile(location, role)) {
            volume->Create(segmentSize, mode,
                           mode == kModeWithDefaultOrderIndex ? kDefaultByteOrder : byteOrder);
            volume->Open();
        }
    }
}

void KRT_DataBase::OpenVolumes(std::string_view location) {
    mVolumes.front()->Open();
    const KRT_DataFileHeader& header = mVolumes.front()->GetHeader();
    // Once the copies of a change of the structure key are complete, they tell the key, not the flag.
    const bool isSwitching = header.structureKeyChange != 0 &&
                             StructureKeyChange{header.structureKeyChange} != StructureKeyChange::kCopying;
    if (header.structureEncrypted == 1 && !mStructureCiphers.encryptor && !isSwitching)
        throw xKRT_WrongStructureEncryptionKey();
    if (!IsValidMode(header.mode))
        throw xKRT_CantReadDomain();

    AttachOwnFile(location, kBlob);
    for (const VolumeRole role : {kData, kIndex}) {
        if (KRT_DataFile* const volume = AttachOwnFile(location, role)) {
            if (volume->Exists() && !IsLeftEmpty(*volume))
                volume->Open();
            else
                CreateLateVolume(*volume, header.byteOrder);
        }
    }
}

void KRT_DataBase::UpdateReadOnly() {
    mIsReadOnly = Volume(kDescription).IsReadOnly() || Volume(kData).IsReadOnly() ||
                  platform::IsFileReadOnly(Volume(kBlob).GetPath());
}

void KRT_DataBase::Close() {
    if (!mVolumes.front())
        return;
    FirstFailure failure;
    // A file writes its changes back when it is destroyed, but could not report a failure then. What the
    // disk refuses is tried twice more, the file that failed first, since a refusal that a retry meets may
    // still pass; what it refuses a third time ends the writing, and the volumes are left as a crash at that
    // point would leave them, for the next open to settle. Written on, they would name changes that never
    // reached the disk.
    const bool writing = GetMainCache() && !mIsReadOnly;
    bool stopped =
        writing && !WriteBackOwnFiles(failure) && !WriteBackOwnFiles(failure) && !WriteBackOwnFiles(failure);
    if (stopped)
        DiscardVolumes();
    // From the destructor only this class's own runs, and only its record maps are left by then.
    // NOLINTNEXTLINE(clang-analyzer-optin.cplusplus.VirtualCall)
    failure.Run([&] { ReleaseDataBaseFiles(); });
    mRecordMaps.clear();
    if (writing && !stopped)
        stopped = !FlushOwnFiles(failure);

    // Closing a volume flushes it once more, which tries again what the flush could not store.
    for (std::unique_ptr<KRT_DataFile>& volume : mVolumes) {
        if (volume && volume->IsOpen() && (stopped || !failure.Run([&] { volume->Close(); }))) {
            stopped = true;
            DiscardVolumes();
        }
        volume.reset();
    }
    if (mTemporaryVolume) {
        const std::string path = mTemporaryVolume->GetPath();
        mTemporaryVolume->Discard();
        mTemporaryVolume.reset();
        failure.Run([&] { KRT_FileWin(path).Delete(); });
    }
    mIsReadOnly = false;
    failure.Rethrow();
}

void KRT_DataBase::DiscardVolumes() {
    for (const std::unique_ptr<KRT_DataFile>& volume : mVolumes) {
        if (volume && volume->IsOpen())
            volume->Discard();
    }
    if (mTemporaryVolume && mTemporaryVolume->IsOpen())
        mTemporaryVolume->Discard();
}

bool KRT_DataBase::IsOpen() const {
    return mVolumes.front() && mVolumes.front()->IsOpen();
}

std::string KRT_DataBase::GetName() const {
    return mVolumes.front() ? mVolumes.front()->GetPath() : std::string();
}

uint32_t KRT_DataBase::GetMode() const {
    return IsOpen() ? mVolumes.front()->GetHeader().mode : 0;
}

uint32_t KRT_DataBase::GetSegmentSize() const {
    if (!IsOpen())
        return 0;
    const std::unique_ptr<KRT_DataFile>& data = mVolumes[static_cast<size_t>(kData)];
    return (data ? data : mVolumes.front())->GetHeader().segmentSize;
}

void KRT_DataBase::Flush() {
    if (!GetMainCache() || mIsReadOnly)
        return;
    FirstFailure failure;
    FlushOwnFiles(failure);
    failure.Rethrow();
}

// The caches serve every database, so a failure there may be another's: it neither keeps ours unsynced nor
// is ours to report.
bool KRT_DataBase::WriteBackOwnFiles(FirstFailure& failure) const {
    KRT_WriteBackFailures failures;
    GetVolumeCache()->FlushAll(failures);
    GetMainCache()->FlushAll(failures);
    failure.Run([&] { failures.RethrowOf(this); });
    return !failures.HasStopped(this);
}

// A volume's structures name what its files have stored, so they wait for every file; and a volume whose
// structures failed leaves the others as they were, as a crash would.
bool KRT_DataBase::FlushOwnFiles(FirstFailure& failure) {
    if (!WriteBackOwnFiles(failure))
        return false;
    for (const std::unique_ptr<KRT_DataFile>& volume : mVolumes) {
        if (volume && volume->IsOpen() && !volume->IsReadOnly() && !failure.Run([&] { volume->Flush(); }))
            break;
    }
    return true;
}

void KRT_DataBase::FlushVolumes() {
    for (const VolumeRole role : {kDescription, kData, kBlob}) {
        if (KRT_DataFile& volume = Volume(role); volume.IsOpen() && !volume.IsReadOnly())
            volume.WriteBack();
    }
}

void KRT_DataBase::WriteBackAllVolumes() {
    for (KRT_DataFile* const volume : GetOpenVolumes()) {
        if (!volume->IsReadOnly())
            volume->WriteBack();
    }
}

std::vector<KRT_DataFile*> KRT_DataBase::GetOpenVolumes() const {
    std::vector<KRT_DataFile*> volumes;
    for (const std::unique_ptr<KRT_DataFile>& volume : mVolumes) {
        if (volume && volume->IsOpen())
            volumes.push_back(volume.get());
    }
    return volumes;
}

void KRT_DataBase::Compact() {
    ForEachWritableVolume(&KRT_DataFile::Compact);
}

void KRT_DataBase::ClearUnusedSpace() {
    ForEachWritableVolume(&KRT_DataFile::ClearUnusedSpace);
}

void KRT_DataBase::ForEachWritableVolume(void (KRT_DataFile::*operation)()) {
    if (!IsOpen() || mIsReadOnly)
        return;
    // Changes that are still in the cache would claim their segments afterwards.
    FirstFailure failure;
    WriteBackOwnFiles(failure);
    failure.Rethrow();
    for (const std::unique_ptr<KRT_DataFile>& volume : mVolumes) {
        if (volume && volume->IsOpen() && !volume->IsReadOnly())
            (*volume.*operation)();
    }
}

// A volume never reorders its segments, so compacting is all there is to do.
void KRT_DataBase::Defragment() {
    Compact();
}

KRT_DataFile& KRT_DataBase::Volume(VolumeRole role) const {
    if (!IsValidMode(GetMode()))
        throw xKRT_DatabaseIsNotOpened();
    const std::unique_ptr<KRT_DataFile>& volume = mVolumes[static_cast<size_t>(FileOfRole(GetMode(), role))];
    Require(volume != nullptr, ErrorCode::kAssertionNull);
    return *volume;
}

KRT_DataFile& KRT_DataBase::GetDescriptionVolume() {
    return Volume(kDescription);
}

KRT_DataFile& KRT_DataBase::GetDataVolume() {
    return Volume(kData);
}

KRT_DataFile& KRT_DataBase::GetBlobVolume() {
    if (KRT_DataFile* const volume = FindBlobVolume())
        return *volume;
    KRT_DataFile& volume = Volume(kBlob);
    // A read-only database writes nothing: opening reports what is missing.
    if (mIsReadOnly)
        volume.Open();
    else
        CreateLateVolume(volume, kDefaultByteOrder);
    return volume;
}

KRT_DataFile* KRT_DataBase::FindBlobVolume() {
    KRT_DataFile& volume = Volume(kBlob);
    if (!volume.IsOpen() && volume.Exists() && !IsLeftEmpty(volume))
        volume.Open();
    return volume.IsOpen() ? &volume : nullptr;
}

// A file that was left without the password would lock every user out.
void KRT_DataBase::CreateLateVolume(KRT_DataFile& volume, uint8_t byteOrder) {
    // Closing would write to a disk that may have just failed, and leave the file held if that fails too.
    ScopeGuard removeOnFailure([&] {
        volume.Discard();
        volume.Delete();
    });
    // With its password in the one write that makes it: a kill leaves the file empty or whole.
    volume.Create(kLateSegmentSize, static_cast<uint8_t>(GetMode()), byteOrder,
                  Volume(kDescription).GetHeader().password);
    volume.Open();
    removeOnFailure.Dismiss();
}

KRT_DataFile& KRT_DataBase::GetIndexVolume(bool forWrite) {
    KRT_DataFile& volume = Volume(kIndex);
    if (!forWrite || !(volume.IsReadOnly() || mIsReadOnly))
        return volume;
    if (!mTemporaryVolume)
        MakeTemporaryVolume();
    return *mTemporaryVolume;
}

void KRT_DataBase::MakeTemporaryVolume() {
    std::string path;
    if (const platform::Status status = platform::MakeTemporaryFile("qtm", path); status != platform::kOk)
        ThrowSystemError(status);
    ScopeGuard removeOnFailure([&] { KRT_FileWin(path).Delete(); });
    auto volume = std::make_unique<KRT_DataFile>(path, this);
    volume->Create(kLateSegmentSize, static_cast<uint8_t>(GetMode()), kDefaultByteOrder);
    volume->Open();
    mTemporaryVolume = std::move(volume);
    removeOnFailure.Dismiss();
}

KRT_DataBaseFile& KRT_DataBase::GetDataBaseFile(uint32_t tableId, TableKind kind) {
    const uint64_t id = MakeFileID(tableId, static_cast<uint32_t>(kind));
    auto found = std::find_if(mRecordMaps.begin(), mRecordMaps.end(),
                              [&](const auto& map) { return map->GetID() == id; });
    if (found == mRecordMaps.end()) {
        Require(IsOpen(), ErrorCode::kAssertionNull);
        found = mRecordMaps.insert(found,
                                   std::make_unique<KRT_DataBaseFile>(VolumeOfTables(kind), tableId, kind));
    }
    ++(*found)->mUsers;
    return **found;
}

KRT_DataFile& KRT_DataBase::VolumeOfTables(TableKind kind) {
    switch (kind) {
        case TableKind::kUser: return GetDataVolume();
        case TableKind::kSystem: return GetDescriptionVolume();
        case TableKind::kTemporary: return GetIndexVolume(true);
    }
    Throw(ErrorCode::kAssertionNull);
}

void KRT_DataBase::ReleaseDataBaseFile(KRT_DataBaseFile& file) {
    if (--file.mUsers == 0)
        std::erase_if(mRecordMaps, [&](const auto& map) { return map.get() == &file; });
}

void KRT_DataBase::ReleaseDataBaseFiles() {
    mRecordMaps.clear();
}

}  // namespace quenlo
