/*
 * Sorts joined rows without moving them until their order is known: a map of ranks and row numbers
 * is ordered field by field, then the rows are copied out in its order. RowRanks lets the sort
 * maps, which rank records, be asked about rows.
 */
#include "sql/cursor/row_order.h"

#include <optional>
#include <span>

#include "core/sets/map_set.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

/// Ranks a row, counted from 0, like its record of one table.
class RowRanks final : public RankMap {
public:
    RowRanks(RankMap& recordRanks, const RecID* firstRecord, size_t width)
        : mRecordRanks(recordRanks), mFirstRecord(firstRecord), mWidth(width) {}

    // mFirstRecord already points at the table's place in the first row, so with width 3, row 2
    // reads the number 6 places further on.
    uint32_t Read(uint32_t row) override { return mRecordRanks.Read(mFirstRecord[row * mWidth]); }

private:
    RankMap& mRecordRanks;
    const RecID* mFirstRecord;
    size_t mWidth;
};

}  // namespace

void SortRows(const Query& query, KRT_ArraySet& rows) {
    if (query.order.empty() || rows.IsEmpty())
        return;
    const auto width = static_cast<uint32_t>(query.tables.size());
    KRT_MapSet ranking(rows.Count() / width);
    for (uint32_t row = 0; row < ranking.Count(); ++row)
        ranking.Pairs()[row] = {0, row};

    std::optional<RowRanks> ranks;
    const bool ordered = ranking.Order(static_cast<uint32_t>(query.order.size()), [&](uint32_t field) {
        const QuerySortItem& item = query.order[field];
        RankMap* const recordRanks = query.TableOf(item.key.item).GetFieldSortMap(*item.key.field);
        if (recordRanks == nullptr)
            return KRT_MapSet::SortKey{};
        // Replaces the ranks of the field before, so a key holds only until the next field is
        // asked for.
        ranks.emplace(*recordRanks, rows.begin() + query.TableIndexOf(item.key.item), width);
        return KRT_MapSet::SortKey{&*ranks, item.ascending};
    });
    if (!ordered)
        return;

    KRT_ArraySet sorted(rows.Count());
    for (const KRT_MapSet::Pair& pair : ranking.Pairs()) {
        for (const RecID record : std::span(rows.begin() + size_t{pair.record} * width, width))
            sorted.Append(record);
    }
    rows = std::move(sorted);
}

}  // namespace quenlo
