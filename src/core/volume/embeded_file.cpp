#include "core/volume/embeded_file.h"

#include "core/base/scope_guard.h"
#include "core/volume/volume_space.h"

namespace quenlo {
namespace {

// A growth up to this size waits for the write-back, like a cached write. A larger one takes its segments at
// once, so that a volume without room refuses it to the one who asked.
constexpr uint64_t kLargestDeferredGrowth = 1024 * 1024;

constexpr uint64_t kCipherChangeStep = 64 * 1024;

}  // namespace

KRT_EmbededFile::KRT_EmbededFile(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord)
    : KRT_File(GetMainCache()), mVolume(&volume), mOwner(owner), mKindWord(kindWord) {
    volume.mEmbeddedFiles.push_back(this);
}

KRT_EmbededFile::~KRT_EmbededFile() {
    if (!mVolume)
        return;
    IgnoreFailure([this] { WriteBackBlocks(); });
    std::erase(mVolume->mEmbeddedFiles, this);
}

uint32_t KRT_EmbededFile::FindRecord() const {
    if (!mVolume || !mVolume->mSpace)
        return kNoRecord;
    const KRT_FilesTableEmb& table = mVolume->mSpace->GetFilesTable();
    const uint64_t id = GetStoredID();
    if (mRecordHint >= table.GetSize() || table.ReadRecord(mRecordHint).GetID() != id)
        mRecordHint = table.FindRecord(id).value_or(kNoRecord);
    return mRecordHint;
}

uint64_t KRT_EmbededFile::GetStoredID() const {
    const uint16_t copyBit = mVolume->mReadCopies.subNumberBit;
    if (copyBit == 0 || mOwner != mVolume->mReadCopies.owner || (SubNumberOf(mKindWord) & copyBit) != 0)
        return GetID();
    const uint64_t copy = MakeFileID(mOwner, mKindWord | uint32_t{copyBit} << 16);
    return mVolume->mSpace->GetFilesTable().FindRecord(copy) ? copy : GetID();
}

uint32_t KRT_EmbededFile::RequireRecord() const {
    const uint32_t record = FindRecord();
    Require(record != kNoRecord);
    return record;
}

void KRT_EmbededFile::Create() {
    if (Exists())
        return;
    Reset();
    mVolume->GetSpace().CreateEmbedded(mOwner, mKindWord);
}

void KRT_EmbededFile::Open() {
    if (!IsOpen()) {
        SetPosition(0);
        mLength = GetLength();
        if (!Exists())
            return;
    }
    ++mOpenCount;
}

void KRT_EmbededFile::Close() {
    if (!IsOpen())
        return;
    if (mOpenCount == 1) {
        if (IsWriteThrough())
            WriteBack();
        SetPosition(0);
    }
    --mOpenCount;
}

void KRT_EmbededFile::Delete() {
    if (!Exists() || IsVolumeReadOnly())
        return;
    ResetAllObjects();
    mVolume->GetSpace().DeleteEmbedded(RequireRecord());
}

void KRT_EmbededFile::ReplaceWith(KRT_EmbededFile& copy) {
    ResetAllObjects();
    copy.ResetAllObjects();
    mVolume->GetSpace().ReplaceEmbedded(RequireRecord(), copy.RequireRecord());
}

void KRT_EmbededFile::ResetAllObjects() {
    // Collected first, because a reset may destroy other objects.
    std::vector<KRT_EmbededFile*> objects = mVolume->mEmbeddedFiles;
    std::erase_if(objects, [this](const KRT_EmbededFile* file) { return file->GetID() != GetID(); });
    for (KRT_EmbededFile* file : objects)
        file->Reset();
}

void KRT_EmbededFile::SetLength(uint64_t length) {
    Require(IsOpen());
    if (length >= mLength && mCiphers.encryptor)
        SetPosition(length);
    if (length == mLength)
        return;
    if (IsVolumeReadOnly())
        ThrowSystemError(platform::kAccessDenied);
    CheckLength(length);

    const uint64_t stored = GetStoredLength();
    if (length < mLength) {
        SetCachedLength(length);
        if (length < stored)
            mVolume->GetSpace().SetEmbeddedLength(RequireRecord(), length);
        return;
    }
    // Enciphered zeros can only come from a write-back.
    if (length - mLength > kLargestDeferredGrowth && !mCiphers.encryptor)
        mVolume->GetSpace().SetEmbeddedLength(RequireRecord(), length);
    SetCachedLength(length);
    if (IsWriteThrough())
        WriteBackBlocks();
}

void KRT_EmbededFile::CheckLength(uint64_t length) const {
    RequireRecord();
    if (length > UINT32_MAX)
        throw xKRT_DataFileError();
}

uint32_t KRT_EmbededFile::ReadAt(void* destination, uint64_t offset, uint32_t length) {
    Require(IsOpen());
    ReadStored(offset, {static_cast<uint8_t*>(destination), length});
    return length;
}

uint32_t KRT_EmbededFile::WriteAt(const void* source, uint64_t offset, uint32_t length) {
    Require(IsOpen());
    if (offset > mLength)
        SetLength(offset);
    if (offset > GetStoredLength())
        WriteBackBlocks();
    WriteStored(offset, {static_cast<const uint8_t*>(source), length});
    mLength = std::max(mLength, offset + length);
    return length;
}

uint32_t KRT_EmbededFile::GetFirstSegment() const {
    const uint32_t record = FindRecord();
    return record == kNoRecord ? 0 : mVolume->mSpace->GetFilesTable().ReadRecord(record).firstSegment;
}

uint64_t KRT_EmbededFile::GetStoredLength() const {
    const uint32_t record = FindRecord();
    return record == kNoRecord ? 0 : mVolume->mSpace->GetLength(record);
}

void KRT_EmbededFile::ReadStored(uint64_t offset, MutableBytes buffer) {
    const uint32_t record = RequireRecord();
    mVolume->mSpace->ReadEmbedded(record, offset, buffer);
}

void KRT_EmbededFile::WriteStored(uint64_t offset, Bytes bytes) {
    const uint32_t record = RequireRecord();
    mVolume->mSpace->WriteEmbedded(record, offset, bytes);
}

bool KRT_EmbededFile::Rename(uint32_t owner, uint32_t kindWord) {
    if (!Exists() || mVolume->mSpace->GetFilesTable().FindRecord(MakeFileID(owner, kindWord)))
        return false;
    try {
        mVolume->mSpace->RenameEmbedded(RequireRecord(), owner, kindWord);
    } catch (const xKRT_Exception&) {
        return false;
    }
    mOwner = owner;
    mKindWord = kindWord;
    return true;
}

void KRT_EmbededFile::Relabel(uint32_t owner, uint32_t kindWord) {
    Require(!mVolume->mSpace->GetFilesTable().FindRecord(MakeFileID(owner, kindWord)), ErrorCode::kField);
    mVolume->mSpace->RelabelEmbedded(RequireRecord(), owner, kindWord);
    mOwner = owner;
    mKindWord = kindWord;
}

void KRT_EmbededFile::SetID(uint32_t owner, uint32_t kindWord) {
    Reset();
    mOwner = owner;
    mKindWord = kindWord;
}

void KRT_EmbededFile::MoveToTempVolumeIfReadOnly() {
    if (!IsVolumeReadOnly() || !mVolume->GetOwner())
        return;
    KRT_DataFile& target = mVolume->GetOwner()->GetWritableIndexVolume();
    Reset();
    target.mEmbeddedFiles.push_back(this);
    std::erase(mVolume->mEmbeddedFiles, this);
    mVolume = &target;
}

void KRT_EmbededFile::SetCipher(CipherPtr cipher, bool decrypting) {
    WriteBack();
    DiscardBlocks();
    (decrypting ? mCiphers.decryptor : mCiphers.encryptor) = std::move(cipher);
}

void KRT_EmbededFile::SetCiphers(const CipherPair& ciphers) {
    SetCipher(ciphers.encryptor, false);
    SetCipher(ciphers.decryptor, true);
}

// The file is rewritten into a temporary copy, which a crash frees, and the copy takes its place only when it
// is complete: whichever write fails, the file is whole under one pair or the other.
void KRT_EmbededFile::ChangeCipher(const CipherPtr& check, CipherPtr encryptor, CipherPtr decryptor,
                                   const ExchangeNotice& beforeExchange) {
    const CipherPtr& present = mCiphers.decryptor;
    if (present ? !check || !present->IsSameKey(*check) : check != nullptr)
        return;
    WriteBack();
    DiscardBlocks();
    if (!Exists()) {
        mCiphers = {std::move(encryptor), std::move(decryptor)};
        return;
    }
    KRT_EmbededFile copy(*mVolume, mOwner, MakeKindWord(FileKind::kTemporaryCopy, GetSubNumber()));
    // Once installed, the copy's identity names no file, and there is nothing to delete.
    const ScopeGuard dropCopy([&] { copy.Delete(); });
    copy.Delete();
    copy.Create();
    CopyStoredTo(copy, encryptor);
    if (beforeExchange)
        beforeExchange(GetFirstSegment(), copy.GetFirstSegment());
    // The exchange holds even when storing it fails, and so must the pair that reads it.
    const ScopeGuard takeCiphers([&] { mCiphers = {std::move(encryptor), std::move(decryptor)}; });
    mVolume->GetSpace().ReplaceEmbedded(RequireRecord(), copy.RequireRecord());
}

void KRT_EmbededFile::WriteCopy(uint32_t copyKindWord, const CipherPtr& encryptor) {
    WriteBack();
    DiscardBlocks();
    KRT_EmbededFile copy(*mVolume, mOwner, copyKindWord);
    copy.Delete();
    copy.Create();
    CopyStoredTo(copy, encryptor);
}

void KRT_EmbededFile::CopyStoredTo(KRT_EmbededFile& copy, const CipherPtr& encryptor) {
    const uint64_t end = RoundUpToUnit(GetStoredLength());
    std::vector<uint8_t> units;
    for (uint64_t offset = 0; offset < end; offset += units.size()) {
        units.resize(static_cast<size_t>(std::min(end - offset, kCipherChangeStep)));
        LoadUnits(offset, units);
        if (encryptor)
            encryptor->ProcessBuffer(units);
        copy.WriteStored(offset, units);
    }
}

}  // namespace quenlo
