/*
 * Answers the queries of an index and makes the walks that check it or derive sort maps from it. A
 * query takes an Access first, directly or through another query, so that the index is loaded and
 * its current page goes back to the cache at the end. Single keys go to the lookups of the logical
 * page. Ranges become two positions that ForEachList cuts into one slice for each page, while
 * whole walks go through ForEachKey, which tells its visitor when a key merely goes on from the
 * page before. Only one page is held at a time, so a slice or a stored key must be used or copied
 * before the walk moves on.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "core/base/scope_guard.h"
#include "fields/base/base_field.h"
#include "tables/index/logical_page.h"
#include "tables/index/secondary_index.h"
#include "tables/index/sort_map.h"

namespace quenlo {
namespace {

/// The entries from one place up to another; none when `to` is not behind `from`.
struct Range {
    KRT_IndexPos from;
    KRT_IndexPos to;
};

Range MakeBounds(KRT_LogicalPage& pages, bool leftInclusive, const void* left, const void* right,
                 bool rightInclusive) {
    // An inclusive left end starts before the records of its key and an exclusive one after them;
    // on the right it is the other way round. A null end leaves that side open: over 3 pages, two
    // null ends give {1, 0} to {4, 0}.
    return {left != nullptr ? pages.GetPosition(left, !leftInclusive) : KRT_IndexPos{1, 0},
            right != nullptr ? pages.GetPosition(right, rightInclusive)
                             : KRT_IndexPos{pages.GetPageCount() + 1, 0}};
}

/// Calls `visit(records)` for the share that each page has in the range.
template <class Visitor>
void ForEachList(KRT_LogicalPage& pages, const Range& range, Visitor visit) {
    // Item 0 takes nothing from the end page, which may be the one after the last and must not be
    // visited. An end of {4, 0} stops at page 3, and {1, 0}, as in an empty index, gives 0 and no
    // pass at all.
    const uint32_t lastPage = range.to.item == 0 ? range.to.page - 1 : range.to.page;
    for (uint32_t page = range.from.page; page <= lastPage; ++page) {
        pages.GoTo(page);
        const RecordList records = pages.GetRecords();
        const uint32_t begin = page == range.from.page ? range.from.item : 0;
        const uint32_t end = page == range.to.page ? range.to.item : records.Count();
        // Also passes over a start that lies behind the last record of its page, and ends that are
        // the wrong way round on one page, where the subtraction would wrap.
        if (begin < end)
            visit(records.Slice(begin, end - begin));
    }
}

/// Calls `visit(storedKey, isNewKey, records)` for each key of each page, in index order.
template <class Visitor>
void ForEachKey(KRT_LogicalPage& pages, Visitor visit) {
    std::vector<PageKey> keys;
    for (uint32_t page = 1; page <= pages.GetPageCount(); ++page) {
        pages.GoTo(page);
        pages.ListKeys(keys);
        const RecordList records = pages.GetRecords();
        const bool continues = pages.ContinuesKey(page);
        uint32_t slot = 0;
        for (const PageKey& key : keys) {
            // Only the first key of a page can be a continuation. A key whose records lie on two
            // pages is visited twice, the second time with isNewKey false, so visitors that gather
            // by key must keep their state between calls.
            visit(key.stored, slot != 0 || !continues, records.Slice(slot, key.count));
            slot += key.count;
        }
    }
}

/// Whether a range holds one key of fixed width, whose records one lookup finds.
bool IsOneKey(const KeyFormat& format, bool leftInclusive, const void* left, const void* right,
              bool rightInclusive) {
    // Width 0 is ruled out because there would be no fixed number of bytes to compare. Keys that
    // differ in their bytes just take the general way through the range.
    return leftInclusive && rightInclusive && left != nullptr && right != nullptr && format.GetWidth() != 0 &&
           std::memcmp(left, right, format.GetWidth()) == 0;
}

bool HasRecordKeys(const KRT_LogicalPage& pages) {
    return pages.GetFormat().GetWidth() == sizeof(RecID);
}

}  // namespace

bool KRT_SecondaryIndex::FindKey(const void* key, uint32_t* count) {
    // The temporary Access lives until the end of the full expression, so the page is given back
    // only after the lookup has finished.
    return Access(*this).Pages().FindKey(key, count);
}

void KRT_SecondaryIndex::AppendRecordsOf(const void* key, KRT_ArraySet& records) {
    Access(*this).Pages().AppendRecordsOf(key, records);
}

FoundRecords KRT_SecondaryIndex::FindRange(bool leftInclusive, const void* left, const void* right,
                                           bool rightInclusive, uint32_t bits) {
    // Comes before the Access because a rebuild deletes the file and replaces the pages.
    RebuildIfWronglyEmpty();
    const Access access(*this);
    const uint32_t bitCount = bits != 0 ? bits : mField.GetTable()->GetHighestRecord();
    // Either form of the result drops such a number, so that only here can it be seen.
    const auto requireRecord = [bitCount](RecID record) {
        // One comparison covers both ends, as 0 - 1 wraps round to a huge number. With 100 bits,
        // record 100 gives 99 and passes, while 101 and 0 are refused.
        if (record - 1 >= bitCount)
            throw xKRT_SXCorrupted();
    };
    KRT_ArraySet few;
    if (IsOneKey(mPages->GetFormat(), leftInclusive, left, right, rightInclusive)) {
        mPages->AppendRecordsOf(left, few);
        std::for_each(few.begin(), few.end(), requireRecord);
        return {bitCount, std::move(few)};
    }

    // The records go to an array until they are too many for one.
    const uint32_t arrayLimit = FoundRecords::GetArrayLimit(bitCount);
    std::optional<KRT_BitSet> many;
    ForEachList(*mPages, MakeBounds(*mPages, leftInclusive, left, right, rightInclusive),
                [&](const RecordList& records) {
                    // Tested before a slice is added: with a limit of 10, 8 records in hand and 5
                    // to come, the 8 move to a bit set and the 5 follow them there. The 8 are
                    // checked first, as the bit set would drop a bad number silently.
                    if (!many && few.Count() + records.Count() > arrayLimit) {
                        std::for_each(few.begin(), few.end(), requireRecord);
                        many.emplace(bitCount, std::exchange(few, KRT_ArraySet()));
                    }
                    if (many) {
                        records.ForEach([&](RecID record) {
                            requireRecord(record);
                            many->Add(record);
                        });
                    } else {
                        records.AppendTo(few);
                    }
                });
    // Checks what stayed in the array. After a move to the bit set the array is empty, and this
    // does nothing.
    std::for_each(few.begin(), few.end(), requireRecord);
    return many ? FoundRecords(std::move(*many)) : FoundRecords(bitCount, std::move(few));
}

KRT_ArraySet KRT_SecondaryIndex::FindRangeAsArraySet(bool leftInclusive, const void* left, const void* right,
                                                     bool rightInclusive) {
    RebuildIfWronglyEmpty();
    const Access access(*this);
    // Keeps index order, so a record with several keys in the range appears once for each of them.
    KRT_ArraySet found;
    ForEachList(*mPages, MakeBounds(*mPages, leftInclusive, left, right, rightInclusive),
                [&](const RecordList& records) { records.AppendTo(found); });
    return found;
}

IndexFaults KRT_SecondaryIndex::FindFaults() {
    const FieldTable& table = *mField.GetTable();
    const std::unique_ptr<KRT_BaseField> copy = mField.MakeCopy();
    const Access access(*this);
    const KeyFormat& format = mPages->GetFormat();
    // A record is in its right place if any one of its keys, made into an entry, compares equal to
    // the stored key. Records are loaded through the copy of the field, not through mField.
    const auto givesKey = [&](RecID record, const uint8_t* stored) {
        copy->LoadRecord(record);
        const KeyList keys = copy->GetKeys();
        return std::any_of(keys.begin(), keys.end(), [&](const void* key) {
            return format.Compare(format.MakeEntry(key, record), stored) == 0;
        });
    };
    IndexFaults faults;
    // The records of the key in hand, which a record joins once.
    std::vector<RecID> ofKey;
    const auto countRepeats = [&] {
        std::sort(ofKey.begin(), ofKey.end());
        // Sorting puts equal numbers side by side, as std::unique needs. Records 5, 7, 5 of one
        // key leave 5, 7 and count one repeat, even if they lie on different pages.
        faults.repeated += static_cast<uint32_t>(ofKey.end() - std::unique(ofKey.begin(), ofKey.end()));
        ofKey.clear();
    };
    ForEachKey(*mPages, [&](const uint8_t* key, bool isNewKey, const RecordList& records) {
        if (isNewKey)
            countRepeats();
        records.ForEach([&](RecID record) {
            ofKey.push_back(record);
            if (!table.RecordExists(record))
                ++faults.stray;
            else if (key != nullptr && !givesKey(record, key))
                ++faults.misplaced;
        });
    });
    // No new key follows the last one, so its records are counted here.
    countRepeats();
    return faults;
}

KRT_ArraySet KRT_SecondaryIndex::GetFirstRecords(uint32_t count) {
    const Access access(*this);
    KRT_ArraySet found;
    for (uint32_t page = 1; page <= mPages->GetPageCount() && found.Count() < count; ++page) {
        mPages->GoTo(page);
        const RecordList records = mPages->GetRecords();
        // The loop condition keeps the difference above zero. For a count of 5 and pages of 3 and
        // 4 records, it takes 3 and then 2.
        records.Slice(0, std::min(records.Count(), count - found.Count())).AppendTo(found);
    }
    return found;
}

KRT_ArraySet KRT_SecondaryIndex::GetLastRecords(uint32_t count) {
    const Access access(*this);
    KRT_ArraySet found;
    // Counts down to page 0, which does not exist, so an empty index ends the loop at once.
    for (uint32_t page = mPages->GetPageCount(); page != 0 && found.Count() < count; --page) {
        mPages->GoTo(page);
        const RecordList records = mPages->GetRecords();
        for (uint32_t slot = records.Count(); slot != 0 && found.Count() < count; --slot)
            found.Append(records[slot - 1]);
    }
    return found;
}

RecID KRT_SecondaryIndex::GetFirstRecord() {
    const KRT_ArraySet first = GetFirstRecords(1);
    return first.IsEmpty() ? 0 : first[0];
}

RecID KRT_SecondaryIndex::GetLastRecord() {
    const KRT_ArraySet last = GetLastRecords(1);
    return last.IsEmpty() ? 0 : last[0];
}

// The records of a key that holds only the front of their values are ranked by the field, once the key's
// last page has given them; so are those of the keys that the field ties to it.
void KRT_SecondaryIndex::BuildSortMap(KRT_SM& map, uint32_t firstRank) {
    const std::span<uint32_t> ranks = map.Ranks();
    const KRT_BitSet existing = mField.GetTable()->GetExistingRecords();
    // Starts one below, because each new key raises the rank before its records receive it.
    uint32_t rank = firstRank - 1;
    std::vector<RecID> cut;
    const auto rankCutKey = [&] {
        if (cut.empty())
            return;
        std::sort(cut.begin(), cut.end());
        // The field ranks distinct records; a damaged page may list one twice.
        if (std::adjacent_find(cut.begin(), cut.end()) != cut.end())
            throw xKRT_SXCorrupted();
        const std::vector<uint32_t> places =
            cut.size() > 1 ? mField.RankByValue(cut) : std::vector<uint32_t>(1, 0);
        // Places count from the rank of the group. At rank 2, places 1, 0, 1 give ranks 3, 2, 3;
        // the rank then rises to 3, and the next key gets 4.
        for (size_t i = 0; i < cut.size(); ++i)
            ranks[cut[i]] = rank + places[i];
        rank += *std::max_element(places.begin(), places.end());
        cut.clear();
    };
    std::vector<uint8_t> lastCutKey;
    ForEachKey(Access(*this).Pages(), [&](const uint8_t* key, bool isNewKey, const RecordList& records) {
        const bool isCut = mField.IsCutKey(key);
        // A new cut key tied to the one before joins its group instead of starting another. The
        // test for a non-empty group matters: once another key has closed the group, lastCutKey is
        // out of date. The group is ranked before the rank rises, as its places build on the old
        // one.
        if (isNewKey && !(isCut && !cut.empty() && mField.AreCutKeysTied(lastCutKey.data(), key))) {
            rankCutKey();
            ++rank;
        }
        // Copied, since the stored key lies in a page that may no longer be current when the next
        // key is compared.
        if (isCut && isNewKey)
            lastCutKey.assign(key, key + mField.GetKeySize(key));
        records.ForEach([&](RecID record) {
            // Nor may it list a record that is not there: record 0, one past the map, or a deleted one.
            if (record >= ranks.size() || !existing.Include(record))
                throw xKRT_SXCorrupted();
            if (isCut)
                cut.push_back(record);
            else
                ranks[record] = rank;
        });
    });
    rankCutKey();
    // Written last, when the rank is final. From a first rank of 1, five records with five
    // different ranks end at 5 and give 0; if two of them share a rank, the end is 4 and the entry
    // 1.
    map.Write(0, rank == mField.GetTable()->GetRecordCount() ? 0 : 1);
    map.Create();
}

void KRT_SecondaryIndex::RequireDistinctCutValues(KRT_LogicalPage& pages) {
    std::vector<RecID> cut;
    const auto check = [&] {
        if (cut.size() > 1) {
            std::sort(cut.begin(), cut.end());
            std::vector<uint32_t> places = mField.RankByValue(cut);
            // Equal values share a place, and sorting brings them together: places 0, 1, 0 become
            // 0, 0, 1 and raise the error.
            std::sort(places.begin(), places.end());
            if (std::adjacent_find(places.begin(), places.end()) != places.end())
                throw xKRT_FieldIsUnique();
        }
        cut.clear();
    };
    ForEachKey(pages, [&](const uint8_t* key, bool isNewKey, const RecordList& records) {
        if (isNewKey)
            check();
        if (pages.GetFormat().IsCutKey(key))
            records.ForEach([&](RecID record) { cut.push_back(record); });
    });
    check();
}

std::optional<KRT_ArraySet> KRT_SecondaryIndex::FindByKeySet(KRT_ArraySet& keys) {
    const Access access(*this);
    // No value means that the index is empty or its keys have another width; an empty set means
    // that none of the keys was found.
    if (IsEmpty() || !HasRecordKeys(*mPages))
        return std::nullopt;

    // One lookup for each key, so that a few keys cost little however far apart they are.
    keys.Sort();
    KRT_ArraySet found;
    for (uint32_t i = 0; i < keys.Count(); ++i) {
        // Skipping repeats relies on the sort above, which also makes the records come out in
        // index order.
        if (i == 0 || keys[i] != keys[i - 1])
            mPages->AppendRecordsOf(&keys[i], found);
    }
    return found;
}

KRT_BitSet KRT_SecondaryIndex::FindByKeyBitSet(const KRT_BitSet& keys) {
    const Access access(*this);
    KRT_BitSet found(mField.GetTable()->GetHighestRecord());
    if (!HasRecordKeys(*mPages))
        return found;

    // A lookup costs about as much as walking over a page.
    if (keys.Count() < mPages->GetPageCount()) {
        // With 40 keys and 100 pages, 40 lookups are made; with 200 keys, the walk below goes over
        // each page once and tests its keys against the set.
        KRT_ArraySet records;
        keys.ForEach([&](RecID key) { mPages->AppendRecordsOf(&key, records); });
        return KRT_BitSet(found.BitCount(), records);
    }
    ForEachKey(*mPages, [&](const uint8_t* key, bool /*isNewKey*/, const RecordList& records) {
        if (keys.Include(mPages->GetFormat().LoadRecordKey(key)))
            records.ForEach([&](RecID record) { found.Add(record); });
    });
    return found;
}

void KRT_SecondaryIndex::ForEachEntry(const std::function<void(RecID key, RecID record)>& visit) {
    const Access access(*this);
    if (!HasRecordKeys(*mPages))
        return;
    ForEachKey(*mPages, [&](const uint8_t* stored, bool /*isNewKey*/, const RecordList& records) {
        const RecID key = mPages->GetFormat().LoadRecordKey(stored);
        // The slice is valid only while its page stays current, which is why the visitor must not
        // use this index.
        records.ForEach([&](RecID record) { visit(key, record); });
    });
}

void KRT_SecondaryIndex::ComposeMap(KRT_SM& inMap, KRT_SM& outMap) {
    ScopeGuard discard([&] { outMap.CloseAndDelete(); });
    // Each record gets the rank of the key it is filed under: if inMap holds 3 for key 7, records
    // 12 and 15 of that key both get 3. Records without an entry are not written.
    ForEachEntry([&](RecID key, RecID record) { outMap.Write(record, inMap.Read(key)); });
    // Reached only if the whole walk succeeded; an exception before it leaves the guard to delete
    // the half-filled map.
    discard.Dismiss();
}

}  // namespace quenlo
