/*
 * Keeps a relation's branches in memory and in the catalogue, in the same order.
 * `LoadFromCatalogue` passes stored branches through `AddStoredBranch` to `AddBranch`, as if they
 * were new. While a database lists the relation, its tables list it too, until the destructor
 * takes it off them. `SetBranchInfo` changes memory only; `SaveToCatalogue` writes it out.
 */
#include "objects/links/relation.h"

#include "objects/catalogue/sys_item.h"
#include "objects/database/database.h"

namespace quenlo {

ENX_Relation::~ENX_Relation() {
    if (!GetListingDataBase())
        return;
    for (const ENX_RelationBranch& branch : mBranches)
        LeaveTable(*branch.table);
}

void ENX_Relation::AddBranch(ENX_BaseObject& table, BranchInfo info) {
    Require(mBranches.size() < 2);
    mBranches.push_back({&table, info});
    if (GetListingDataBase())
        EnterTable(table);
}

void ENX_Relation::AddStoredBranch(std::string_view tableName, uint32_t cardinality, uint32_t control) {
    ENX_BaseObject* const table = GetListingDataBase()->FindUserTable(tableName);
    // A stored name that matches no user table stops the load here, before a branch is added.
    Require(table != nullptr, ErrorCode::kAssertionNull);
    AddBranch(*table, {static_cast<uint16_t>(cardinality), static_cast<DeletionControl>(control & 0xFF)});
}

ENX_BaseObject* ENX_Relation::GetBranchTable(uint16_t branch) const {
    // Branches count from 1, so with two of them 0 and 3 give null, which the info methods use as
    // their range check.
    return branch >= 1 && branch <= mBranches.size() ? mBranches[branch - 1].table : nullptr;
}

ENX_Link::BranchInfo ENX_Relation::GetBranchInfo(uint16_t branch) const {
    Require(GetBranchTable(branch) != nullptr);
    return mBranches[branch - 1].info;
}

void ENX_Relation::SetBranchInfo(uint16_t branch, BranchInfo info) {
    Require(GetBranchTable(branch) != nullptr);
    mBranches[branch - 1].info = info;
}

void ENX_Relation::Drop() {
    ENX_DataBase* const database = GetListingDataBase();
    Require(database != nullptr, ErrorCode::kAssertionNull);
    if (!IsEmpty())
        throw xENX_RelationIsNotEmpty();
    // The checks above throw even in a read-only database, where the rest is silently skipped.
    if (database->IsReadOnly())
        return;
    Clear();
    DeleteLinkItem();
    // Must stay last: it ends this object, which the steps before still use.
    database->mRelations.Remove(this);
}

RecID ENX_Relation::SaveToCatalogue() {
    using enum CatalogueID;
    const RecID linkItem = ENX_Link::SaveToCatalogue();
    ENX_SysItem& catalogue = GetListingDataBase()->GetCatalogue();
    const KRT_ArraySet items = catalogue.FindItems(linkItem, kLinkBranch);
    for (uint32_t index = 0; index < mBranches.size(); ++index) {
        // Items are reused by position, so saving again overwrites them; with one item stored and
        // two branches, only the second adds an item.
        const RecID item = index < items.Count() ? items[index] : catalogue.AddItem(linkItem, kLinkBranch);
        const ENX_RelationBranch& branch = mBranches[index];
        catalogue.SetProperty(item, kBranchTable, branch.table->GetName());
        catalogue.SetPropertyInt(item, kBranchCardinality, branch.info.cardinality);
        catalogue.SetPropertyInt(item, kBranchControl, static_cast<int32_t>(branch.info.control));
    }
    return linkItem;
}

void ENX_Relation::LoadFromCatalogue() {
    using enum CatalogueID;
    ENX_SysItem& catalogue = GetListingDataBase()->GetCatalogue();
    for (const RecID item : catalogue.FindItems(GetLinkItem(), kLinkBranch)) {
        AddStoredBranch(catalogue.GetProperty(item, kBranchTable),
                        catalogue.GetPropertyUnsigned(item, kBranchCardinality),
                        catalogue.GetPropertyUnsigned(item, kBranchControl));
    }
}

}  // namespace quenlo
