/*
 * Reads a column of record numbers and searches it in reverse, from a target to the records that
 * hold it. The searches answer for an empty table without asking for the index. Otherwise they go
 * through `RequireIndex`, which throws `kAssertionNull` when there is none.
 */
#include "objects/links/table_ptr.h"

namespace quenlo {

std::unique_ptr<KRT_BaseField> BF_TablePTR::MakeOfClass(FieldSeed seed) const {
    return std::make_unique<BF_TablePTR>(seed, FieldFlags{0});
}

const KeyTraits& BF_TablePTR::GetKeyTraits() const {
    static constexpr KeyTraits kTraits = {KRT_BucketOfLong, 256};
    return kTraits;
}

RecID BF_TablePTR::ReadPointer(RecID record) {
    RecID target = 0;
    ReadRecord(record, &target);
    return target;
}

FieldIndex& BF_TablePTR::RequireIndex() {
    FieldIndex* const index = NeedIndex();
    Require(index != nullptr, ErrorCode::kAssertionNull);
    return *index;
}

void BF_TablePTR::AppendPointingTo(RecID target, KRT_ArraySet& records) {
    if (GetTable()->GetRecordCount() != 0)
        RequireIndex().AppendRecordsOf(&target, records);
}

uint32_t BF_TablePTR::CountPointingTo(RecID target) {
    uint32_t count = 0;
    return GetTable()->GetRecordCount() != 0 && RequireIndex().FindKey(&target, &count) ? count : 0;
}

RecID BF_TablePTR::FindHighestTarget(RecID floor) {
    if (GetTable()->GetRecordCount() == 0)
        return floor;
    const KRT_ArraySet above = RequireIndex().FindRangeAsArraySet(false, &floor, nullptr, false);
    // The last record in the range has the highest value: with floor 5 and values 3, 7 and 9, the
    // result is 9.
    return above.IsEmpty() ? floor : ReadPointer(above[above.Count() - 1]);
}

}  // namespace quenlo
