#pragma once

#include "kernel/fields/link.h"
#include "kernel/fields/number_fields.h"

namespace quenlo {

class F_ObjectPTR;

/// A field whose value is the number of a record of its target table, or 0. As a link, its own table is
/// branch 1 and the target branch 2. The target is always a table of the same database.
class QNK_ObjectPtr final : public QNK_ULong, public QNK_Link {
public:
    static constexpr FieldType kType = FieldType::kObjectPtr;
    static constexpr bool Covers(FieldType type) { return type == kType; }

    /// A control that is not a `DeletionControl` gives `kWrongParameterType`, here and in the setter.
    QNK_ObjectPtr(std::string_view name, QNK_BaseObject* target, DeletionControl control)
        : QNK_ULong(name, FieldType::kObjectPtr, FieldFlag::kIndexed), mTarget(target), mControl(control) {
        RequireDeletionControl(control);
    }

    /// Null for none.
    QNK_BaseObject* GetTarget() const;
    /// Replacing a target zeroes every stored pointer. Gives `kWrongBoRef` for a table of another database,
    /// and in a bound field for one that is only declared.
    void SetTarget(QNK_BaseObject* target);

    DeletionControl GetDeletionControl() const;
    void SetDeletionControl(DeletionControl control);

    /// Points each record whose `foreignKey` equals the `primaryKey` of a target record at that record.
    void ConvertFromRDB(const QNK_Field& primaryKey, const QNK_Field& foreignKey);

    bool IsRelation() const override { return false; }
    const std::string& GetLinkName() const override { return GetName(); }
    uint16_t GetBranchCount() const override { return 2; }
    QNK_BaseObject* GetBranchTable(uint16_t branch) const override;
    BranchInfo GetBranchInfo(uint16_t branch) const override;
    void SetBranchUnique(uint16_t branch, bool unique) override;
    bool CanDeleteRecords(const QNK_BaseObject& table) const override;
    bool LinkRecord(RecID first, RecID second) override;
    void UnlinkRecord(RecID first, RecID second) override;

    /// For the database: lets go of `table`, which is about to be deleted, if it is the target.
    void LoseTarget(const QNK_BaseObject& table);

private:
    F_ObjectPTR* GetPointer() const;
    ENX_Link* GetStoredLink() const override;
    void ApplyParameters(FieldParameters& parameters) const override;
    void TakeParameters() override;

    // The declaration. A bound field answers with what is stored.
    QNK_BaseObject* mTarget;
    DeletionControl mControl;
};

}  // namespace quenlo
