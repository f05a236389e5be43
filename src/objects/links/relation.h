#pragma once

#include <string_view>
#include <vector>

#include "objects/links/link.h"

namespace quenlo {

/// A link that is no field: it has a name and a list of branches of its own.
class ENX_Relation : public ENX_Link {
public:
    ~ENX_Relation() override;

    /// A third branch gives 307. A relation that its database lists is listed with `table` too.
    void AddBranch(ENX_BaseObject& table, BranchInfo info);

    /// Whether it stores no pair.
    virtual bool IsEmpty() = 0;
    /// Deletes the files and the item of a relation that its database owns, and this object. Gives 551 unless
    /// it is empty.
    void Drop();

    const std::string& GetLinkName() const final { return mName; }
    uint16_t GetBranchCount() const final { return static_cast<uint16_t>(mBranches.size()); }
    ENX_BaseObject* GetBranchTable(uint16_t branch) const final;
    /// Both give 307 for a branch that does not exist.
    BranchInfo GetBranchInfo(uint16_t branch) const final;
    void SetBranchInfo(uint16_t branch, BranchInfo info) override;

    RecID SaveToCatalogue() final;
    void WriteLink(KRT_FileStream& stream) const final;

protected:
    explicit ENX_Relation(std::string_view name) : mName(name) {}

    /// Deletes the files.
    virtual void Clear() {}

private:
    struct ENX_RelationBranch {
        ENX_BaseObject* table;
        BranchInfo info;
    };

    void LoadFromCatalogue() final;
    void ReadLink(KRT_FileStream& stream) final;
    void AddStoredBranch(std::string_view tableName, uint32_t cardinality, uint32_t control);

    std::string mName;
    std::vector<ENX_RelationBranch> mBranches;
};

}  // namespace quenlo
