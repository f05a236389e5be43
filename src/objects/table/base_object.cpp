// A table's life: its making, its chain, its place in the catalogue, its links and its end.

#include "objects/table/base_object.h"

#include <utility>

#include "core/base/first_failure.h"
#include "core/base/scope_guard.h"
#include "core/text/number_text.h"
#include "objects/catalogue/sys_item.h"
#include "objects/database/database.h"
#include "objects/links/relation.h"
#include "objects/links/table_ptr.h"
#include "objects/table/field_aside.h"

namespace quenlo {
namespace {

constexpr size_t kBannerWidth = 72;

}  // namespace

ENX_BaseObject::ENX_BaseObject(ENX_DataBase& database, Definition definition)
    : mDataBase(database), mDefinition(std::move(definition)) {
    if (GetParent())
        GetParent()->AddChild(*this);
}

ENX_BaseObject::~ENX_BaseObject() {
    for (ENX_Link* const link : KRT_Array<ENX_Link>(mLinks)) {
        if (auto* const pointer = dynamic_cast<F_ObjectPTR*>(link); pointer && pointer->GetTarget() == this)
            pointer->SetTargetNoSave(nullptr, pointer->GetDeletionControl());
    }
    // The own level goes first: its formulas read the levels above.
    while (!mChain.IsEmpty())
        mChain.RemoveAt(mChain.Count());
    if (GetParent())
        GetParent()->RemoveChild(*this);
}

ENX_BaseObject& ENX_BaseObject::Make(ENX_DataBase& database, std::optional<std::string_view> name,
                                     ENX_BaseObject* parent, InheritanceType inheritance, bool temporary) {
    const int32_t id = temporary ? database.NextSystemBaseObjectID() : database.NextBaseObjectID();
    return Make(database, Definition{name ? std::string(StoredName(*name)) : "Object " + IntegerText(id), id,
                                     parent, inheritance});
}

ENX_BaseObject& ENX_BaseObject::Make(ENX_DataBase& database, Definition definition) {
    auto owned = std::make_unique<ENX_BaseObject>(database, std::move(definition));
    ENX_BaseObject& table = *owned;
    Adopt(std::move(owned), table.IsTemporary() ? TableKind::kTemporary : TableKind::kUser,
          database.GetTableCiphers());
    return table;
}

void ENX_BaseObject::Adopt(std::unique_ptr<ENX_BaseObject> table, TableKind kind, CipherPair ciphers) {
    table->mCiphers = std::move(ciphers);
    table->PostInit(kind);
    ENX_DataBase& database = table->mDataBase;
    database.EnterTable(std::move(table));
}

void ENX_BaseObject::PostInit(TableKind kind) {
    if (GetParent())
        GetParent()->AddChainTablesTo(*this);
    MakeRecordTable(kind);
    CollectFields();
}

void ENX_BaseObject::AddChainTablesTo(ENX_BaseObject& child) const {
    ENX_ObjectTable* previous = nullptr;
    for (const auto& level : mChain)
        previous = child.mChain.Append(level->MakeChainTable(child, previous));
}

void ENX_BaseObject::MakeRecordTable(TableKind kind) {
    ENX_ObjectTable* const previous = mChain.Get(mChain.Count());
    mRecordTable = mChain.Append(
        std::make_unique<ENX_ObjectTable>(*this, static_cast<uint32_t>(GetID()), kind, previous));
    mRecordTable->AddSystemFields();
}

void ENX_BaseObject::AddChild(ENX_BaseObject& child) {
    const InheritanceType kind = child.GetInheritanceType();
    if (mChildrenKind != InheritanceType::kNone && kind != mChildrenKind)
        throw xENX_WrongChildType();
    if (kind == InheritanceType::kExclusive || kind == InheritanceType::kShared)
        mChildrenKind = kind;
    mChildren.Append(&child);
}

void ENX_BaseObject::RemoveChild(const ENX_BaseObject& child) {
    mChildren.Remove(&child);
    if (mChildren.IsEmpty())
        mChildrenKind = InheritanceType::kNone;
}

void ENX_BaseObject::InitTables() {
    for (const auto& level : mChain)
        level->Init();
}

void ENX_BaseObject::ReopenTables() {
    for (const auto& level : mChain)
        level->Reopen();
}

// The own level goes first: it stores the records that the levels above add or remove in the order that its
// records need. The levels above are then left with the values that were changed in place.
void ENX_BaseObject::Flush() {
    for (uint32_t level = mChain.Count(); level >= 1; --level)
        mChain.Get(level)->Flush();
}

void ENX_BaseObject::SetName(std::string_view wholeName) {
    const std::string_view name = StoredName(wholeName);
    if (name == GetName() || IsReadOnly())
        return;
    const std::string oldName = std::exchange(mDefinition.name, std::string(name));
    mDataBase.RenameTable(*this, oldName);
    if (mCatalogueItem == 0)
        return;

    // Children and relations store the table by its name.
    ENX_SysItem& catalogue = mDataBase.GetCatalogue();
    catalogue.SetProperty(mCatalogueItem, CatalogueID::kTableName, GetName());
    for (const ENX_BaseObject* const child : mChildren) {
        if (child->mCatalogueItem != 0)
            catalogue.SetProperty(child->mCatalogueItem, CatalogueID::kParent, GetName());
    }
    for (ENX_Link* const link : mLinks) {
        if (link->GetLinkType() == LinkType::kBinRelation)
            link->SaveToCatalogue();
    }
    catalogue.Flush();
}

void ENX_BaseObject::Drop() {
    if (IsReadOnly())
        return;
    CheckDrop();

    // The records that point here are cleared or deleted first; this table's own go with its files.
    if (GetRecordCount() != 0 && HasDependents())
        DeleteAllRecords();
    DropLinks();
    // Once the catalogue no longer names the table, its files are nobody's, and a failure to delete them
    // leaves the table dropped all the same. Until the catalogue is on disk the files are what it names: a
    // catalogue that a later write-back or a crash still leaves naming the table finds them whole, and the
    // files of one that a later write-back lets go are left over.
    ENX_SysItem& catalogue = mDataBase.GetCatalogue();
    catalogue.DeleteItem(mCatalogueItem);
    FirstFailure failure;
    if (failure.Run([&] { catalogue.Flush(); }))
        failure.Run([&] { mRecordTable->Drop(); });
    else
        failure.Run([&] { mRecordTable->Close(); });
    mDataBase.LeaveTable(*this);
    failure.Rethrow();
}

void ENX_BaseObject::CheckDrop() {
    Require(mChildren.IsEmpty());
    RequireUnlocked();
    for (ENX_Link* const link : mLinks) {
        if (auto* const relation = dynamic_cast<ENX_Relation*>(link); relation && !relation->IsEmpty())
            throw xENX_RelationIsNotEmpty();
        // The records of a cascading pointer go before it is zeroed.
        auto* const pointer = dynamic_cast<F_ObjectPTR*>(link);
        if (pointer && pointer->GetOwner() != this &&
            pointer->GetDeletionControl() != DeletionControl::kCascade)
            pointer->CheckReset(pointer->FindPointing());
    }
}

void ENX_BaseObject::DropLinks() {
    for (uint32_t position = mLinks.Count(); position != 0; --position) {
        ENX_Link* const link = mLinks.Get(position);
        auto* const pointer = dynamic_cast<F_ObjectPTR*>(link);
        if (auto* const relation = dynamic_cast<ENX_Relation*>(link))
            relation->Drop();
        else if (pointer && pointer->GetTarget() == this)
            pointer->SetTarget(nullptr, true);
    }
}

RecID ENX_BaseObject::SaveToCatalogue() {
    using enum CatalogueID;
    if (IsReadOnly() || !IsUserTable())
        return mCatalogueItem;
    ENX_SysItem& catalogue = mDataBase.GetCatalogue();
    if (mCatalogueItem == 0)
        mCatalogueItem = catalogue.AddItem(mDataBase.GetCatalogueItem(), kBaseObject);

    catalogue.SetProperty(mCatalogueItem, kTableName, GetName());
    catalogue.SetPropertyInt(mCatalogueItem, kBaseObjectID, GetID());
    if (!IsLocked())
        SaveKeyProperties();
    catalogue.SetProperty(mCatalogueItem, kParent, GetParent() ? GetParent()->GetName() : std::string());
    catalogue.SetPropertyInt(mCatalogueItem, kInheritanceType, static_cast<int32_t>(GetInheritanceType()));
    catalogue.SetPropertyInt(mCatalogueItem, kAbstract, IsAbstract());
    for (KRT_BaseField* const field : mFields)
        field->SaveProperties();
    return mCatalogueItem;
}

ENX_BaseObject& ENX_BaseObject::LoadFromCatalogue(ENX_DataBase& database, RecID item) {
    using enum CatalogueID;
    ENX_SysItem& catalogue = database.GetCatalogue();
    const std::string parentName = catalogue.GetProperty(item, kParent);
    ENX_BaseObject& table =
        Make(database, Definition{
                           .name = catalogue.GetProperty(item, kTableName),
                           .id = catalogue.GetPropertyInt(item, kBaseObjectID),
                           .parent = parentName.empty() ? nullptr : database.FindUserTable(parentName),
                           .inheritance = static_cast<InheritanceType>(
                               catalogue.GetPropertyInt(item, kInheritanceType) & 0xFF),
                           .isAbstract = (catalogue.GetPropertyInt(item, kAbstract) & 0xFFFF) != 0,
                       });
    table.mCatalogueItem = item;
    if (catalogue.GetPropertyInt(item, kTableEncrypted) != 0)
        table.mKeyExample = catalogue.GetProperty(item, kTableKeyExample);
    if (BF_TablePTR* const pointer = table.mRecordTable->GetTablePtr())
        pointer->LoadKeyChange(catalogue);
    table.SetKey(table.GetCiphers());  // Locks `TablePtr`, which was made before the example was known.
    table.LoadFieldsFromCatalogue();
    return table;
}

void ENX_BaseObject::LoadFieldsFromCatalogue() {
    ENX_SysItem& catalogue = mDataBase.GetCatalogue();
    for (const RecID item : catalogue.FindItems(mCatalogueItem, CatalogueID::kField)) {
        std::unique_ptr<KRT_BaseField> field = KRT_BaseField::CreateFromCatalogue(catalogue, item);
        // Files are named by the column's place, so the columns after a gap would take their neighbours'.
        if (!field)
            throw xKRT_CantReadDomain();
        InsertField(std::move(field));
    }
    SettleDroppedField(mDataBase, *mRecordTable);
    for (const auto& field : mRecordTable->GetFields()) {
        field->SettleConversion();
        field->SettleSettingChange();
    }
    InitTables();
}

void ENX_BaseObject::Reindex() {
    for (KRT_BaseField* const field : mFields)
        field->RebuildIndex();
}

void ENX_BaseObject::DefragmentIndexes() {
    for (KRT_BaseField* const field : mFields)
        field->CompactIndex();
}

bool ENX_BaseObject::Diagnose(std::string& report, bool verbose) {
    std::string findings;
    bool sound = DiagnoseChain(findings);
    if (!verbose)
        findings.clear();
    // The files are checked as they stay, cut back past records that were deleted last.
    for (KRT_BaseField* const field : mFields) {
        if (field->GetTable())
            IgnoreFailure([&] { KRT_Table::Of(*field).SettleRemovals(); });
    }
    for (KRT_BaseField* const field : mFields)
        sound &= field->Diagnose(findings, verbose);
    if (verbose) {
        const std::string rule = std::string(kBannerWidth, '*') + '\n';
        report += rule + "* BaseObject: \"" + GetName() + "\"\n" + rule;
        report += (sound ? "All right.\n\n" : "Problems found.\n\n") + findings + "\n\n";
    }
    return sound;
}

// Emptying a level leaves the parts below it, whose records then have lost what they inherit from it.
bool ENX_BaseObject::DiagnoseChain(std::string& problems) const {
    if (!GetParent())
        return true;
    // The levels from the own one up, each with the table whose records it keeps.
    std::vector<std::pair<const ENX_ObjectTable*, const ENX_BaseObject*>> levels;
    const ENX_BaseObject* table = this;
    for (const ENX_ObjectTable* level = mRecordTable; level;
         level = level->PrevInChain(), table = table->GetParent()) {
        // Without the key the pointers cannot be read; the fields say so. Pointers that a key change cut
        // short left under two keys say so themselves.
        if (BF_TablePTR* const pointer = level->GetTablePtr(); pointer && pointer->IsLocked())
            return !pointer->GetKeyChange() || pointer->Diagnose(problems, true);
        levels.emplace_back(level, table);
    }
    std::vector<uint32_t> lost(levels.size());
    const KRT_BitSet records = GetAllRecords();
    KRT_BitSetIterator walk(records);
    for (RecID record = walk.FirstValue(); record != 0; record = walk.NextValue()) {
        RecID part = record;
        for (size_t above = 1; above < levels.size(); ++above) {
            part = levels[above - 1].first->GetTablePtr()->ReadPointer(part);
            if (!levels[above].first->RecordExists(part)) {
                ++lost[above];
                break;
            }
        }
    }
    bool sound = true;
    for (size_t above = 1; above < levels.size(); ++above) {
        if (lost[above] == 0)
            continue;
        sound = false;
        problems += "(!) " + IntegerText(lost[above]) + (lost[above] == 1 ? " record has" : " records have") +
                    " lost the part that " + (lost[above] == 1 ? "it inherits" : "they inherit") +
                    " from \"" + levels[above].second->GetName() + "\"\n";
    }
    if (!sound)
        problems += '\n';
    return sound;
}

ENX_Link* ENX_BaseObject::FindLink(std::string_view name) const {
    for (ENX_Link* const link : mLinks) {
        if (link->GetLinkName() == name)
            return link;
    }
    return nullptr;
}

uint32_t ENX_BaseObject::CountLinksWith(const ENX_BaseObject& other) const {
    return static_cast<uint32_t>(std::count_if(
        mLinks.begin(), mLinks.end(), [&](const ENX_Link* link) { return link->Connects(*this, other); }));
}

ENX_Link* ENX_BaseObject::GetLinkWith(const ENX_BaseObject& other, uint32_t n) const {
    for (ENX_Link* const link : mLinks) {
        if (link->Connects(*this, other) && --n == 0)
            return link;
    }
    return nullptr;
}

}  // namespace quenlo
