/*
 * Stores a relation's pairs in both directions, so that the partners of a record of either branch
 * are found with one key lookup. Adding or removing a pair therefore has to touch both indexes,
 * and either one is enough to rebuild the other. InitStorage makes them once both branches are
 * known, and the public methods test HasStorage or IsWritable before they use an index. The
 * deletion hooks share ForEachBranchOf, which also handles a table related to itself.
 */
#include "objects/links/bin_relation.h"

#include <algorithm>
#include <iterator>

#include "objects/database/database.h"
#include "objects/table/base_object.h"
#include "objects/table/deletion_plan.h"
#include "tables/index/index_variants.h"

namespace quenlo {
namespace {

constexpr uint16_t kBranches[] = {1, 2};
constexpr uint16_t kIndexNumbers[] = {12, 21};

}  // namespace

ENX_BinRelation::ENX_BinRelation(std::string_view name) : ENX_Relation(name) {}

ENX_BinRelation::~ENX_BinRelation() = default;

bool IsRelationIndexNumber(uint16_t number) {
    return std::find(std::begin(kIndexNumbers), std::end(kIndexNumbers), number) != std::end(kIndexNumbers);
}

void ENX_BinRelation::InitStorage() {
    // HasStorage looks at the second index only. That is enough because the loop makes branch 1's
    // index first, so the second exists only when both do.
    if (GetBranchCount() < 2 || HasStorage())
        return;
    for (const uint16_t branch : kBranches)
        MakeBranchIndex(branch);
    // Filling reads the other index, so both objects have to exist by now. With both files
    // missing, branch 1 gets an empty file and branch 2 is then filled from that empty index.
    for (const uint16_t branch : kBranches) {
        if (!IndexOf(branch).Exists())
            FillFromOther(branch);
    }
}

void ENX_BinRelation::MakeBranchIndex(uint16_t branch) {
    const ENX_BaseObject& table = *GetBranchTable(branch);
    // The limit crosses over: if branch 2 has cardinality 1, a record of branch 1 has one partner
    // at most, so it is index 12, keyed by branch 1, that is unique.
    const bool isUnique = GetBranchInfo(OtherBranch(branch)).cardinality == kOne;
    mIndexes[branch - 1] = std::make_unique<KRT_SecondaryIndex>(
        table.GetDataBase().GetIndexVolume(false), kIndexNumbers[branch - 1], table.GetRecIDField(),
        isUnique ? IndexKind::kUnique : IndexKind::kNotUnique);
}

void ENX_BinRelation::FillFromOther(uint16_t branch) {
    KRT_SecondaryIndex& index = IndexOf(branch);
    index.Create();
    if (KRT_SecondaryIndex& other = IndexOf(OtherBranch(branch)); other.Exists())
        other.ForEachEntry([&](RecID key, RecID record) { index.InsertKey(&record, key); });
}

void ENX_BinRelation::SetBranchInfo(uint16_t branch, BranchInfo info) {
    const bool wasOne = GetBranchInfo(branch).cardinality == kOne;
    // Only a change between 1 and another cardinality alters the kind of an index. A new control,
    // or a change before the indexes exist, is just noted; MakeBranchIndex reads the cardinality
    // later.
    if (!HasStorage() || wasOne == (info.cardinality == kOne)) {
        ENX_Relation::SetBranchInfo(branch, info);
        return;
    }
    if (!IsWritable())
        return;

    const uint16_t other = OtherBranch(branch);
    if (!wasOne) {
        // Equal keys must come in a row for this test: keys 4, 7, 7 throw at the second 7. It runs
        // before anything is deleted, so a refusal leaves pairs and settings as they were.
        RecID previous = 0;
        IndexOf(other).ForEachEntry([&](RecID key, RecID /*record*/) {
            if (std::exchange(previous, key) == key)
                throw xKRT_FieldIsUnique();
        });
    }
    // The index of `branch` still holds all pairs and refills the new one. The cardinality has to
    // be set before MakeBranchIndex, which derives the kind from it.
    IndexOf(other).Delete();
    ENX_Relation::SetBranchInfo(branch, info);
    MakeBranchIndex(other);
    FillFromOther(other);
    // The stored cardinality says how the index is read.
    if (GetLinkItem() != 0)
        SaveToCatalogue();
}

bool ENX_BinRelation::IsWritable() const {
    return HasStorage() && !GetBranchTable(1)->IsReadOnly();
}

bool ENX_BinRelation::IsEmpty() {
    return !HasStorage() || IndexOf(1).GetEntryCount() == 0;
}

void ENX_BinRelation::Clear() {
    if (!HasStorage())
        return;
    for (const uint16_t branch : kBranches)
        IndexOf(branch).Delete();
}

uint32_t ENX_BinRelation::CountPartners(uint16_t branch, RecID record) const {
    uint32_t count = 0;
    return IndexOf(branch).FindKey(&record, &count) ? count : 0;
}

bool ENX_BinRelation::HasPair(RecID first, RecID second) {
    // Reads the shorter list: with 2 partners of `first` and 5000 of `second`, it loads the 2 and
    // looks for `second` among them.
    const bool firstHasFewer = CountPartners(1, first) <= CountPartners(2, second);
    KRT_ArraySet partners;
    FindLinked(firstHasFewer ? 1 : 2, firstHasFewer ? first : second, partners);
    return partners.Include(firstHasFewer ? second : first);
}

bool ENX_BinRelation::CanLink(RecID first, RecID second) {
    return (GetBranchInfo(1).cardinality != kOne || CountPartners(2, second) == 0) &&
           (GetBranchInfo(2).cardinality != kOne || CountPartners(1, first) == 0) && !HasPair(first, second);
}

bool ENX_BinRelation::LinkRecords(RecID first, RecID second) {
    if (!IsWritable() || !GetBranchTable(1)->GetRecordTable().RecordExists(first) ||
        !GetBranchTable(2)->GetRecordTable().RecordExists(second) || !CanLink(first, second))
        return false;
    IndexOf(1).InsertKey(&first, second);
    IndexOf(2).InsertKey(&second, first);
    return true;
}

void ENX_BinRelation::UnlinkRecords(RecID first, RecID second) {
    if (IsWritable() && HasPair(first, second))
        RemovePair(1, first, second);
}

void ENX_BinRelation::RemovePair(uint16_t branch, RecID record, RecID partner) {
    IndexOf(branch).RemoveKey(&record, partner);
    IndexOf(OtherBranch(branch)).RemoveKey(&partner, record);
}

void ENX_BinRelation::FindLinked(uint16_t from, RecID record, KRT_ArraySet& partners) {
    partners.SetCount(0);
    if (HasStorage())
        IndexOf(from).AppendRecordsOf(&record, partners);
}

std::optional<KRT_BitSet> ENX_BinRelation::FindLinkedForSet(const ENX_BaseObject& from) {
    if (!HasStorage())
        return KRT_BitSet();
    const uint16_t branch = GetBranchTable(1) == &from ? 1 : 2;
    KRT_BitSet partners = GetBranchTable(OtherBranch(branch))->GetRecordTable().MakeEmptySet();
    IndexOf(branch).ForEachEntry([&](RecID /*key*/, RecID record) { partners.Add(record); });
    return partners;
}

template <class Visitor>
void ENX_BinRelation::ForEachBranchOf(const ENX_BaseObject& table, RecID record, Visitor&& visit) {
    // A list apart from the indexes, so `visit` may remove pairs as it goes. For a table on both
    // branches it runs twice, and the second lookup sees what the first visit removed.
    KRT_ArraySet partners;
    for (const uint16_t branch : kBranches) {
        if (HasStorage() && GetBranchTable(branch) == &table) {
            FindLinked(branch, record, partners);
            visit(branch, partners);
        }
    }
}

bool ENX_BinRelation::IsDeletionAllowed(const ENX_BaseObject& table) {
    bool isAllowed = true;
    ForEachBranchOf(table, table.GetCurrentRecord(), [&](uint16_t branch, const KRT_ArraySet& partners) {
        isAllowed &= partners.IsEmpty() || GetBranchInfo(branch).control != DeletionControl::kRestrict;
    });
    return isAllowed;
}

void ENX_BinRelation::PlanDeletion(const ENX_BaseObject& table, RecID record, DeletionPlan& plan) {
    ForEachBranchOf(table, record, [&](uint16_t branch, const KRT_ArraySet& partners) {
        const DeletionControl control = GetBranchInfo(branch).control;
        if (control == DeletionControl::kCascade)
            plan.Cascade(*GetBranchTable(OtherBranch(branch)), partners);
        else if (control == DeletionControl::kRestrict)
            plan.Restrict(*GetBranchTable(OtherBranch(branch)), partners);
    });
}

void ENX_BinRelation::OnRecordDeleted(const ENX_BaseObject& table, RecID record) {
    ForEachBranchOf(table, record, [&](uint16_t branch, const KRT_ArraySet& partners) {
        for (const RecID partner : partners)
            RemovePair(branch, record, partner);
    });
}

void ENX_BinRelation::OnAllRecordsDeleted(const ENX_BaseObject& /*table*/) {
    if (!HasStorage())
        return;
    Clear();
    // Clear deletes the files but keeps the index objects, so HasStorage stays true and empty
    // files have to be made again for later pairs.
    for (const uint16_t branch : kBranches)
        IndexOf(branch).Create();
}

}  // namespace quenlo
