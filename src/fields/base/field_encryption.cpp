// A column's ciphers: its table's, or those of its own key, which the catalogue recognises by an example.

#include "core/pages/page_file.h"
#include "core/text/number_text.h"
#include "fields/base/base_field.h"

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

void KRT_BaseField::RewriteFiles(const CipherPair& ciphers) {
    const CipherPtr oldDecryptor = mColumn->ciphers.decryptor;
    CreateIndex();
    if (KRT_EmbededFile* const file = GetEncipheredFile())
        file->ChangeCipher(oldDecryptor, ciphers.encryptor, ciphers.decryptor);
    mColumn->ciphers = ciphers;
    if (FieldIndex* const index = GetIndex())
        index->GetFile().ChangeCipher(oldDecryptor, ciphers.encryptor, ciphers.decryptor);
}

bool KRT_BaseField::ReEncrypt(const CipherPtr& oldDecryptor, const CipherPair& ciphers) {
    if (IsLocked() || IsReadOnly() || !IsSameCipher(mColumn->ciphers.decryptor, oldDecryptor))
        return false;
    RewriteFiles(ciphers);
    if (HasOwnKey())
        mColumn->keyExample = ExampleOf(ciphers);
    SaveKeyProperties();
    return true;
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
    if (IsReadOnly())
        return;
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
    RewriteFiles(ciphers);
    mColumn->keyExample = std::move(example);
    SaveKeyProperties();
    FlushProperties();
    if (FieldDataBase* const database = GetDataBase())
        database->ClearUnusedSpace();
}

}  // namespace quenlo
