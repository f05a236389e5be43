// A field's keys, the upkeep of its index and sort map, and the searches that run on them.

#include <algorithm>
#include <vector>

#include "core/pages/page_file.h"
#include "core/volume/bit_set_file.h"
#include "fields/base/base_field.h"

namespace quenlo {
namespace {

// How many slots an index build reads at a time.
constexpr uint32_t kSlotsPerRead = 8192;

// These two kinds hold text. `PushKeys` cannot read such keys as number slots, and `CountValue`
// refuses them when the column is indexed by words.
bool HasStringKeys(IndexKind kind) {
    return kind == IndexKind::kString || kind == IndexKind::kUniqueString;
}

}  // namespace

// A null `key` stands for the current value. Where the key traits give no bucket function, every
// key falls into bucket 0.
uint8_t KRT_BaseField::GetKeyBucket(const void* key) const {
    const BucketFunction bucketOf = GetKeyTraits().bucketOf;
    return bucketOf ? bucketOf(key ? key : GetBuffer()) : 0;
}

// Takes its key from `MakeKeys`, not `GetKeys`, so a null value is still compared, by the bytes in
// its buffer. Without any key the result is -1, as for a smaller value.
int KRT_BaseField::CompareValue(const void* key) {
    const KeyList keys = MakeKeys();
    return keys.empty() ? -1 : CompareValues(keys.front(), key);
}

// Gives every record rank 0, so all of them tie.
std::vector<uint32_t> KRT_BaseField::RankByValue(std::span<const RecID> records) {
    return std::vector<uint32_t>(records.size(), 0);
}

// A null has no key and so no index entry. Without a null map the null flag is not stored, and the
// value is keyed by its bytes like any other.
KeyList KRT_BaseField::GetKeys() {
    return mValue.null && GetNullMap() ? KeyList() : MakeKeys();
}

// The list refers to the member `mKey`, which points into the value buffer. It must be used before
// the field takes another value or makes its keys again.
KeyList KRT_BaseField::MakeKeys() {
    mKey = GetBuffer();
    return {&mKey, 1};
}

// Number slots are read straight from the file in blocks. Text keys, other slots and columns
// without a file go through `Scan`, which asks a copy of the field for the keys of each record.
void KRT_BaseField::PushKeys(const KRT_BitSet& records, KeySink& sink) {
    if (!GetValueFile() || !HasNumberSlots() || HasStringKeys(GetIndexKind())) {
        Scan(records, [&](RecID record, KRT_BaseField& copy) {
            for (const void* key : copy.GetKeys())
                sink.Push(key, record);
        });
        return;
    }

    // The block read looks only at slots, so the nulls are taken out first. This keeps the rule of
    // `GetKeys` that a null has no key.
    KRT_BitSet keyed = records;
    keyed.Subtract(FindNulls());
    const RecID last = keyed.LastUpTo(keyed.BitCount());
    // No read is longer than the highest keyed record number, so a small table gets a small
    // buffer: with 100 as the last record it holds 100 slots.
    std::vector<uint8_t> slots(size_t{std::min(kSlotsPerRead, last)} * mValueSize);
    RecID first = 0;
    uint32_t count = 0;
    keyed.ForEach([&](RecID record) {
        // With `count` at 0 the first record always causes a read. For records 5 and 20000 the
        // first read covers 5 to 8196; 20000 lies outside it, so the next read starts there and
        // takes one slot. Gaps between blocks are not read.
        if (record - first >= count) {
            first = record;
            count = std::min(kSlotsPerRead, last - first + 1);
            ReadColumn(first, count, slots.data());
        }
        // The key points into the block buffer, which the next read overwrites, so the sink must
        // take what it needs during the call.
        sink.Push(&slots[size_t{record - first} * mValueSize], record);
    });
}

uint64_t KRT_BaseField::GetPushKeysMemory(uint32_t recordCount) {
    // Three sets at a time: the records, those with a value, and the nulls taken from them. A set has a bit
    // for each record and a summary bit for each word of those.
    const uint64_t set = (uint64_t{recordCount} / 8 + sizeof(uint64_t)) * 65 / 64;
    // The last term is the slot buffer at 8 bytes a slot, 65536 bytes. For 64000 records a set
    // takes (8000 + 8) * 65 / 64 = 8133 bytes, and the sum is 89935.
    return 3 * set + uint64_t{kSlotsPerRead} * sizeof(uint64_t);
}

IndexKind KRT_BaseField::GetIndexKind() const {
    return HasFlag(FieldFlag::kUnique) ? IndexKind::kUnique : IndexKind::kNotUnique;
}

// Makes only the index object, and keeps one that is there, so callers may call it freely. It is
// made for the original field and that field's table even when a copy asks. The column gets it
// only after its file has the ciphers.
void KRT_BaseField::CreateIndex() {
    KRT_BaseField* const original = mColumn->original;
    if (GetIndex() || !original || !HasFlag(FieldFlag::kIndexed) || GetIndexKind() == IndexKind::kNone)
        return;
    std::unique_ptr<FieldIndex> index = original->mTable->MakeIndex(*original, GetIndexKind());
    index->GetFile().SetCiphers(mColumn->ciphers);
    mColumn->index = std::move(index);
}

// Searches call this to get an index on demand, marking the column Indexed when its rules allow.
// The result is null when the column can have none, so each caller must test it.
FieldIndex* KRT_BaseField::NeedIndex() {
    // A unique column passes here even if its flag rules refuse Indexed.
    RequireUnlocked();
    // Not through `SetFlags`: on a read-only database the column becomes Indexed in memory.
    const bool mayIndex = HasFlag(FieldFlag::kUnique) || (GetFlagRules().refused & FieldFlag::kIndexed) == 0;
    if (!HasFlag(FieldFlag::kIndexed) && mayIndex)
        ChangeFlags(GetFlags() | FieldFlag::kIndexed, FieldFlag::kIndexed);
    CreateIndex();
    return GetIndex();
}

void KRT_BaseField::CreateIndexFile() {
    CreateIndex();
    if (FieldIndex* const index = GetIndex())
        index->GetFile().Create();
}

// Changes nothing when the column has no original. `dropSortMap` also removes both the open sort
// map and one left on disk.
void KRT_BaseField::DeleteIndex(bool dropSortMap) {
    KRT_BaseField* const original = mColumn->original;
    if (!original)
        return;
    // The file can only be deleted through an index object, so one is made if it was not needed
    // before.
    CreateIndex();
    if (FieldIndex* const index = GetIndex())
        index->GetFile().Delete();
    if (dropSortMap) {
        DropSortMap();
        original->mTable->DeleteStoredSortMap(*original);
    }
}

// Once the object is gone, the next `CreateIndex` makes a new one, whose kind follows the flags of
// that time.
void KRT_BaseField::DiscardIndex() {
    DeleteIndex(true);
    mColumn->index.reset();
}

void KRT_BaseField::RebuildIndex() {
    CreateIndex();
    if (FieldIndex* const index = GetIndex())
        index->Rebuild();
}

// The result tells whether the column has an index at all; false means that nothing was built.
bool KRT_BaseField::BuildIndex() {
    CreateIndex();
    if (FieldIndex* const index = GetIndex())
        index->Build();
    return GetIndex() != nullptr;
}

// Makes no index object: where none exists, nothing has been changed through it.
void KRT_BaseField::FlushIndex() {
    if (FieldIndex* const index = GetIndex())
        index->GetFile().Flush();
}

void KRT_BaseField::CompactIndex() {
    CreateIndex();
    if (GetIndex() && !IsLocked())
        GetIndex()->GetFile().Defragment();
}

// A new record would need a place in the sort order, so the whole map is dropped; `GetSortMap`
// makes it again when asked. The keys come from the current value, which must be that of
// `mRecord`.
void KRT_BaseField::IndexInsert() {
    DropSortMap();
    if (FieldIndex* const index = GetIndex()) {
        Calculate();
        index->InsertRecord(mRecord, GetKeys());
    }
}

// Unlike an insertion, a removal leaves the order of the other records alone, so the map stays and
// only this record's entry becomes 0. The current value must still be the one that was indexed, or
// other keys would be removed.
void KRT_BaseField::IndexRemove() {
    if (SortMap* const map = mColumn->sortMap.get(); map && mRecord < map->GetEntryCount())
        map->Write(mRecord, 0);
    if (FieldIndex* const index = GetIndex()) {
        Calculate();
        index->RemoveRecord(mRecord, GetKeys());
    }
}

// Returns the map in memory while it fits the table, else deletes it and, if `build` is set, makes
// a new one from the index. The result is null without `build`, for an empty table, or where no
// map can be made.
SortMap* KRT_BaseField::GetSortMap(bool build) {
    KRT_BaseField* const original = mColumn->original;
    if (!original || !IsTableOpen() || !HasSortMap())
        return nullptr;
    NeedIndex();

    std::unique_ptr<SortMap>& map = mColumn->sortMap;
    const RecID highest = mTable->GetHighestRecord();
    // Entries are numbered by record, with one more for 0: a highest record of 100 needs 101
    // entries. Any other count means that the table has grown or shrunk since.
    if (map && map->GetEntryCount() == uint64_t{highest} + 1)
        return map.get();

    // This empties the slot that `map` refers to, so the return below yields null unless a new map
    // is made.
    DropSortMap();
    original->mTable->DeleteStoredSortMap(*original);
    if (build && highest != 0)
        map = original->MakeSortMap();
    return map.get();
}

std::unique_ptr<SortMap> KRT_BaseField::MakeSortMap() {
    return GetIndex() ? mTable->MakeSortMap(*this) : nullptr;
}

void KRT_BaseField::DropSortMap() {
    // The map leaves the column before its file is closed, so the column no longer holds it even
    // if that fails.
    if (const std::unique_ptr<SortMap> map = std::move(mColumn->sortMap))
        map->CloseAndDelete();
}

bool KRT_BaseField::CountValue(uint32_t* count) {
    // Set first, so that the caller finds 0 on each early return.
    if (count)
        *count = 0;
    FieldIndex* const index = NeedIndex();
    // In an index by words a key is a word, not the whole value, so it cannot count values.
    if (!index || (HasFlag(FieldFlag::kByWords) && HasStringKeys(GetIndexKind())))
        return false;
    const KeyList keys = GetKeys();
    return !keys.empty() && index->FindKey(keys.front(), count);
}

// A null `value` means the field's current value. The search is a range whose two inclusive ends
// are the same key.
KRT_BitSet KRT_BaseField::FindValue(const void* value) {
    const void* const bound = value ? value : GetBuffer();
    return FindRange(bound, true, bound, true).ToBitSet();
}

KRT_ArraySet KRT_BaseField::FindValueSorted(const void* value) {
    const void* const bound = value ? value : GetBuffer();
    return FindRangeSorted(bound, true, bound, true);
}

FoundRecords KRT_BaseField::FindRange(const void* left, bool leftInclusive, const void* right,
                                      bool rightInclusive) {
    FieldIndex* const index = NeedIndex();
    if (!index)
        return MakeEmptySet();
    // The index refuses a number past the table itself, which neither form of the result can hold.
    FoundRecords found = index->FindRange(leftInclusive, left, right, rightInclusive);
    // A bit set is checked as a whole, an array record by record. One listed record that does not
    // exist fails the search instead of being left out.
    if (const KRT_BitSet* const bits = found.GetBits()) {
        if (!mTable->AllExist(*bits))
            throw xKRT_SXCorrupted();
    } else {
        found.ForEach([&](RecID record) { RequireListedRecord(record); });
    }
    return found;
}

KRT_ArraySet KRT_BaseField::FindRangeSorted(const void* left, bool leftInclusive, const void* right,
                                            bool rightInclusive) {
    FieldIndex* const index = NeedIndex();
    if (!index)
        return KRT_ArraySet();
    KRT_ArraySet found = index->FindRangeAsArraySet(leftInclusive, left, right, rightInclusive);
    for (const RecID record : found)
        RequireListedRecord(record);
    return found;
}

// Adds to what `records` already holds and checks only the added part. The index must exist, since
// it is used without a test.
void KRT_BaseField::AppendRecordsOfKey(const void* key, KRT_ArraySet& records) const {
    const uint32_t first = records.Count();
    GetIndex()->AppendRecordsOf(key, records);
    for (uint32_t i = first; i < records.Count(); ++i)
        RequireListedRecord(records[i]);
}

// A damaged index page may list a record that is not there, in place of one that is: a search must not answer
// with it, nor read its value to compare the whole of a cut key.
void KRT_BaseField::RequireListedRecord(RecID record) const {
    if (!mTable->RecordExists(record))
        throw xKRT_SXCorrupted();
}

KRT_BitSet KRT_BaseField::MakeEmptySet() const {
    return mTable ? mTable->MakeEmptySet() : KRT_BitSet();
}

// The complement is taken among existing records, so numbers without a record never appear in it.
KRT_BitSet KRT_BaseField::FindAllBut(const FoundRecords& excluded) const {
    KRT_BitSet records = mTable ? mTable->GetExistingRecords() : KRT_BitSet();
    excluded.SubtractFrom(records);
    return records;
}

KRT_BitSet KRT_BaseField::FindNulls() {
    RequireUnlocked();
    if (!GetNullMap())
        return MakeEmptySet();
    KRT_BitSet records = GetNullMap()->ToBitSet();
    // Brings the set to the size of the table's other sets, which have a bit for each number up to
    // the highest record, so that they can be combined.
    records.Resize(mTable->GetHighestRecord());
    return records;
}

KRT_BitSet KRT_BaseField::FindNotNulls() {
    return FindAllBut(FindNulls());
}

std::optional<KRT_BitSet> KRT_BaseField::FindByPrefix(std::string_view /*prefix*/) {
    return std::nullopt;
}

std::optional<KRT_BitSet> KRT_BaseField::FindRegEx(std::string_view /*pattern*/, bool /*caseSensitive*/,
                                                   const KRT_BitSet* /*among*/) {
    return std::nullopt;
}

// `FindRegEx` takes its candidates only as bits, so an array is converted, from a copy that leaves
// the caller's set as it is. A null `among` sets no limit.
std::optional<KRT_BitSet> KRT_BaseField::FindMatches(std::string_view pattern, bool caseSensitive,
                                                     const FoundRecords* among) {
    if (among == nullptr || !among->IsArray())
        return FindRegEx(pattern, caseSensitive, among ? among->GetBits() : nullptr);
    const KRT_BitSet records = FoundRecords(*among).ToBitSet();
    return FindRegEx(pattern, caseSensitive, &records);
}

// An empty optional means that this field has no answer of its own, which differs from an empty
// set. An upper limit counts only for the two greater-than operators: above 5 up to and including
// 9 becomes the range from 5, exclusive, to 9, inclusive.
std::optional<FoundRecords> KRT_BaseField::FindByCondition(const Comparison& comparison,
                                                           const FoundRecords* among) {
    using enum CompareOperator;
    const std::string_view value = comparison.value;
    constexpr TextBound kOpen;
    const TextBound upper = comparison.upTo ? TextBound(comparison.upTo->value) : kOpen;
    const bool upperInclusive = comparison.upTo && comparison.upTo->inclusive;
    switch (comparison.op) {
        case kEqual: return FindRangeByText(value, true, value, true);
        // Whatever the range search does not list counts as unequal, including a record that has
        // no key.
        case kNotEqual: return FindAllBut(FindRangeByText(value, true, value, true));
        case kLess: return FindRangeByText(kOpen, false, value, false);
        case kLessOrEqual: return FindRangeByText(kOpen, false, value, true);
        case kGreater: return FindRangeByText(value, false, upper, upperInclusive);
        case kGreaterOrEqual: return FindRangeByText(value, true, upper, upperInclusive);
        case kLike:
        case kRegEx: return FindMatches(value, comparison.caseSensitive, among);
        case kIsNull: return FindNulls();
        case kIsNotNull: return FindNotNulls();
        case kLeft: return FindByPrefix(value);
    }
    return std::nullopt;
}

std::optional<KRT_BitSet> KRT_BaseField::FindBySearchText() {
    // The text is taken out before the search, so it serves one call; the next finds none and
    // returns nothing.
    const std::optional<std::string> text = std::exchange(mSearchText, std::nullopt);
    return text && mTable ? mTable->FindBySearchText(*this, *text) : std::nullopt;
}

}  // namespace quenlo
