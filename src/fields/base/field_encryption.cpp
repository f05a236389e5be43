// A column's ciphers: its table's, or those of its own key, which the catalogue recognises by an example.

#include "core/base/scope_guard.h"
#include "core/pages/page_file.h"
#include "core/text/number_text.h"
#include "fields/base/base_field.h"
#include "fields/base/field_index.h"

namespace quenlo {

CipherPtr KRT_BaseField::GetEncryptor() const {
    return GetValueFile() ? mColumn->ciphers.encryptor : nullptr;
}

CipherPtr KRT_BaseField::GetDecryptor() const {
    return GetValueFile() ? mColumn->ciphers.decryptor : nullptr;
}

bool KRT_BaseField::IsEncrypted() const {
    if (GetEncryptor())
        return true;
    FieldCatalogue* const catalogue = GetCatalogueItem() != 0 ? GetCatalogue() : nullptr;
    return catalogue && ParseLong(catalogue->GetProperty(GetCatalogueItem(), FieldProperty::kEncrypted)) != 0;
}

bool KRT_BaseField::IsOpenedBy(const CipherPair& ciphers) const {
    if (HasOwnKey())
        return ExampleOf(ciphers) == mColumn->keyExample;
    if (!mOwner || !mOwner->IsLocked() || !(IsStored() || IsMethod()))
        return true;
    const std::string example = mOwner->GetKeyExample();
    return ciphers.encryptor && (example.empty() || ExampleOf(ciphers) == example);
}

void KRT_BaseField::InheritEncryption() {
    const CipherPair inherited = mOwner ? mOwner->GetCiphers() : CipherPair();
    // A key that was given to the column itself stays, unless the table has one that serves as well.
    const bool keepsCiphers = !mOwner || (!IsOpenedBy(inherited) && IsOpenedBy(mColumn->ciphers));
    SetCipher(keepsCiphers ? CipherPair(mColumn->ciphers) : inherited);
}

void KRT_BaseField::SetCipher(const CipherPair& ciphers) {
    KRT_FieldDescriptor& column = *mColumn;
    const bool wasLocked = std::exchange(column.locked, !IsOpenedBy(ciphers));
    column.ciphers = ciphers;
    if (FieldIndex* const index = GetIndex();
        index && !IsSameCipher(index->GetFile().GetEncryptor(), ciphers.encryptor))
        index->GetFile().SetCiphers(ciphers);

    KRT_EmbededFile* const file = GetEncipheredFile();
    if (!file || (wasLocked == column.locked && IsSameCipher(file->GetEncryptor(), ciphers.encryptor)))
        return;
    // Opening it again reads its header under the new ciphers.
    file->Close();
    file->SetCiphers(ciphers);
    if (column.openCount != 0) {
        OpenClosedFiles();
        OnCipherSet();
        if (wasLocked)
            ReloadCopies();
    }
}

// A failure puts back each file that has changed, which it has from the moment the volume swaps its content
// even when storing the swap fails. Where that fails too, each file keeps the pair it is under, and the
// column the old one, so that the change run again rewrites just the rest.
void KRT_BaseField::RewriteFiles(const CipherPair& ciphers) {
    const CipherPair old = mColumn->ciphers;
    CreateIndex();
    KRT_EmbededFile* const file = GetEncipheredFile();
    FieldIndex* const index = GetIndex();
    KRT_EmbededFile* const indexFile = index ? &index->GetFile() : nullptr;
    ScopeGuard putBack([&] {
        for (KRT_EmbededFile* const changed : {file, indexFile}) {
            if (changed && changed->GetDecryptor() == ciphers.decryptor && ciphers.decryptor != old.decryptor)
                changed->ChangeCipher(ciphers.decryptor, old.encryptor, old.decryptor);
        }
    });
    for (KRT_EmbededFile* const changed : {file, indexFile}) {
        if (changed)
            changed->ChangeCipher(old.decryptor, ciphers.encryptor, ciphers.decryptor);
    }
    putBack.Dismiss();
    mColumn->ciphers = ciphers;
}

bool KRT_BaseField::WouldReEncrypt(const CipherPtr& oldDecryptor) const {
    return !IsLocked() && !IsReadOnly() && IsSameCipher(mColumn->ciphers.decryptor, oldDecryptor);
}

// A write-protected index volume would take the rewritten index into the temporary volume, which goes at
// Close, and leave the stored one under the old key.
void KRT_BaseField::RequireRewritable() {
    FieldIndex* const index = GetIndex();
    const KRT_EmbededFile* const indexFile = index ? &index->GetFile() : nullptr;
    for (const KRT_EmbededFile* const file :
         {static_cast<const KRT_EmbededFile*>(GetEncipheredFile()), indexFile}) {
        if (file && file->Exists() && file->IsVolumeReadOnly())
            ThrowSystemError(platform::kAccessDenied);
    }
}

bool KRT_BaseField::ReEncrypt(const CipherPtr& oldDecryptor, const CipherPair& ciphers) {
    if (!WouldReEncrypt(oldDecryptor))
        return false;
    RewriteUnderKey(ciphers, HasOwnKey() ? ExampleOf(ciphers) : mColumn->keyExample);
    return true;
}

// The catalogue is told last; a failure there puts the files back as well.
void KRT_BaseField::RewriteUnderKey(const CipherPair& ciphers, std::string example) {
    const CipherPair oldCiphers = mColumn->ciphers;
    std::string oldExample = mColumn->keyExample;
    RewriteFiles(ciphers);
    ScopeGuard putBack([&] {
        RewriteFiles(oldCiphers);
        mColumn->keyExample = std::move(oldExample);
        SaveKeyProperties();
    });
    mColumn->keyExample = std::move(example);
    SaveKeyProperties();
    putBack.Dismiss();
}

void KRT_BaseField::UseEncryptionKey(const KeyPtr& key) {
    if (!mTable || !mTable->GetDataBase().IsOpen())
        throw xKRT_DatabaseIsNotOpened();
    if (!IsEncrypted())
        throw xKRT_WrongEncryptionKey();

    const CipherPair ciphers = MakeCipherPair(key);
    const std::string example = HasOwnKey() || !mOwner ? mColumn->keyExample : mOwner->GetKeyExample();
    Require(example.empty() || ExampleOf(ciphers) == example, ErrorCode::kWrongEncryptionKey);
    SetCipher(ciphers);
}

void KRT_BaseField::ChangeEncryptionKey(const KeyPtr& oldKey, const KeyPtr& newKey) {
    // Returning quietly would leave the values as readable as they were.
    if (IsReadOnly())
        ThrowSystemError(platform::kAccessDenied);
    const CipherPtr& decryptor = mColumn->ciphers.decryptor;
    const bool mayChange =
        !IsEncrypted() || (decryptor && IsSameCipher(decryptor, MakeCipherPair(oldKey).decryptor));
    if (IsLocked() || !mayChange)
        throw xKRT_WrongEncryptionKey();

    CipherPair ciphers = MakeCipherPair(newKey);
    std::string example = ExampleOf(ciphers);
    // Without a key of its own, the column is handed its table's at every opening.
    if (!ciphers.encryptor && mOwner) {
        if (mOwner->IsLocked())
            throw xKRT_WrongEncryptionKey();
        ciphers = mOwner->GetCiphers();
    }
    RequireRewritable();
    RewriteUnderKey(ciphers, std::move(example));
    FlushProperties();
    if (FieldDataBase* const database = GetDataBase())
        database->ClearUnusedSpace();
}

}  // namespace quenlo
