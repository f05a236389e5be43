#pragma once

#include <array>
#include <memory>

#include "objects/links/relation.h"

namespace quenlo {

class KeyMatcher;
class KRT_BaseField;

/// Relates the records in which two fields have equal values. It stores nothing, and belongs to the query
/// that makes it: no table or database lists it.
class ENX_RdbRelation final : public ENX_Relation {
public:
    /// The tables that the fields are in become branches 1 and 2. `AreKeysAlike` holds for their types.
    ENX_RdbRelation(KRT_BaseField& first, KRT_BaseField& second);
    ~ENX_RdbRelation() override;

    LinkType GetLinkType() const override { return LinkType::kRdbRelation; }
    bool IsEmpty() override { return true; }
    bool LinkRecords(RecID /*first*/, RecID /*second*/) override { return true; }
    void UnlinkRecords(RecID /*first*/, RecID /*second*/) override {}

    /// Makes the other branch's field Indexed for good.
    void OpenBranch(uint16_t from) override;
    void CloseBranches() override;

    using ENX_Relation::FindLinked;
    void FindLinked(uint16_t from, RecID record, KRT_ArraySet& partners) override;
    uint32_t CountLinked(const ENX_BaseObject& /*from*/, RecID /*record*/) override { return 0; }
    std::optional<KRT_BitSet> FindLinkedForSet(const ENX_BaseObject& /*from*/) override {
        return std::nullopt;
    }

private:
    std::array<KRT_BaseField*, 2> mFields;
    /// By the branch that they look up from; null unless that is open.
    std::array<std::unique_ptr<KeyMatcher>, 2> mMatchers;
};

}  // namespace quenlo
