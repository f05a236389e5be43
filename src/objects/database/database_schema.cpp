// Loading a database's settings, tables and links from its catalogue, and saving them there.

#include <unordered_map>

#include "core/base/scope_guard.h"
#include "core/text/ascii.h"
#include "fields/base/key_change_mark.h"
#include "objects/catalogue/sys_item.h"
#include "objects/database/database.h"

namespace quenlo {

using enum CatalogueID;

ENX_SysItem& ENX_DataBase::GetCatalogue() const {
    if (!mCatalogue)
        throw xKRT_DatabaseIsNotOpened();
    return *mCatalogue;
}

FieldCatalogue* ENX_DataBase::GetFieldCatalogue() {
    return mCatalogue;
}

void ENX_DataBase::CreateCatalogue(bool isNew) {
    mCatalogue = &ENX_SysItem::Make(*this);
    TakeDataKey();
    if (isNew)
        mCatalogue->GetDescriptions().Fill();
}

void ENX_DataBase::LoadFromCatalogue() {
    ENX_SysItem& catalogue = *mCatalogue;
    mCatalogueItem = catalogue.FindItem(0, kDatabase);

    KRT_DateFormat& dateFormat = EditDateFormat();
    dateFormat.order = static_cast<DateOrder>(catalogue.GetPropertyInt(mCatalogueItem, kDateFormat) & 0xFF);
    dateFormat.dateSep = catalogue.GetProperty(mCatalogueItem, kDateSep)[0];
    dateFormat.timeSep = catalogue.GetProperty(mCatalogueItem, kTimeSep)[0];
    LoadKeyProperties();
    mBaseObjectLastID = std::max(0, catalogue.GetPropertyInt(mCatalogueItem, kBaseObjectLastID));
    mFieldLastID = catalogue.GetPropertyUnsigned(mCatalogueItem, kFieldLastID);
    mTimeOut = catalogue.GetPropertyUnsigned(mCatalogueItem, kTimeOut);

    LoadTables();
    for (const RecID item : catalogue.FindItems(mCatalogueItem, kLink))
        ENX_Link::MakeFromCatalogue(*this, item);
    // A failure leaves the mark as it is, which still tells as long as no segment moves.
    for (ENX_BaseObject* const table : GetUserTables())
        IgnoreFailure([&] { table->SettleKeyExchanges(); });
    if (mBaseObjectLastID == 0)
        RecalcBaseObjectLastID();
}

void ENX_DataBase::LoadKeyProperties() {
    mHasEncipheredData = mCatalogue->GetPropertyInt(mCatalogueItem, kDatabaseEncrypted) != 0;
    // The example of a key that was removed stays in the catalogue.
    mKeyExample = mHasEncipheredData ? mCatalogue->GetProperty(mCatalogueItem, kDatabaseKeyExample) : "";

    const CipherPtr given = GetDataEncryptor();
    if (!given || (mHasEncipheredData && (mKeyExample.empty() || mKeyExample == given->GetExample())))
        return;
    if (mHasEncipheredData)
        throw xKRT_WrongEncryptionKey();
    // The tables load as without a key, until `FinishOpening` knows whether this one is that of a change
    // cut short.
    mPendingCiphers = GetDataCiphers();
    SetDataCiphers({});
    TakeDataKey();
}

// A change from no key that a crash cut short leaves the database without a stored key and the fields that
// it reached marked, some of them under two keys, which neither key reads. Given the new key, a writable
// open finishes the change, as the change run again does; a read-only one reads as without the key.
void ENX_DataBase::FinishOpening() {
    const CipherPair ciphers = std::exchange(mPendingCiphers, {});
    if (!ciphers.encryptor)
        return;
    if (!IsCutShortChangeTo(ciphers))
        throw xKRT_WrongEncryptionKey();
    if (!IsReadOnly())
        ChangeDataKey(ciphers);
}

bool ENX_DataBase::IsCutShortChangeTo(const CipherPair& ciphers) const {
    const std::string example = ExampleOf(ciphers);
    for (ENX_BaseObject* const table : GetUserTables()) {
        for (const auto& field : table->GetRecordTable().GetFields()) {
            const std::optional<KeyChangeMark> mark = field->GetKeyChange();
            if (mark && !mark->ownBefore && !mark->ownAfter && mark->oldExample.empty() &&
                mark->newExample == example)
                return true;
        }
    }
    return false;
}

// In the order of the items, but a parent before its children: item numbers are reused.
void ENX_DataBase::LoadTables() {
    const KRT_ArraySet items = mCatalogue->FindItems(mCatalogueItem, kBaseObject);
    std::unordered_map<std::string, RecID> itemsByName;
    for (const RecID item : items)
        itemsByName.emplace(UpperCased(mCatalogue->GetProperty(item, kTableName)), item);
    itemsByName.erase("");

    KRT_BitSet pending(mCatalogue->GetRecordTable().GetHighestRecord(), items);
    std::vector<RecID> lineage;
    for (RecID item : items) {
        while (pending.Include(item)) {
            pending.Remove(item);
            lineage.push_back(item);
            const auto parent = itemsByName.find(UpperCased(mCatalogue->GetProperty(item, kParent)));
            item = parent != itemsByName.end() ? parent->second : 0;
        }
        for (; !lineage.empty(); lineage.pop_back())
            ENX_BaseObject::LoadFromCatalogue(*this, lineage.back());
    }
}

void ENX_DataBase::SaveToCatalogue() {
    ENX_SysItem& catalogue = GetCatalogue();
    if (IsReadOnly())
        return;
    if (mCatalogueItem == 0)
        mCatalogueItem = catalogue.AddItem(0, kDatabase);

    const KRT_DateFormat& dateFormat = GetDateFormat();
    catalogue.SetPropertyInt(mCatalogueItem, kDateFormat, static_cast<int32_t>(dateFormat.order));
    catalogue.SetProperty(mCatalogueItem, kDateSep, {&dateFormat.dateSep, 1});
    catalogue.SetProperty(mCatalogueItem, kTimeSep, {&dateFormat.timeSep, 1});
    SaveKeyProperties();
    catalogue.SetPropertyInt(mCatalogueItem, kStructureEncrypted, catalogue.GetEncryptor() != nullptr);
    catalogue.SetPropertyInt(mCatalogueItem, kBaseObjectLastID, mBaseObjectLastID);
    catalogue.SetPropertyInt(mCatalogueItem, kFieldLastID, static_cast<int32_t>(mFieldLastID));
    catalogue.SetPropertyInt(mCatalogueItem, kTimeOut, static_cast<int32_t>(mTimeOut));

    for (ENX_BaseObject* const table : GetUserTables())
        table->SaveToCatalogue();
    for (ENX_Link* const link : mLinks) {
        // The catalogue's own pointers are built in.
        if (const ENX_BaseObject* const table = link->GetBranchTable(1); !table || table->IsUserTable())
            link->SaveToCatalogue();
    }
    Flush();
}

// Declares the stored data to be under the key that the database holds now.
void ENX_DataBase::TakeDataKey() {
    mTableCiphers = GetDataCiphers();
    mKeyExample = ExampleOf(mTableCiphers);
    mHasEncipheredData = !mKeyExample.empty();
}

// From what is known of the stored data, so that a database opened without its key stays marked.
void ENX_DataBase::SaveKeyProperties() {
    mCatalogue->SetPropertyInt(mCatalogueItem, kDatabaseEncrypted, mHasEncipheredData);
    if (!mKeyExample.empty())
        mCatalogue->SetProperty(mCatalogueItem, kDatabaseKeyExample, mKeyExample);
}

std::string ENX_DataBase::GetOwnProperty(StorageProperty property) {
    return mCatalogue->GetProperty(mCatalogueItem, static_cast<CatalogueID>(property));
}

void ENX_DataBase::SetOwnProperty(StorageProperty property, std::string_view value) {
    mCatalogue->SetProperty(mCatalogueItem, static_cast<CatalogueID>(property), value);
    mCatalogue->Flush();
}

CipherPair ENX_DataBase::GetCatalogueCiphers() const {
    return mCatalogue->GetCiphers();
}

std::vector<KRT_EmbededFile*> ENX_DataBase::GetCatalogueKeyedFiles() {
    std::vector<KRT_EmbededFile*> files;
    for (const auto& field : mCatalogue->GetRecordTable().GetFields()) {
        for (KRT_EmbededFile* const file : field->GetKeyedFiles()) {
            if (file)
                files.push_back(file);
        }
    }
    return files;
}

void ENX_DataBase::TakeCatalogueCiphers(const CipherPair& ciphers) {
    mCatalogue->TakeKey(ciphers);
}

}  // namespace quenlo
