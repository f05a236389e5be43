#pragma once

#include "objects/links/link.h"
#include "objects/links/table_ptr.h"

namespace quenlo {

/// A field whose value is the number of a record of its target table, or 0; the value is not checked. It is
/// also the link between its own table, branch 1, and the target, branch 2.
///
/// A copy of the field has the target and the control of the one that its table declares. A Unique pointer
/// counts 0 as a value, so whatever would zero a second one gives 344 and changes nothing.
class F_ObjectPTR final : public BF_TablePTR, public ENX_Link {
public:
    explicit F_ObjectPTR(FieldSeed seed) : BF_TablePTR(seed, FieldType::kObjectPtr, 0) {}
    ~F_ObjectPTR() override;

    /// Null for none.
    ENX_BaseObject* GetTarget() const { return Declared().mTarget; }
    /// Empty for none.
    std::string_view GetTargetName() const;
    /// Replacing a target zeroes every pointer.
    void SetTarget(ENX_BaseObject* target, bool save);
    /// Touches neither a record nor the catalogue.
    void SetTargetNoSave(ENX_BaseObject* target, DeletionControl control);

    DeletionControl GetDeletionControl() const { return Declared().mControl; }
    /// A control that is not a `DeletionControl` gives `kWrongParameterType`.
    void SetDeletionControl(DeletionControl control, bool save);

    /// Points each record at the target's record whose `key` equals its `foreignKey`; the highest, when there
    /// are several. The others, and locked records, keep their values. Gives 613 unless `key` is a field of
    /// the target, `foreignKey` one of this table, and `AreKeysAlike` holds for them.
    void RelinkByKeys(KRT_BaseField& key, KRT_BaseField& foreignKey);
    /// Gives each record of the table the entry of `targets` that has its number, with one index build.
    void PointAll(std::vector<RecID> targets);

    /// The records whose value is not 0.
    KRT_BitSet FindPointing();
    /// The records that emptying `table` zeroes or deletes through this pointer.
    KRT_BitSet FindAffectedByDeleteAll(const ENX_BaseObject& table);
    /// Zeroes the pointers of `records`, locked or not: one that stayed would point at whatever next takes
    /// its target's number. `CheckReset` throws what that would run into.
    void ResetPointers(const KRT_Set& records);
    void CheckReset(const KRT_Set& records);

    // As a field.

    void SetName(std::string_view name, bool save) override;
    /// Lists the link with `owner`, a table, and with its database.
    void SetOwner(FieldOwner* owner) override;
    /// Both cover the link's item too.
    void Create(std::span<const FieldFlags> flags = {}) override;
    void DeleteProperties() override;

    // As a link.

    LinkType GetLinkType() const override { return LinkType::kObjectPtr; }
    const std::string& GetLinkName() const override { return GetName(); }
    uint16_t GetBranchCount() const override { return 2; }
    ENX_BaseObject* GetBranchTable(uint16_t branch) const override;
    BranchInfo GetBranchInfo(uint16_t branch) const override;
    /// Only the cardinality of branch 1 can be set: it is the flag Unique.
    void SetBranchInfo(uint16_t branch, BranchInfo info) override;

    /// Both move the table to `first`, and do nothing when that record does not exist.
    bool LinkRecords(RecID first, RecID second) override;
    void UnlinkRecords(RecID first, RecID second) override;

    void FindLinked(uint16_t from, RecID record, KRT_ArraySet& partners) override;
    KRT_ArraySet FindLinked(const ENX_BaseObject& from, RecID record) override;
    uint32_t CountLinked(const ENX_BaseObject& from, RecID record) override;
    std::optional<KRT_BitSet> FindLinkedForSet(const ENX_BaseObject& from) override;
    std::optional<KRT_ArraySet> FindLinkedForArray() const override { return std::nullopt; }

    /// A pointer into its own table never refuses.
    bool IsDeletionAllowed(const ENX_BaseObject& table) override;
    void PlanDeletion(const ENX_BaseObject& table, RecID record, DeletionPlan& plan) override;
    void OnAllRecordsDeleted(const ENX_BaseObject& table) override;

    RecID SaveToCatalogue() override;
    void WriteLink(KRT_FileStream& stream) const override;

private:
    std::unique_ptr<KRT_BaseField> MakeOfClass(FieldSeed seed) const override;
    void LoadFromCatalogue() override;
    void ReadLink(KRT_FileStream& stream) override;

    /// The field that the declaring table holds, which alone is listed as a link.
    const F_ObjectPTR& Declared() const;
    F_ObjectPTR& Declared();
    ENX_BaseObject* GetOwnTable() const;
    bool PointsFromOutsideTo(const ENX_BaseObject& table) const;
    void SaveSettings();

    ENX_BaseObject* mTarget = nullptr;
    DeletionControl mControl = DeletionControl::kSetNull;
};

}  // namespace quenlo
