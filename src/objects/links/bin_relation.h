#pragma once

// The pairs lie in two indexes of the index volume, one among the files of each branch's table:
//
//   branch 1, index number 12    key: a record of branch 1    entries: its partners in branch 2
//   branch 2, index number 21    the mirror image
//
// An index is unique when the other branch has cardinality 1.

#include <array>
#include <memory>

#include "objects/links/relation.h"

namespace quenlo {

class KRT_SecondaryIndex;

/// Whether `number` is that of a relation's index among the files of a branch's table.
bool IsRelationIndexNumber(uint16_t number);

/// A relation that stores its pairs of records. Until it has both branches and `InitStorage` has run, it
/// holds no pair and refuses every one.
class ENX_BinRelation final : public ENX_Relation {
public:
    explicit ENX_BinRelation(std::string_view name);
    ~ENX_BinRelation() override;

    /// Makes the indexes. One whose file is missing is filled from the other.
    void InitStorage() override;

    LinkType GetLinkType() const override { return LinkType::kBinRelation; }
    bool IsEmpty() override;
    /// Gives 344 for a cardinality of 1 that the stored pairs break.
    void SetBranchInfo(uint16_t branch, BranchInfo info) override;

    /// False for a pair that is stored already or would break a cardinality of 1.
    bool LinkRecords(RecID first, RecID second) override;
    void UnlinkRecords(RecID first, RecID second) override;

    using ENX_Relation::FindLinked;
    void FindLinked(uint16_t from, RecID record, KRT_ArraySet& partners) override;
    std::optional<KRT_BitSet> FindLinkedForSet(const ENX_BaseObject& from) override;

    bool IsDeletionAllowed(const ENX_BaseObject& table) override;
    void PlanDeletion(const ENX_BaseObject& table, RecID record, DeletionPlan& plan) override;
    void OnRecordDeleted(const ENX_BaseObject& table, RecID record) override;
    /// Removes every pair. The partners stay.
    void OnAllRecordsDeleted(const ENX_BaseObject& table) override;

private:
    void Clear() override;

    bool HasStorage() const { return mIndexes.back() != nullptr; }
    bool IsWritable() const;
    KRT_SecondaryIndex& IndexOf(uint16_t branch) const { return *mIndexes.at(branch - 1); }
    void MakeBranchIndex(uint16_t branch);
    void FillFromOther(uint16_t branch);
    uint32_t CountPartners(uint16_t branch, RecID record) const;
    bool HasPair(RecID first, RecID second);
    bool CanLink(RecID first, RecID second);
    void RemovePair(uint16_t branch, RecID record, RecID partner);

    /// Calls `visit(branch, partners)` for each branch of `table`, with the partners of its `record`.
    template <class Visitor>
    void ForEachBranchOf(const ENX_BaseObject& table, RecID record, Visitor&& visit);

    std::array<std::unique_ptr<KRT_SecondaryIndex>, 2> mIndexes;
};

}  // namespace quenlo
