#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/sets/array_set.h"
#include "core/sets/bit_set.h"
#include "objects/links/deletion_control.h"

namespace quenlo {

class DeletionPlan;
class ENX_BaseObject;
class ENX_DataBase;
class KRT_FileStream;

/// The codes are stored.
enum class LinkType : uint8_t { kObjectPtr = 0, kBinRelation = 1, kRdbRelation = 2 };

/// Relates the records of two tables, its branches 1 and 2. Both may be the same table.
class ENX_Link {
public:
    /// The cardinality of a branch in which a record of the other branch has one partner at most.
    static constexpr uint16_t kOne = 1;
    static constexpr uint16_t kMany = 0;

    struct BranchInfo {
        uint16_t cardinality = kMany;
        /// What deleting a record of this branch does to its partners.
        DeletionControl control = DeletionControl::kSetNull;
    };

    ENX_Link(const ENX_Link&) = delete;
    ENX_Link& operator=(const ENX_Link&) = delete;
    virtual ~ENX_Link();

    virtual LinkType GetLinkType() const = 0;
    virtual const std::string& GetLinkName() const = 0;

    // The branches.

    virtual uint16_t GetBranchCount() const = 0;
    /// Null for a pointer's missing target.
    virtual ENX_BaseObject* GetBranchTable(uint16_t branch) const = 0;
    virtual BranchInfo GetBranchInfo(uint16_t branch) const = 0;
    virtual void SetBranchInfo(uint16_t branch, BranchInfo info) = 0;

    static constexpr uint16_t OtherBranch(uint16_t branch) { return branch == 1 ? 2 : 1; }
    /// The first branch from `first` on whose table is `table`; 0 when there is none.
    uint16_t BranchIndexOf(const ENX_BaseObject& table, uint16_t first = 1) const;
    /// Whether each table has a branch of its own.
    bool Connects(const ENX_BaseObject& a, const ENX_BaseObject& b) const;
    bool HasManyBranch() const;

    // The pairs.

    /// Join and part a record of branch 1 and one of branch 2. False when the link refuses the pair.
    virtual bool LinkRecords(RecID first, RecID second) = 0;
    virtual void UnlinkRecords(RecID first, RecID second) = 0;

    /// Prepares many lookups from a branch, during which no record changes, and ends them.
    virtual void OpenBranch(uint16_t /*from*/) {}
    virtual void CloseBranches() {}

    /// Makes `partners` the records of the other branch that are linked to `record` of branch `from`. No
    /// table moves and no field of a table changes.
    virtual void FindLinked(uint16_t from, RecID record, KRT_ArraySet& partners) = 0;

    /// The same from a table, and how many they are. In a link of a table with itself, a pointer finds the
    /// records that point to `record`, and counts the one that it points to.
    virtual KRT_ArraySet FindLinked(const ENX_BaseObject& from, RecID record);
    virtual uint32_t CountLinked(const ENX_BaseObject& from, RecID record);
    /// The records of the other table that are linked to any record of `from`. A relation by values has no
    /// answer.
    virtual std::optional<KRT_BitSet> FindLinkedForSet(const ENX_BaseObject& from) = 0;
    /// No kind of link looks up a whole set: a relation finds no record, and a pointer has no answer.
    virtual std::optional<KRT_ArraySet> FindLinkedForArray() const { return KRT_ArraySet(); }

    // Deleting records of a branch.

    /// Whether this link by itself lets the current record of `table` go.
    virtual bool IsDeletionAllowed(const ENX_BaseObject& /*table*/) { return true; }
    /// Tells `plan` what deleting `record` means for its partners, and changes nothing.
    virtual void PlanDeletion(const ENX_BaseObject& /*table*/, RecID /*record*/, DeletionPlan& /*plan*/) {}
    /// The plan is being carried out, and `record` is next.
    virtual void OnRecordDeleted(const ENX_BaseObject& /*table*/, RecID /*record*/) {}

    /// All records of `table` are about to go.
    virtual void OnAllRecordsDeleted(const ENX_BaseObject& /*table*/) {}

    // The catalogue and the structure stream of the older formats.

    /// 0 until the link is saved or loaded.
    RecID GetLinkItem() const { return mLinkItem; }
    /// Writes the link, without a flush, and returns its item. It must be in a database's list.
    virtual RecID SaveToCatalogue();
    /// Finds or makes the link of an item. Null for an unknown type, and for a pointer that no table has.
    static ENX_Link* MakeFromCatalogue(ENX_DataBase& database, RecID item);

    /// Finds or makes the link of the next record. An unknown type gives 321, an unknown table or pointer
    /// 308.
    static ENX_Link& MakeFromStream(ENX_DataBase& database, KRT_FileStream& stream);
    virtual void WriteLink(KRT_FileStream& stream) const;

protected:
    ENX_Link() = default;

    /// Each reads what follows the type and the name. `InitStorage` runs after both.
    virtual void LoadFromCatalogue() = 0;
    virtual void ReadLink(KRT_FileStream& stream) = 0;
    virtual void InitStorage() {}

    /// Null while the link is in no database's list, as that of a query and a copy of a pointer never are.
    ENX_DataBase* GetListingDataBase() const { return mListingDataBase; }
    void EnterDataBase(ENX_DataBase& database);
    /// A table lists a link once, however many branches it has.
    void EnterTable(ENX_BaseObject& table);
    void LeaveTable(ENX_BaseObject& table);
    void DeleteLinkItem();

private:
    friend class ENX_DataBase;  // Lists the relations that it takes over.

    static ENX_Link* FindPointer(const ENX_BaseObject* table, std::string_view name);

    ENX_DataBase* mListingDataBase = nullptr;
    RecID mLinkItem = 0;
};

}  // namespace quenlo
