/*
 * Answers reads and searches from record numbers alone, since this column stores nothing. A search
 * turns its bounds into one closed range of records, then keeps those that exist, either one by
 * one or by intersecting bit sets.
 */
#include "fields/numeric/record_id_field.h"

#include <algorithm>

#include "core/text/number_text.h"

namespace quenlo {

F_ID::F_ID(FieldSeed seed) : BF_ULONG(seed, FieldType::kRecID, 0) {
    // The base constructor adds `kStored`, which does not hold for this column.
    if (!seed.IsCopy())
        Column().flags = 0;
}

const KeyTraits& F_ID::GetKeyTraits() const {
    static constexpr KeyTraits kTraits = {KRT_BucketOfLong, 256};
    return kTraits;
}

uint32_t F_ID::ReadValue(RecID record, void* out) {
    Store(out, record);
    return sizeof(record);
}

FoundRecords F_ID::FindRangeByText(TextBound left, bool leftInclusive, TextBound right, bool rightInclusive) {
    // Without a table this is 0, so the range is empty and the table is not touched below.
    const uint32_t highest = GetTable() ? GetTable()->GetHighestRecord() : 0;
    const auto read = [&](std::string_view text) {
        // Clamping to one past either end keeps the steps by 1 from overflowing, yet leaves
        // outside bounds outside. With 100 records, "> 500" reads 101 and starts at 102.
        return std::clamp<int64_t>(ParseLLong(text), 0, int64_t{highest} + 1);
    };
    const int64_t first = std::max<int64_t>(left ? read(*left) + (leftInclusive ? 0 : 1) : 1, 1);
    const int64_t last =
        std::min<int64_t>(right ? read(*right) - (rightInclusive ? 0 : 1) : highest, highest);
    if (first > last)
        return FoundRecords(highest);

    // Fetching a few records by their numbers must not cost a pass over the record map.
    if (last - first < FoundRecords::GetArrayLimit(highest)) {
        KRT_ArraySet records;
        for (auto record = static_cast<RecID>(first); record <= last; ++record) {
            if (GetTable()->RecordExists(record))
                records.Append(record);
        }
        return {highest, std::move(records)};
    }
    KRT_BitSet records = MakeEmptySet();
    records.SetRange(static_cast<RecID>(first), static_cast<RecID>(last));
    records.Intersect(GetTable()->GetExistingRecords());
    return records;
}

}  // namespace quenlo
