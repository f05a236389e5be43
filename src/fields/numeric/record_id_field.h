#pragma once

#include "fields/numeric/numeric_field.h"

namespace quenlo {

/// The column whose value is the number of the record. It has no files, no index and no sort map, and is
/// searched by text only.
class F_ID final : public BF_ULONG {
public:
    explicit F_ID(FieldSeed seed);

    /// A row without a record (blank, or whose record is gone) has no number: it reads NULL like any column.
    bool IsNull() const override { return GetNullFlag(); }
    void AssignFrom(KRT_BaseField& /*source*/) override {}
    std::optional<std::string> ParseValue(std::string_view& /*text*/) override { return std::nullopt; }
    bool HasNumberSlots() const override { return false; }
    const KeyTraits& GetKeyTraits() const override;
    FoundRecords FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                 bool rightInclusive) override;

private:
    uint32_t ReadValue(RecID record, void* out) override;
    IndexKind GetIndexKind() const override { return IndexKind::kNone; }
    bool HasSortMap() const override { return false; }
    bool UsesNullMap() const override { return false; }
    FlagRules GetFlagRules() const override { return {.refused = FieldFlag::kIndexed | FieldFlag::kUnique}; }
};

}  // namespace quenlo
