// A table's key: the database's, or one of its own, which the catalogue recognises by an example.

#include "core/base/scope_guard.h"
#include "fields/base/key_change_mark.h"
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
    if (!isEnciphered || (!example.empty() && ExampleOf(ciphers) != example)) {
        if (!IsFinishedBy(ciphers))
            throw xKRT_WrongEncryptionKey();
        ChangeKeyTo(key);
        return;
    }
    SetKey(ciphers);
    ReopenTables();
    for (const auto& field : mRecordTable->GetFields())
        field->SettleOpenedKeyChange();
}

void ENX_BaseObject::ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey) {
    // Returning quietly would leave the values as readable as they were.
    if (IsReadOnly())
        ThrowSystemError(platform::kAccessDenied);
    if (IsLocked() || (mCiphers.decryptor && !IsDecryptorOf(mCiphers.decryptor, oldKey)))
        throw xKRT_WrongEncryptionKey();
    ChangeKeyTo(newKey);
}

// A change cut short before the table stored its new key leaves the table under the old one and its fields
// marked, some of them under two keys, which neither key reads. With the old key in hand and the new one
// given, the change can go on from where it stopped, as the change run again does.
bool ENX_BaseObject::IsFinishedBy(const CipherPair& ciphers) const {
    if (!ciphers.encryptor || IsReadOnly() || IsLocked())
        return false;
    const std::string from = ExampleOf(mCiphers);
    const std::string to = ExampleOf(ciphers);
    for (const auto& field : mRecordTable->GetFields()) {
        const std::optional<KeyChangeMark> mark = field->GetKeyChange();
        if (mark && !mark->ownAfter && mark->newExample == to && mark->oldExample == from)
            return true;
    }
    return false;
}

void ENX_BaseObject::ChangeKeyTo(const KeyPtr& newKey) {
    CipherPair ciphers = MakeCipherPair(newKey);
    std::string example = ExampleOf(ciphers);
    // Without a key of its own, the table is handed the database's at every opening.
    if (!ciphers.encryptor && mDataBase.HasEncipheredData()) {
        ciphers = mDataBase.GetTableCiphers();
        if (!ciphers.encryptor)
            throw xKRT_WrongEncryptionKey();
    }
    RequireRewritable(mCiphers.decryptor);
    // A record deleted since the last flush comes back after a crash, and the rewritten files must hold it.
    Flush();
    RewriteUnderKey(ciphers, std::move(example), true);
    // Until the table's new key is stored, its fields are read by the key of their files alone.
    mDataBase.GetCatalogue().Flush();
    SettleKeyChange();
    mDataBase.GetCatalogue().Flush();
    mDataBase.ClearUnusedSpace();
}

void ENX_BaseObject::SettleKeyChange() {
    for (const auto& field : mRecordTable->GetFields())
        field->SettleKeyChange();
}

void ENX_BaseObject::SettleKeyExchanges() {
    for (const auto& field : mRecordTable->GetFields())
        field->SettleExchanges();
}

bool ENX_BaseObject::WouldReEncrypt(const CipherPtr& oldDecryptor) const {
    return !IsLocked() && IsSameCipher(mCiphers.decryptor, oldDecryptor);
}

void ENX_BaseObject::RequireRewritable(const CipherPtr& oldDecryptor) {
    if (!WouldReEncrypt(oldDecryptor))
        return;
    for (const auto& field : mRecordTable->GetFields()) {
        if (field->WouldReEncrypt(mCiphers.decryptor))
            field->RequireRewritable();
    }
}

void ENX_BaseObject::TakeKey(const CipherPair& ciphers) {
    SetKey(ciphers);
    ReopenTables();
}

bool ENX_BaseObject::ReEncrypt(const CipherPtr& oldDecryptor, const CipherPair& ciphers) {
    if (!WouldReEncrypt(oldDecryptor))
        return false;
    const bool hadOwnKey = HasOwnKey();
    RewriteUnderKey(ciphers, hadOwnKey ? ExampleOf(ciphers) : mKeyExample, hadOwnKey || !ciphers.encryptor);
    return true;
}

// The catalogue is told last; a failure there puts the fields back as well.
void ENX_BaseObject::RewriteUnderKey(const CipherPair& ciphers, std::string example, bool saveKey) {
    const CipherPair oldCiphers = mCiphers;
    std::string oldExample = mKeyExample;
    const std::vector<KRT_BaseField*> rewritten = ReEncryptFields(ciphers);
    ScopeGuard putBack([&] {
        PutBackFields(rewritten, ciphers.decryptor, oldCiphers);
        mKeyExample = std::move(oldExample);
        if (saveKey)
            SaveKeyProperties();
    });
    mKeyExample = std::move(example);
    if (saveKey)
        SaveKeyProperties();
    putBack.Dismiss();
}

// A failure puts back the fields already rewritten and leaves the table's ciphers alone.
std::vector<KRT_BaseField*> ENX_BaseObject::ReEncryptFields(const CipherPair& ciphers) {
    std::vector<KRT_BaseField*> rewritten;
    const CipherPair oldCiphers = mCiphers;
    ScopeGuard putBack([&] { PutBackFields(rewritten, ciphers.decryptor, oldCiphers); });
    for (const auto& field : mRecordTable->GetFields()) {
        if (field->ReEncrypt(oldCiphers.decryptor, ciphers))
            rewritten.push_back(&*field);
    }
    putBack.Dismiss();
    mCiphers = ciphers;
    return rewritten;
}

// Newest first. The table takes `ciphers` at once: where a field fails to go back, it stays under its new
// key, and the change run again rewrites just the others.
void ENX_BaseObject::PutBackFields(const std::vector<KRT_BaseField*>& rewritten, const CipherPtr& present,
                                   const CipherPair& ciphers) {
    mCiphers = ciphers;
    for (auto field = rewritten.rbegin(); field != rewritten.rend(); ++field)
        (*field)->ReEncrypt(present, ciphers);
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
