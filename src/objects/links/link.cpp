/*
 * Does what the kinds of link have in common: it enters them in the lists of a database and its
 * tables, finds a table's branch, and saves and restores their catalogue item. Branches count from
 * 1 and 0 stands for no branch, just as item 0 stands for a link that is not saved. What a kind
 * adds comes in through the virtual methods.
 */
#include "objects/links/link.h"

#include "objects/catalogue/sys_item.h"
#include "objects/database/database.h"
#include "objects/links/bin_relation.h"

namespace quenlo {

ENX_Link::~ENX_Link() {
    if (mListingDataBase)
        mListingDataBase->mLinks.Remove(this);
}

void ENX_Link::EnterDataBase(ENX_DataBase& database) {
    // Appends on the first call only, when the exchange gives back null.
    if (!std::exchange(mListingDataBase, &database))
        database.mLinks.Append(this);
}

void ENX_Link::EnterTable(ENX_BaseObject& table) {
    if (table.mLinks.IndexOf(this) == 0)
        table.mLinks.Append(this);
}

void ENX_Link::LeaveTable(ENX_BaseObject& table) {
    table.mLinks.Remove(this);
}

uint16_t ENX_Link::BranchIndexOf(const ENX_BaseObject& table, uint16_t first) const {
    for (uint16_t branch = first; branch <= GetBranchCount(); ++branch) {
        if (GetBranchTable(branch) == &table)
            return branch;
    }
    return 0;
}

bool ENX_Link::Connects(const ENX_BaseObject& a, const ENX_BaseObject& b) const {
    const uint16_t branch = BranchIndexOf(a);
    // For a table with itself the second search starts past the branch already found, so a link
    // from that table to a different one does not count.
    return branch != 0 && BranchIndexOf(b, &a == &b ? branch + 1 : 1) != 0;
}

bool ENX_Link::HasManyBranch() const {
    for (uint16_t branch = 1; branch <= GetBranchCount(); ++branch) {
        if (GetBranchInfo(branch).cardinality != kOne)
            return true;
    }
    return false;
}

KRT_ArraySet ENX_Link::FindLinked(const ENX_BaseObject& from, RecID record) {
    KRT_ArraySet partners;
    FindLinked(GetBranchTable(1) == &from ? 1 : 2, record, partners);
    return partners;
}

uint32_t ENX_Link::CountLinked(const ENX_BaseObject& from, RecID record) {
    return FindLinked(from, record).Count();
}

RecID ENX_Link::SaveToCatalogue() {
    Require(mListingDataBase != nullptr, ErrorCode::kAssertionNull);
    ENX_SysItem& catalogue = mListingDataBase->GetCatalogue();
    // A link that was saved before keeps its item and has the properties overwritten.
    if (mLinkItem == 0)
        mLinkItem = catalogue.AddItem(mListingDataBase->GetCatalogueItem(), CatalogueID::kLink);
    catalogue.SetPropertyInt(mLinkItem, CatalogueID::kLinkType, static_cast<int32_t>(GetLinkType()));
    catalogue.SetProperty(mLinkItem, CatalogueID::kLinkName, GetLinkName());
    return mLinkItem;
}

void ENX_Link::DeleteLinkItem() {
    // Zeroes the number along with the deletion, so a later save adds a new item.
    if (mLinkItem != 0)
        mListingDataBase->GetCatalogue().DeleteItem(std::exchange(mLinkItem, 0));
}

// By its fields, not its links: a pointer to the table may have the same name as one of its own.
ENX_Link* ENX_Link::FindPointer(const ENX_BaseObject* table, std::string_view name) {
    if (!table || !table->IsUserTable())
        return nullptr;
    for (const auto& field : table->GetRecordTable().GetFields()) {
        if (field->GetType() == FieldType::kObjectPtr && field->GetName() == name)
            return static_cast<F_ObjectPTR*>(field.get());
    }
    return nullptr;
}

ENX_Link* ENX_Link::MakeFromCatalogue(ENX_DataBase& database, RecID item) {
    ENX_SysItem& catalogue = database.GetCatalogue();
    const auto type = static_cast<LinkType>(catalogue.GetPropertyInt(item, CatalogueID::kLinkType) & 0xFF);
    const std::string name = catalogue.GetProperty(item, CatalogueID::kLinkName);

    ENX_Link* link = nullptr;
    if (type == LinkType::kObjectPtr)
        link = FindPointer(
            database.FindBaseObjectByID(catalogue.GetPropertyInt(item, CatalogueID::kBaseObjectID)), name);
    else if (type == LinkType::kBinRelation)
        link = &database.AddRelation(std::make_unique<ENX_BinRelation>(name));
    if (link) {
        // The item comes first because LoadFromCatalogue may read properties through it, as a
        // pointer does. InitStorage comes last, since a relation makes its indexes only when both
        // branches are there.
        link->mLinkItem = item;
        link->LoadFromCatalogue();
        link->InitStorage();
    }
    return link;
}

}  // namespace quenlo
