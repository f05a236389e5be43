// The tables and links of an open database.

#include "objects/database/database.h"

#include "core/base/scope_guard.h"
#include "core/text/ascii.h"
#include "fields/factory/field_factory.h"
#include "objects/catalogue/sys_item.h"
#include "objects/links/relation.h"

namespace quenlo {
namespace {

template <class Test>
ENX_BaseObject* FindTable(const OwningArray<ENX_BaseObject>& tables, Test&& test) {
    for (const auto& table : tables) {
        if (test(*table))
            return table.get();
    }
    return nullptr;
}

}  // namespace

ENX_DataBase::ENX_DataBase() {
    InstallObjectPtrMaker(
        [](FieldSeed seed) -> std::unique_ptr<KRT_BaseField> { return std::make_unique<F_ObjectPTR>(seed); });
}

ENX_DataBase::~ENX_DataBase() {
    IgnoreFailure([&] { Close(); });
}

void ENX_DataBase::ReleaseDataBaseFiles() {
    while (DataBaseCursor* const cursor = mCursors.RemoveAt(1))
        cursor->ReleaseTables();
    mRelations.DeleteAll();
    mCatalogue = nullptr;
    // From the last, because a child's chain refers to its parent's.
    while (!mTables.IsEmpty())
        LeaveTable(*mTables.Get(mTables.Count()));

    mCatalogueItem = 0;
    mBaseObjectLastID = 0;
    mFieldLastID = 0;
    mTableCiphers = {};
    mPendingCiphers = {};
    mKeyExample.clear();
    mHasEncipheredData = false;
    mIsStreamLoaded = false;
    SetUpgradingPages(false);
    SetEncryption(nullptr);
    SetStructureEncryption(nullptr);
    KRT_DataBase::ReleaseDataBaseFiles();
}

KRT_Array<ENX_BaseObject> ENX_DataBase::GetUserTables() const {
    KRT_Array<ENX_BaseObject> tables;
    for (const auto& table : mTables) {
        if (table->IsUserTable())
            tables.Append(table.get());
    }
    return tables;
}

void ENX_DataBase::EnterTable(std::unique_ptr<ENX_BaseObject> table) {
    mTableNames.Add(table->GetName(), table.get());
    mTables.Append(std::move(table));
}

void ENX_DataBase::LeaveTable(ENX_BaseObject& table) {
    mTableNames.Remove(table.GetName(), &table);
    mTables.Remove(&table);
}

void ENX_DataBase::RenameTable(ENX_BaseObject& table, std::string_view oldName) {
    mTableNames.Rename(oldName, table.GetName(), &table);
}

ENX_BaseObject* ENX_DataBase::FindBaseObject(std::string_view name) const {
    return mTableNames.Find(name);
}

ENX_BaseObject* ENX_DataBase::FindUserTable(std::string_view name) const {
    return mTableNames.Find(name, [](const ENX_BaseObject& table) { return table.IsUserTable(); });
}

ENX_BaseObject* ENX_DataBase::FindBaseObjectByID(int32_t id) const {
    return FindTable(mTables, [&](const ENX_BaseObject& table) { return table.GetID() == id; });
}

ENX_BaseObject* ENX_DataBase::CreateBaseObject(std::optional<std::string_view> name) {
    if (IsReadOnly())
        return nullptr;
    ENX_BaseObject& table = ENX_BaseObject::Make(*this, name);
    // Until the catalogue names the table, files that a failure left are no one's.
    table.InitTables();
    table.SaveToCatalogue();
    return &table;
}

int32_t ENX_DataBase::NextBaseObjectID() {
    // The ids above are those of the catalogue's tables.
    Require(mBaseObjectLastID < GetCatalogue().GetID() - 1, ErrorCode::kBaseObject);
    ++mBaseObjectLastID;
    SaveBaseObjectLastID();
    return mBaseObjectLastID;
}

int32_t ENX_DataBase::NextSystemBaseObjectID() const {
    int32_t id = -1;
    while (FindBaseObjectByID(id))
        --id;
    return id;
}

void ENX_DataBase::RecalcBaseObjectLastID() {
    for (const ENX_BaseObject* const table : GetUserTables())
        mBaseObjectLastID = std::max(mBaseObjectLastID, table->GetID());
    SaveBaseObjectLastID();
}

void ENX_DataBase::SaveBaseObjectLastID() {
    if (mCatalogueItem == 0)
        return;
    mCatalogue->SetPropertyInt(mCatalogueItem, CatalogueID::kBaseObjectLastID, mBaseObjectLastID);
    mCatalogue->Flush();
}

ENX_Relation& ENX_DataBase::AddRelation(std::unique_ptr<ENX_Relation> relation) {
    relation->EnterDataBase(*this);
    return *mRelations.Append(std::move(relation));
}

void ENX_DataBase::ReindexAll() {
    for (const auto& table : mTables)
        table->Reindex();
}

void ENX_DataBase::DefragmentTables() {
    for (const auto& table : mTables)
        table->DefragmentIndexes();
}

void ENX_DataBase::DefragmentAll() {
    DefragmentTables();
    Defragment();
}

bool ENX_DataBase::Diagnose(std::string& report, bool verbose) {
    bool sound = true;
    for (const auto& table : mTables)
        sound &= table->Diagnose(report, verbose);
    return sound;
}

void ENX_DataBase::ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey) {
    if (!IsOpen())
        throw xKRT_DatabaseIsNotOpened();
    // Returning quietly would leave the values as readable as they were.
    if (IsReadOnly())
        ThrowSystemError(platform::kAccessDenied);
    const CipherPair oldCiphers = mTableCiphers;
    if (mHasEncipheredData && !IsDecryptorOf(oldCiphers.decryptor, oldKey))
        throw xKRT_WrongEncryptionKey();
    ChangeDataKey(MakeCipherPair(newKey));
}

void ENX_DataBase::ChangeDataKey(const CipherPair& ciphers) {
    const CipherPair oldCiphers = mTableCiphers;
    const KRT_Array<ENX_BaseObject> tables = GetUserTables();
    for (ENX_BaseObject* const table : tables)
        table->RequireRewritable(oldCiphers.decryptor);
    // A record deleted since the last flush comes back after a crash, and the rewritten files must hold it.
    Flush();

    // A failure puts back the tables already rewritten, newest first. One that fails to go back stays under
    // the new key, and the change run again rewrites just the others.
    const CipherPair oldDataCiphers = GetDataCiphers();
    const std::string oldExample = mKeyExample;
    const bool hadEncipheredData = mHasEncipheredData;
    std::vector<ENX_BaseObject*> rewritten;
    ScopeGuard putBack([&] {
        SetDataCiphers(oldDataCiphers);
        mTableCiphers = oldCiphers;
        mKeyExample = oldExample;
        mHasEncipheredData = hadEncipheredData;
        for (auto table = rewritten.rbegin(); table != rewritten.rend(); ++table)
            (*table)->ReEncrypt(ciphers.decryptor, oldCiphers);
        SaveKeyProperties();
    });
    for (ENX_BaseObject* const table : tables) {
        if (table->ReEncrypt(oldCiphers.decryptor, ciphers))
            rewritten.push_back(table);
    }
    SetDataCiphers(ciphers);
    TakeDataKey();
    SaveKeyProperties();
    putBack.Dismiss();
    // Until the database's new key is stored, the fields rewritten are read by the key of their files alone.
    mCatalogue->Flush();
    for (ENX_BaseObject* const table : rewritten)
        table->SettleKeyChange();
    mCatalogue->Flush();
    ClearUnusedSpace();
}

}  // namespace quenlo
