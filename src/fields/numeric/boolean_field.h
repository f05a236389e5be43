#pragma once

// The value file of a Boolean is a bit map without a header: record r is bit r - 1, low bit first. A record
// beyond its end is false.

#include "fields/base/base_field.h"

namespace quenlo {

/// A column of bits, held in the buffer as a byte of 0 or 1. It counts as Indexed, since the bit map answers
/// every search, and is never Unique or Nullable.
class BF_BOOL final : public KRT_BaseField {
public:
    explicit BF_BOOL(FieldSeed seed, FieldFlags flags = 0);

    /// Overwrites the bit map from its start, as far as it reaches. The current value stays.
    void SetColumn(Bytes bits);

    uint32_t GetMaxTextLength() const override { return 5; }
    std::optional<std::string> ParseValue(std::string_view& text) override;
    const KeyTraits& GetKeyTraits() const override;
    int CompareValues(const void* a, const void* b) const override;
    bool BuildIndex() override { return true; }

    /// Equal bounds give the records of that value, whether they are inclusive or not.
    FoundRecords FindRange(const void* left, bool leftInclusive, const void* right,
                           bool rightInclusive) override;
    /// In the order of the records.
    KRT_ArraySet FindRangeSorted(const void* left, bool leftInclusive, const void* right,
                                 bool rightInclusive) override;
    FoundRecords FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                 bool rightInclusive) override;

private:
    uint32_t ReadValue(RecID record, void* out) override;
    void WriteValue(RecID record) override;
    void ConvertValue(KRT_BaseField& source) override;
    bool Evaluate(CompiledMethod& method, const MethodInput& input) override;
    IndexKind GetIndexKind() const override { return IndexKind::kNone; }
    std::unique_ptr<SortMap> MakeSortMap() override;
    bool UsesNullMap() const override { return false; }
    FlagRules GetFlagRules() const override;
    void MakeFiles(KRT_DataFile& volume, const FileId& valueId, const FileId& secondId) override;
    void ResizeValueFile(uint32_t count) override;
    bool DiagnoseFileSize(std::string& problems, bool verbose) override;

    KRT_BitSetFile& GetBits() const;
    KRT_BitSet FindTrue();
};

}  // namespace quenlo
