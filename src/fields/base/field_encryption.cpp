// A column's ciphers: its table's, or those of its own key, which the catalogue recognises by an example.

#include "core/base/scope_guard.h"
#include "core/pages/page_file.h"
#include "core/text/number_text.h"
#include "fields/base/base_field.h"
#include "fields/base/field_index.h"
#include "fields/base/key_change_mark.h"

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
    // Halfway through a key change, by the key of the side that every file is on, if any.
    if (const std::optional<KeyChangeMark> mark = GetKeyChange()) {
        const std::optional<std::string> example = mark->GetReadingExample();
        return example && *example == ExampleOf(ciphers);
    }
    if (HasOwnKey())
        return ExampleOf(ciphers) == mColumn->keyExample;
    if (!mOwner || !mOwner->IsLocked() || !(IsStored() || IsMethod()))
        return true;
    const std::string example = mOwner->GetKeyExample();
    return ciphers.encryptor && (example.empty() || ExampleOf(ciphers) == example);
}

std::optional<KeyChangeMark> KRT_BaseField::GetKeyChange() const {
    return KeyChangeMark::Parse(mColumn->keyExample);
}

void KRT_BaseField::LoadKeyChange(FieldCatalogue& catalogue) {
    if (GetCatalogueItem() != 0 || GetKeyItem() == 0)
        return;
    const std::string state = catalogue.GetProperty(GetKeyItem(), FieldProperty::kEncryptedExample);
    mColumn->keyExample = KeyChangeMark::Parse(state) ? state : std::string();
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

namespace {

using Side = KeyChangeMark::Side;

Side Other(Side side) {
    return side == Side::kNew ? Side::kOld : Side::kNew;
}

}  // namespace

void KRT_BaseField::SaveKeyChange(const KeyChangeMark& mark) {
    mColumn->keyExample = mark.Format();
    // The example counts only where the column is marked as encrypted, and so reaches the disk first.
    FieldCatalogue* const catalogue = GetWritableCatalogue();
    if (catalogue && ParseLong(catalogue->GetProperty(GetCatalogueItem(), FieldProperty::kEncrypted)) == 0) {
        SaveProperty(FieldProperty::kEncryptedExample, mColumn->keyExample);
        FlushProperties();
    }
    SaveKeyProperties();
    FlushProperties();
}

// Each file is told to the catalogue as exchanging, with the first segments that show afterwards whether
// the exchange took place, before its copy takes its place, and as done after it, with the next file or at
// the end. A file whose exchange was cut short is settled first, by the segment it starts with. Where the
// column has no item in a catalogue, as the catalogue's own columns, there is nothing to tell.
std::array<KRT_EmbededFile*, 2> KRT_BaseField::GetKeyedFiles() {
    CreateIndex();
    FieldIndex* const index = GetIndex();
    return {GetEncipheredFile(), index ? &index->GetFile() : nullptr};
}

bool KRT_BaseField::SettleExchange(KeyChangeMark::File& state, const KRT_EmbededFile* file) {
    if (!state.exchanging)
        return true;
    const uint32_t first = file ? file->GetFirstSegment() : 0;
    if (first != state.copyFirst && first != state.ownFirst)
        return false;
    state = {.side = first == state.copyFirst ? state.side : Other(state.side)};
    return true;
}

// Before anything can move the segments that tell whether an exchange took place.
void KRT_BaseField::SettleExchanges() {
    std::optional<KeyChangeMark> mark = GetKeyChange();
    if (!mark || !GetWritableKeyCatalogue())
        return;
    if (!mark->GetSide()) {
        const std::array<KRT_EmbededFile*, 2> files = GetKeyedFiles();
        const KeyChangeMark found = *mark;
        for (size_t i = 0; i < files.size(); ++i)
            SettleExchange(mark->files[i], files[i]);
        if (mark->Format() == found.Format())
            return;
        SaveKeyChange(*mark);
        // The files may now all be on the side of the key that the column was given.
        SetCipher(CipherPair(mColumn->ciphers));
    }
    SettleOpenedKeyChange();
}

// Every file is on one side, and the key of that side opens the column: what a change cut short before the
// catalogue said so leaves, and what the owner's stored key confirms where the column follows it.
void KRT_BaseField::SettleOpenedKeyChange() {
    const std::optional<KeyChangeMark> mark = GetKeyChange();
    const std::optional<Side> side = mark ? mark->GetSide() : std::nullopt;
    if (!side || IsLocked() || !GetWritableKeyCatalogue())
        return;
    const bool own = *side == Side::kNew ? mark->ownAfter : mark->ownBefore;
    const std::string& example = mark->ExampleOf(*side);
    if (!own && (!mOwner || mOwner->IsLocked() || ExampleOf(mOwner->GetCiphers()) != example))
        return;
    mColumn->keyExample = own ? example : std::string();
    SaveKeyProperties();
    FlushProperties();
}

void KRT_BaseField::MoveFiles(KeyChangeMark& mark, KeyChangeMark::Side side, const CipherPair& oldCiphers,
                              const CipherPair& newCiphers) {
    const std::array<KRT_EmbededFile*, 2> files = GetKeyedFiles();
    const bool told = GetWritableKeyCatalogue() != nullptr;
    const auto ciphersOf = [&](Side of) -> const CipherPair& {
        return of == Side::kNew ? newCiphers : oldCiphers;
    };
    for (size_t i = 0; i < files.size(); ++i) {
        KRT_EmbededFile* const file = files[i];
        KeyChangeMark::File& state = mark.files[i];
        // Where the segments have moved since, nothing tells which key the file is under.
        Require(SettleExchange(state, file), ErrorCode::kWrongEncryptionKey);
        if (!file || !file->Exists()) {
            state = {.side = side};
            continue;
        }
        const CipherPair& present = ciphersOf(state.side);
        const CipherPair& target = ciphersOf(side);
        if (!IsSameCipher(file->GetDecryptor(), present.decryptor))
            file->SetCiphers(present);
        if (state.side == side)
            continue;
        file->ChangeCipher(
            present.decryptor, target.encryptor, target.decryptor,
            [&](uint32_t ownFirst, uint32_t copyFirst) {
                if (!told)
                    return;
                state = {.side = side, .exchanging = true, .ownFirst = ownFirst, .copyFirst = copyFirst};
                SaveKeyChange(mark);
            });
        Require(IsSameCipher(file->GetDecryptor(), target.decryptor));
        state = {.side = side};
    }
    if (told)
        SaveKeyChange(mark);
}

bool KRT_BaseField::WouldReEncrypt(const CipherPtr& oldDecryptor) const {
    if (IsReadOnly())
        return false;
    // A change cut short goes on from the key that the column's owner still has.
    if (GetKeyChange())
        return IsSameCipher(mColumn->ciphers.decryptor, oldDecryptor);
    return !IsLocked() && IsSameCipher(mColumn->ciphers.decryptor, oldDecryptor);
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
    const std::optional<KeyChangeMark> mark = GetKeyChange();
    RewriteUnderKey(mColumn->ciphers, ciphers, mark ? mark->ownAfter : HasOwnKey());
    return true;
}

// Until `SettleKeyChange`, the catalogue names the column's files by the key that each is under. A failure
// takes the files back, as far as the disk lets it; where it does not, each file stays marked with its key.
void KRT_BaseField::RewriteUnderKey(const CipherPair& from, const CipherPair& to, bool ownAfter) {
    std::optional<KeyChangeMark> mark = GetKeyChange();
    if (!mark) {
        mark = KeyChangeMark{.oldExample = ExampleOf(from),
                             .newExample = ExampleOf(to),
                             .ownBefore = HasOwnKey(),
                             .ownAfter = ownAfter,
                             .files = {}};
    }
    // The same change run again, or one that takes the files back to where the cut-short one began.
    Side side = Side::kNew;
    if (ExampleOf(to) != mark->newExample) {
        Require(ExampleOf(to) == mark->oldExample && ExampleOf(from) == mark->newExample,
                ErrorCode::kWrongEncryptionKey);
        side = Side::kOld;
    } else {
        Require(ExampleOf(from) == mark->oldExample, ErrorCode::kWrongEncryptionKey);
    }
    const CipherPair& oldCiphers = side == Side::kNew ? from : to;
    const CipherPair& newCiphers = side == Side::kNew ? to : from;
    ScopeGuard putBack([&] {
        MoveFiles(*mark, Other(side), oldCiphers, newCiphers);
        SetCipher(from);
        // A put-back that fails leaves the files under the new key while the owner, in memory, still has
        // it, though what it stores is the old one: the mark stays, for the change run again.
        if (side == Side::kNew || mark->ownAfter)
            SettleKeyChange();
    });
    MoveFiles(*mark, side, oldCiphers, newCiphers);
    putBack.Dismiss();
    SetCipher(to);
    if (side == Side::kOld)
        SettleKeyChange();
}

void KRT_BaseField::SettleKeyChange() {
    const std::optional<KeyChangeMark> mark = GetKeyChange();
    const std::optional<Side> side = mark ? mark->GetSide() : std::nullopt;
    if (!side)
        return;
    const bool own = *side == Side::kNew ? mark->ownAfter : mark->ownBefore;
    const std::string& example = mark->ExampleOf(*side);
    // The owner's stored key is the old one until the change is done; following it, the column must have
    // its files under the owner's key.
    if (*side == Side::kNew && !own && (!mOwner || ExampleOf(mOwner->GetCiphers()) != example))
        return;
    mColumn->keyExample = own ? example : std::string();
    SaveKeyProperties();
}

void KRT_BaseField::UseEncryptionKey(const KeyPtr& key) {
    if (!mTable || !mTable->GetDataBase().IsOpen())
        throw xKRT_DatabaseIsNotOpened();
    if (!IsEncrypted())
        throw xKRT_WrongEncryptionKey();

    const CipherPair ciphers = MakeCipherPair(key);
    if (const std::optional<KeyChangeMark> mark = GetKeyChange()) {
        if (!IsOpenedBy(ciphers)) {
            const std::optional<CipherPair> from = FindOldCiphers(*mark, ciphers);
            Require(from.has_value(), ErrorCode::kWrongEncryptionKey);
            ChangeKey(*from, ciphers, mark->ownAfter);
            return;
        }
    } else {
        const std::string example = HasOwnKey() || !mOwner ? mColumn->keyExample : mOwner->GetKeyExample();
        Require(example.empty() || ExampleOf(ciphers) == example, ErrorCode::kWrongEncryptionKey);
    }
    SetCipher(ciphers);
    SettleOpenedKeyChange();
}

void KRT_BaseField::ChangeEncryptionKey(const KeyPtr& oldKey, const KeyPtr& newKey) {
    // Returning quietly would leave the values as readable as they were.
    if (IsReadOnly())
        ThrowSystemError(platform::kAccessDenied);
    CipherPair from = mColumn->ciphers;
    if (GetKeyChange()) {
        // Cut short: the column is read by neither key, and the mark says which the old one was.
        from = MakeCipherPair(oldKey);
        if (!from.encryptor && mOwner && !mOwner->IsLocked())
            from = mOwner->GetCiphers();
    } else {
        const CipherPtr& decryptor = mColumn->ciphers.decryptor;
        const bool mayChange =
            !IsEncrypted() || (decryptor && IsSameCipher(decryptor, MakeCipherPair(oldKey).decryptor));
        if (IsLocked() || !mayChange)
            throw xKRT_WrongEncryptionKey();
    }

    CipherPair ciphers = MakeCipherPair(newKey);
    const bool ownKey = ciphers.encryptor != nullptr;
    // Without a key of its own, the column is handed its table's at every opening.
    if (!ciphers.encryptor && mOwner) {
        if (mOwner->IsLocked())
            throw xKRT_WrongEncryptionKey();
        ciphers = mOwner->GetCiphers();
    }
    ChangeKey(from, ciphers, ownKey);
}

// A change of the column's own key cut short leaves the column marked, with files under two keys that neither
// reads, or under the new one while the catalogue still names the old. Given the new key while its owner
// has the old one, the change goes on from where it stopped, as the change run again does. A column whose
// old key was its own has it nowhere else, and waits for the change to be run again.
std::optional<CipherPair> KRT_BaseField::FindOldCiphers(const KeyChangeMark& mark,
                                                        const CipherPair& to) const {
    if (!to.encryptor || !mark.ownAfter || mark.ownBefore || mark.newExample != ExampleOf(to) ||
        IsReadOnly() || !GetWritableKeyCatalogue())
        return std::nullopt;
    const CipherPair from = mOwner ? mOwner->GetCiphers() : CipherPair();
    if ((mOwner && mOwner->IsLocked()) || ExampleOf(from) != mark.oldExample)
        return std::nullopt;
    return from;
}

void KRT_BaseField::ChangeKey(const CipherPair& from, const CipherPair& ciphers, bool ownKey) {
    RequireRewritable();
    // A record deleted since the last flush comes back after a crash, and the rewritten files must hold it.
    if (mTable)
        mTable->Flush();
    RewriteUnderKey(from, ciphers, ownKey);
    SettleKeyChange();
    FlushProperties();
    if (FieldDataBase* const database = GetDataBase())
        database->ClearUnusedSpace();
}

}  // namespace quenlo
