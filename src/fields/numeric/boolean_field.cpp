/*
 * Keeps a column of truth values as one bit for each record and answers searches from those bits
 * instead of an index. FindTrue collects the records that are true, and FindRange builds on it:
 * with just two values, a range is the true records, all the others, everything or nothing. Text
 * bounds are parsed and passed to FindRange, and the sort map is ranked from FindTrue as well. A
 * column without a value file is searched by computing the value of each existing record. Writing
 * bits drops the sort map, which would no longer match them.
 */
#include "fields/numeric/boolean_field.h"

#include <algorithm>

#include "core/base/numeric_cast.h"
#include "core/base/scope_guard.h"
#include "core/text/number_text.h"
#include "core/text/value_text.h"
#include "core/volume/bit_set_file.h"
#include "fields/numeric/number_conversion.h"

namespace quenlo {
namespace {

constexpr FlagRules kRules = {.required = FieldFlag::kIndexed,
                              .refused = FieldFlag::kUnique | FieldFlag::kNullable};

constexpr uint32_t kFalseRank = 1;
constexpr uint32_t kTrueRank = 2;

/// A number converts to true when this is not 0, so 256 and 0.7 are false.
template <class Source>
uint8_t LowByte(Source source) {
    // Text goes through a whole number too, so the text 256 is false like the number.
    if constexpr (std::is_same_v<Source, std::string_view>)
        return static_cast<uint8_t>(ParseLong(source));
    else if constexpr (std::is_floating_point_v<Source>)
        return static_cast<uint8_t>(ConvertNumber<int32_t>(source));
    else
        return static_cast<uint8_t>(source);
}

uint8_t ParseBoolean(TextBound text) {
    uint8_t value = 0;
    // A missing bound is parsed as an empty text, but FindRangeByText then passes null for it, so
    // that result is not used.
    KRT_TextToValue({&value, 1}, FieldType::kBoolean, text.value_or(""));
    return value;
}

bool IsTrue(const void* value) {
    return Load<uint8_t>(value) != 0;
}

}  // namespace

// Unique and Nullable are taken out of the caller's flags before Indexed and Stored are added, so
// the column obeys its flag rules from the start.
BF_BOOL::BF_BOOL(FieldSeed seed, FieldFlags flags)
    : KRT_BaseField(seed, FieldType::kBoolean,
                    (flags & ~kRules.refused) | kRules.required | FieldFlag::kStored, 1) {
    SetNullFlag(false);
}

FlagRules BF_BOOL::GetFlagRules() const {
    return kRules;
}

std::optional<std::string> BF_BOOL::ParseValue(std::string_view& text) {
    // Only the low byte of the number is kept, so 257 gives 1 and 256 gives 0. A text without a
    // number gives 0.
    return IntegerText(static_cast<uint8_t>(ScanLong(text).value_or(0)));
}

const KeyTraits& BF_BOOL::GetKeyTraits() const {
    static constexpr KeyTraits kTraits = {KRT_BucketOfByte, 2};
    return kTraits;
}

int BF_BOOL::CompareValues(const void* a, const void* b) const {
    // Both bytes widen to int before the subtraction, so the difference keeps its sign and cannot
    // overflow.
    return Load<uint8_t>(a) - Load<uint8_t>(b);
}

void BF_BOOL::ConvertValue(KRT_BaseField& source) {
    TakeNumber(source, [this](auto value) { Set<uint8_t>(LowByte(value) != 0); });
}

bool BF_BOOL::Evaluate(CompiledMethod& method, const MethodInput& input) {
    const bool value = method.GetLong(input) != 0;
    *GetBuffer() = value;
    return true;
}

void BF_BOOL::MakeFiles(KRT_DataFile& volume, const FileId& valueId, const FileId& /*secondId*/) {
    Column().valueFile = std::make_unique<KRT_BitSetFile>(volume, valueId.owner, valueId.kindWord);
}

// Needs a value file, which MakeFiles creates with the type that the cast expects. Columns without
// one must be tested for before the call, as FindTrue does.
KRT_BitSetFile& BF_BOOL::GetBits() const {
    return static_cast<KRT_BitSetFile&>(*GetValueFile());
}

void BF_BOOL::ResizeValueFile(uint32_t count) {
    GetBits().Resize(count);
}

uint32_t BF_BOOL::ReadValue(RecID record, void* out) {
    // Without a value file `out` is left untouched, though the size returned is still 1.
    if (GetValueFile())
        Store<uint8_t>(out, GetBits().GetBit(record));
    return 1;
}

void BF_BOOL::WriteValue(RecID record) {
    DropSortMap();
    GetBits().SetBit(record, IsTrue(GetBuffer()));
}

void BF_BOOL::SetColumn(Bytes bits) {
    if (!GetValueFile() || IsReadOnly())
        return;
    RequireUnlocked();
    DropSortMap();
    // Runs on every way out from here, so dependent methods are renewed even when the write fails
    // halfway.
    const ScopeGuard renewDependents([&] { RenewDependentMethods(); });

    KRT_BitSetFile& file = GetBits();
    // Surplus bits are ignored and missing ones leave the end of the map as it was; with nothing
    // to copy the write is skipped.
    if (const auto size = static_cast<uint32_t>(std::min<uint64_t>(bits.size(), file.GetLength())))
        file.WriteTo(0, bits.data(), size);
    file.Flush();
}

KRT_BitSet BF_BOOL::FindTrue() {
    RequireUnlocked();
    KRT_BitSet records = MakeEmptySet();
    if (GetValueFile()) {
        records = GetBits().ToBitSet();
        // The map is brought to the size of the table's record range first. The intersection then
        // drops bits that belong to no existing record.
        records.Resize(GetTable()->GetHighestRecord());
        records.Intersect(GetTable()->GetExistingRecords());
    } else if (GetTable()) {
        Scan(GetTable()->GetExistingRecords(), [&](RecID record, KRT_BaseField& copy) {
            if (IsTrue(copy.GetBuffer()))
                records.Add(record);
        });
    }
    return records;
}

FoundRecords BF_BOOL::FindRange(const void* left, bool leftInclusive, const void* right,
                                bool rightInclusive) {
    // Equal bounds count as inclusive, as otherwise a search for one value with open ends would
    // find nothing.
    const bool sameBounds = left && right && IsTrue(left) == IsTrue(right);
    // Tells whether one of the two values lies in the range. With only a left bound of false,
    // exclusive, false fails at its own bound and true passes because there is no right bound, so
    // FindTrue gives the answer.
    const auto isInRange = [&](bool value) {
        if (left && value == IsTrue(left))
            return leftInclusive || sameBounds;
        if (right && value == IsTrue(right))
            return rightInclusive;
        return value ? !right : !left;
    };

    // When false is in the range, the answer is stated as what to leave out: nothing if true is in
    // it too, else the true records.
    if (isInRange(false))
        return FindAllBut(isInRange(true) ? KRT_BitSet() : FindTrue());
    return isInRange(true) ? FindTrue() : MakeEmptySet();
}

KRT_ArraySet BF_BOOL::FindRangeSorted(const void* left, bool leftInclusive, const void* right,
                                      bool rightInclusive) {
    return FindRange(left, leftInclusive, right, rightInclusive).ToArraySet();
}

FoundRecords BF_BOOL::FindRangeByText(TextBound left, bool leftInclusive, TextBound right,
                                      bool rightInclusive) {
    const uint8_t leftKey = ParseBoolean(left);
    const uint8_t rightKey = ParseBoolean(right);
    return FindRange(left ? &leftKey : nullptr, leftInclusive, right ? &rightKey : nullptr, rightInclusive);
}

std::unique_ptr<SortMap> BF_BOOL::MakeSortMap() {
    const KRT_BitSet trueRecords = FindTrue();
    std::unique_ptr<SortMap> map = GetTable()->MakeBlankSortMap(*this);
    // Deletes the unfinished map if a write below throws; dismissed once all entries are in.
    ScopeGuard undo([&] { map->CloseAndDelete(); });
    // Entry 0 belongs to no record, so the ranks start at entry 1. Among more than two records at
    // least two must share a value.
    map->Write(0, GetTable()->GetRecordCount() > 2 ? 1 : 0);
    for (RecID record = 1; record < map->GetEntryCount(); ++record)
        map->Write(record, trueRecords.Include(record) ? kTrueRank : kFalseRank);
    undo.Dismiss();
    return map;
}

bool BF_BOOL::DiagnoseFileSize(std::string& problems, bool verbose) {
    const RecID highest = GetTable()->GetHighestRecord();
    // Rounds up to whole bytes, so 9 records need (9 + 7) / 8 = 2. The sum is made in 64 bits, as
    // it could wrap in 32.
    const uint64_t expected = (uint64_t{highest} + 7) / 8;
    const uint64_t length = GetBits().GetLength();
    if (length == expected || length == RoundUpToUnit(expected))
        return true;
    if (verbose) {
        problems += "(!) Table has " + IntegerText(highest) +
                    " physical records so Bool field must have length = " + IntegerText(expected) +
                    " but it is = " + IntegerText(length) + "\n";
    }
    return false;
}

}  // namespace quenlo
