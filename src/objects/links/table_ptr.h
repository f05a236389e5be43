#pragma once

#include "fields/numeric/numeric_field.h"

namespace quenlo {

/// A column of record numbers of another table, with 0 for none. It is stored as a ULong is, and is always
/// Indexed and never Nullable. By itself it ties the levels of a table's chain together.
class BF_TablePTR : public BF_ULONG {
public:
    BF_TablePTR(FieldSeed seed, FieldFlags flags) : BF_TablePTR(seed, FieldType::kUnknown, flags) {}

    /// The value that is stored for `record`, whatever the field holds.
    RecID ReadPointer(RecID record);
    /// Appends the records whose value is `target`, in ascending order.
    void AppendPointingTo(RecID target, KRT_ArraySet& records);
    uint32_t CountPointingTo(RecID target);
    /// The highest value that a record holds, or `floor` when none holds more.
    RecID FindHighestTarget(RecID floor);

    /// The buckets are those of a Long, although the values compare unsigned.
    const KeyTraits& GetKeyTraits() const override;

protected:
    BF_TablePTR(FieldSeed seed, FieldType type, FieldFlags flags)
        : BF_ULONG(seed, type, flags | FieldFlag::kIndexed) {}

    std::unique_ptr<KRT_BaseField> MakeOfClass(FieldSeed seed) const override;

    /// Its table's: the pointers are under the table's key.
    RecID GetKeyItem() const override { return GetOwner() ? GetOwner()->GetCatalogueItem() : 0; }

private:
    FlagRules GetFlagRules() const override {
        return {.required = FieldFlag::kIndexed, .refused = FieldFlag::kNullable};
    }

    FieldIndex& RequireIndex();
};

}  // namespace quenlo
