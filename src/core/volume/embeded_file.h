#pragma once

#include <functional>

#include "core/io/file.h"
#include "core/volume/data_file.h"

namespace quenlo {

/// A file inside a volume, known by an owner number and a kind word (`MakeKindWord`). The object may stand
/// for a file that does not exist yet. Under a cipher the stored length grows to a multiple of 1,024, which
/// is the length that the file opens with afterwards.
class KRT_EmbededFile : public KRT_File {
public:
    KRT_EmbededFile(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord);

    /// Writes back, swallowing failures.
    ~KRT_EmbededFile() override;

    /// The owner number in the low half, the kind word in the high one.
    uint64_t GetID() const { return MakeFileID(mOwner, mKindWord); }
    uint32_t GetOwnerID() const { return mOwner; }
    uint32_t GetKindWord() const { return mKindWord; }
    FileKind GetKind() const { return KindOf(mKindWord); }
    uint16_t GetSubNumber() const { return SubNumberOf(mKindWord); }

    KRT_DataFile& GetVolume() const { return *mVolume; }
    bool IsVolumeReadOnly() const { return mVolume->IsReadOnly(); }

    /// The order in which the file's owner stores its numbers.
    ByteOrder GetByteOrder() const { return mVolume->GetByteOrder(); }
    bool IsSwapped() const { return mVolume->IsSwapped(); }

    bool Exists() const { return FindRecord() != kNoRecord; }

    /// Its volume's: the files of one database are written back in one order.
    const KRT_WriteGroup* GetWriteGroup() const override {
        return mVolume ? mVolume->GetWriteGroup() : nullptr;
    }

    /// Makes the file, empty and closed, unless it exists.
    virtual void Create();

    /// Opening a file that does not exist is no error, but leaves it closed.
    void Open() override;
    void Close() override;

    /// Leaves the object closed. Does nothing for a missing file or on a read-only volume.
    void Delete() override;

    /// Under a cipher a growth leaves the position at the new end.
    void SetLength(uint64_t length) override;

    uint32_t ReadAt(void* destination, uint64_t offset, uint32_t length) override;
    uint32_t WriteAt(const void* source, uint64_t offset, uint32_t length) override;

    /// A cached transfer of one number in the volume's byte order.
    template <class T>
    T ReadNumber(uint64_t offset) {
        uint8_t bytes[sizeof(T)];
        ReadFrom(offset, bytes, sizeof(T));
        return Load<T>(bytes, GetByteOrder());
    }

    template <class T>
    void WriteNumber(uint64_t offset, T value) {
        uint8_t bytes[sizeof(T)];
        Store(bytes, value, GetByteOrder());
        WriteTo(offset, bytes, sizeof(T));
    }

    /// Gives the file another identity. False, with nothing changed, when it is missing, the identity is
    /// taken or the volume fails.
    bool Rename(uint32_t owner, uint32_t kindWord);

    /// Gives an existing file a free identity, else `kField`. It writes nothing, and so cannot fail half-way
    /// through a series: the volume stores all new identities with its next change or flush.
    void Relabel(uint32_t owner, uint32_t kindWord);

    /// Makes the object, closed and without its unwritten changes, stand for the file of another identity.
    void SetID(uint32_t owner, uint32_t kindWord);

    /// On a read-only volume: makes the object, closed, stand for the file of its identity in the database's
    /// temporary volume.
    void MoveToTempVolumeIfReadOnly();

    /// Installs one cipher of the pair, which may be null. The stored bytes stay as they are.
    virtual void SetCipher(CipherPtr cipher, bool decrypting);
    void SetCiphers(const CipherPair& ciphers);

    /// Rewrites the file under a new pair, through a copy that takes its place when complete: after a failure
    /// the file and its pair are the old ones or, when only storing the exchange failed, the new ones. It
    /// does nothing unless `check` deciphers like the present decryptor, or both are null. The volume needs
    /// room for the copy. `beforeExchange`, when given, is told the first segments of the file and of its
    /// complete copy just before the exchange, which it can still prevent by failing.
    using ExchangeNotice = std::function<void(uint32_t ownFirst, uint32_t copyFirst)>;
    virtual void ChangeCipher(const CipherPtr& check, CipherPtr encryptor, CipherPtr decryptor,
                              const ExchangeNotice& beforeExchange = {});

    /// Writes the content, enciphered by `encryptor` unless that is null, to the file of the same owner and
    /// `copyKindWord`, which it makes anew, and leaves that complete and closed and this file as it was. The
    /// cached blocks are written back first. The volume needs room for the copy.
    void WriteCopy(uint32_t copyKindWord, const CipherPtr& encryptor);

    /// The first segment of the stored content, 0 for none: it changes when a copy takes the file's place.
    uint32_t GetFirstSegment() const;

    /// Gives this file the content of `copy`, which has the same volume and no unwritten changes, and deletes
    /// that. Both objects end closed. The exchange holds even if storing it fails.
    void ReplaceWith(KRT_EmbededFile& copy);

protected:
    uint64_t GetStoredLength() const override;
    void ReadStored(uint64_t offset, MutableBytes buffer) override;
    void WriteStored(uint64_t offset, Bytes bytes) override;
    void CheckLength(uint64_t length) const override;

private:
    friend class KRT_DataFile;

    static constexpr uint32_t kNoRecord = UINT32_MAX;

    /// Resets every object that stands for this file.
    void ResetAllObjects();

    /// The file's index in the files table, or `kNoRecord`.
    uint32_t FindRecord() const;
    /// The identity whose record holds the content: the file's own, or its copy's where the volume reads
    /// copies in place of their files (`KRT_DataFile::ReadCopiesOf`).
    uint64_t GetStoredID() const;
    /// Fills `copy`, which exists and is empty, with the content enciphered by `encryptor`.
    void CopyStoredTo(KRT_EmbededFile& copy, const CipherPtr& encryptor);
    uint32_t RequireRecord() const;

    KRT_DataFile* mVolume;  // Null once the volume is gone.
    uint32_t mOwner;
    uint32_t mKindWord;
    mutable uint32_t mRecordHint = kNoRecord;
};

}  // namespace quenlo
