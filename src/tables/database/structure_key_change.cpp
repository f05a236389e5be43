// A change of the structure key. The catalogue's files are rewritten under the new key as copies beside them,
// which then take their places; the description volume's header says how far the change has come:
//
//   kCopying            the files are under the old key; copies, complete or not, may lie beside them
//   kToNoKey, kToKey    every copy is complete: each file that still has one is replaced by it
//
// A copy has the identity of its file with `kCopyBit` in the sub-number, which no file of the catalogue has.

#include "core/base/scope_guard.h"
#include "core/volume/embeded_file.h"
#include "tables/database/database.h"

namespace quenlo {
namespace {

constexpr uint16_t kCopyBit = 0x4000;

uint32_t CopyKindWord(uint32_t kindWord) {
    return kindWord | uint32_t{kCopyBit} << 16;
}

bool IsCopy(uint32_t kindWord) {
    return (SubNumberOf(kindWord) & kCopyBit) != 0;
}

uint32_t OwnKindWord(uint32_t copyKindWord) {
    return copyKindWord & ~(uint32_t{kCopyBit} << 16);
}

}  // namespace

void KRT_DataBase::ChangeStructureEncryption(const KeyPtr& oldKey, const KeyPtr& newKey) {
    if (!IsOpen() || !GetFieldCatalogue())
        throw xKRT_DatabaseIsNotOpened();
    // Returning quietly would leave the catalogue as readable as it was.
    if (mIsReadOnly)
        ThrowSystemError(platform::kAccessDenied);

    if (IsStructureEncrypted()) {
        const CipherPtr oldDecryptor = MakeCipherPair(oldKey).decryptor;
        const CipherPtr inUse = GetCatalogueCiphers().decryptor;
        if (!oldDecryptor || !inUse || !inUse->IsSameKey(*oldDecryptor))
            throw xKRT_WrongStructureEncryptionKey();
    }
    const CipherPair ciphers = MakeCipherPair(newKey);
    const std::vector<KRT_EmbededFile*> files = GetCatalogueKeyedFiles();
    for (const KRT_EmbededFile* const file : files) {
        if (file->Exists() && file->IsVolumeReadOnly())
            ThrowSystemError(platform::kAccessDenied);
    }
    // The copies must hold every change of the catalogue, and none of an earlier attempt may be taken for
    // one.
    Flush();
    DropCatalogueCopies();
    StoreStructureKeyChange(StructureKeyChange::kCopying);
    for (KRT_EmbededFile* const file : files) {
        if (file->Exists())
            file->WriteCopy(CopyKindWord(file->GetKindWord()), ciphers.encryptor);
    }
    for (KRT_DataFile* const volume : GetCatalogueVolumes())
        volume->Flush();

    StoreStructureKeyChange(ciphers.encryptor ? StructureKeyChange::kToKey : StructureKeyChange::kToNoKey);
    mStructureCiphers = ciphers;
    SwitchToCatalogueCopies();
    TakeCatalogueCiphers(mStructureCiphers);
    FinishStructureKeyChange();
    ClearUnusedSpace();
}

StructureKeyChange KRT_DataBase::GetStructureKeyChange() {
    return StructureKeyChange{GetDescriptionVolume().GetHeader().structureKeyChange};
}

void KRT_DataBase::StoreStructureKeyChange(StructureKeyChange state) {
    KRT_DataFile& description = GetDescriptionVolume();
    description.EditHeader().structureKeyChange = static_cast<uint32_t>(state);
    description.Flush();
}

std::vector<KRT_DataFile*> KRT_DataBase::GetCatalogueVolumes() {
    std::vector<KRT_DataFile*> volumes = {&GetDescriptionVolume()};
    if (KRT_DataFile& index = GetIndexVolume(false); &index != volumes.front())
        volumes.push_back(&index);
    return volumes;
}

void KRT_DataBase::DropCatalogueCopies() {
    for (KRT_DataFile* const volume : GetCatalogueVolumes()) {
        if (volume->IsReadOnly())
            continue;
        for (const uint32_t kindWord : volume->FindKindWords(kCatalogueOwner)) {
            if (IsCopy(kindWord))
                KRT_EmbededFile(*volume, kCatalogueOwner, kindWord).Delete();
        }
        volume->Flush();
    }
}

void KRT_DataBase::SwitchToCatalogueCopies() {
    for (KRT_DataFile* const volume : GetCatalogueVolumes()) {
        for (const uint32_t kindWord : volume->FindKindWords(kCatalogueOwner)) {
            if (!IsCopy(kindWord))
                continue;
            KRT_EmbededFile(*volume, kCatalogueOwner, OwnKindWord(kindWord)).Delete();
            // Stored before the copy takes the name, which no two records may have.
            volume->Flush();
            Require(KRT_EmbededFile(*volume, kCatalogueOwner, kindWord)
                        .Rename(kCatalogueOwner, OwnKindWord(kindWord)));
        }
        volume->Flush();
    }
}

void KRT_DataBase::SettleStructureKeyChange() {
    const StructureKeyChange state = GetStructureKeyChange();
    if (state == StructureKeyChange::kNone)
        return;
    if (mIsReadOnly) {
        // The files still hold the old catalogue while the copies were being written.
        if (state != StructureKeyChange::kCopying) {
            for (KRT_DataFile* const volume : GetCatalogueVolumes())
                volume->ReadCopiesOf(kCatalogueOwner, kCopyBit);
        }
    } else if (state == StructureKeyChange::kCopying) {
        DropCatalogueCopies();
        StoreStructureKeyChange(StructureKeyChange::kNone);
    } else {
        SwitchToCatalogueCopies();
    }
    if (state != StructureKeyChange::kCopying) {
        // Taken by a read-only database too, where it stays in memory.
        GetDescriptionVolume().EditHeader().structureEncrypted = state == StructureKeyChange::kToKey ? 1 : 0;
        if (state == StructureKeyChange::kToKey && !mStructureCiphers.encryptor)
            throw xKRT_WrongStructureEncryptionKey();
    }
}

void KRT_DataBase::FinishStructureKeyChange() {
    if (mIsReadOnly || GetStructureKeyChange() == StructureKeyChange::kNone)
        return;
    SetOwnProperty(StorageProperty::kStructureEncrypted, mStructureCiphers.encryptor ? "1" : "0");
    StampStructureEncrypted();
    Flush();
    StoreStructureKeyChange(StructureKeyChange::kNone);
}

}  // namespace quenlo
