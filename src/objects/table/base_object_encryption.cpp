// A table's key: the database's, or one of its own, which the catalogue recognises by an example.

#include "objects/catalogue/sys_item.h"
#include "objects/database/database.h"

namespace quenlo {

bool ENX_BaseObject::IsEncrypted() const {
    return mCiphers.encryptor || IsLocked() ||
           (mCatalogueItem != 0 &&
            mDataBase.GetCatalogue().GetPropertyInt(mCatalogueItem, CatalogueID::kTableEncrypted) != 0);
}

std::string ENX_BaseObject::GetKeyExample() const {
    return HasOwnKey() ? mKeyExample : mDataBase.GetKeyExample();
}

bool ENX_BaseObject::IsLocked() const {
    if (HasOwnKey())
        return ExampleOf(mCiphers) != mKeyExample;
    return !mCiphers.encryptor && mDataBase.HasEncipheredData() && IsUserTable();
}

void ENX_BaseObject::RequireUnlocked() const {
    for (const auto& level : mChain) {
        for (const auto& field : level->GetFields())
            field->RequireUnlocked();
    }
}

// Inherited fields stay under the key of the table that declares them.
void ENX_BaseObject::SetKey(const CipherPair& ciphers) {
    mCiphers = ciphers;
    for (const auto& field : mRecordTable->GetFields())
        field->InheritEncryption();
}

void ENX_BaseObject::SetEncryption(const KeyPtr& key) {
    if (!mDataBase.IsOpen())
        throw xKRT_DatabaseIsNotOpened();
    const CipherPair ciphers = MakeCipherPair(key);
    const std::string example = GetKeyExample();
    const bool isEnciphered = HasOwnKey() || mDataBase.HasEncipheredData();
    if (!isEnciphered || (!example.empty() && ExampleOf(ciphers) != example))
        throw xKRT_WrongEncryptionKey();
    SetKey(ciphers);
    ReopenTables();
}

void ENX_BaseObject::ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey) {
    if (IsReadOnly())
        return;
    if (IsLocked() || (mCiphers.decryptor && !IsDecryptorOf(mCiphers.decryptor, oldKey)))
        throw xKRT_WrongEncryptionKey();

    CipherPair ciphers = MakeCipherPair(newKey);
    std::string example = ExampleOf(ciphers);
    // Without a key of its own, the table is handed the database's at every opening.
    if (!ciphers.encryptor && mDataBase.HasEncipheredData()) {
        ciphers = mDataBase.GetTableCiphers();
        if (!ciphers.encryptor)
            throw xKRT_WrongEncryptionKey();
    }
    ReEncryptFields(ciphers);
    mKeyExample = std::move(example);
    SaveKeyProperties();
    mDataBase.GetCatalogue().Flush();
    mDataBase.ClearUnusedSpace();
}

void ENX_BaseObject::ReEncrypt(const CipherPtr& oldDecryptor, const CipherPair& ciphers) {
    if (IsLocked() || !IsSameCipher(mCiphers.decryptor, oldDecryptor))
        return;
    ReEncryptFields(ciphers);
    const bool hadOwnKey = HasOwnKey();
    if (hadOwnKey)
        mKeyExample = ExampleOf(ciphers);
    if (hadOwnKey || !ciphers.encryptor)
        SaveKeyProperties();
}

void ENX_BaseObject::ReEncryptFields(const CipherPair& ciphers) {
    for (const auto& field : mRecordTable->GetFields())
        field->ReEncrypt(mCiphers.decryptor, ciphers);
    mCiphers = ciphers;
}

// Not for a locked table, whose ciphers say nothing of what is stored.
void ENX_BaseObject::SaveKeyProperties() {
    if (mCatalogueItem == 0)
        return;
    ENX_SysItem& catalogue = mDataBase.GetCatalogue();
    catalogue.SetPropertyInt(mCatalogueItem, CatalogueID::kTableEncrypted, mCiphers.encryptor != nullptr);
    if (HasOwnKey())
        catalogue.SetProperty(mCatalogueItem, CatalogueID::kTableKeyExample, mKeyExample);
    else
        catalogue.DeleteItem(catalogue.FindItem(mCatalogueItem, CatalogueID::kTableKeyExample));
}

}  // namespace quenlo
