#pragma once

#include <cstdint>
#include <vector>

#include "core/sets/found_records.h"
#include "sql/select/query.h"

namespace quenlo {

/// Finds the rows of a query.
///
/// Each entry of the FROM list gets the set of its records that meet its own conditions. The smaller set of
/// the first link is walked, and every further entry is reached through one link from an entry joined before
/// it. The walk goes depth first, so no intermediate result is ever stored, and a partner is kept by a test
/// of its membership in its entry's set.
class ENX_JoinSet {
public:
    explicit ENX_JoinSet(const Query& query) : mQuery(query), mRecords(query.from.size()) {}

    /// The rows, one after another and not yet ordered by ORDER BY.
    KRT_ArraySet Run();

private:
    /// Reaches the entry `to` from the entry `from`.
    struct Step {
        ENX_Link* link;
        LinkEnd from;
        LinkEnd to;
        KRT_ArraySet partners;  ///< Of the record that `from` stands on.
        uint32_t nextPartner = 0;
    };

    void MakeTableSets();
    void PlanSteps();
    void NarrowSets();
    void Join();

    /// Adds all rows in which the walked entry has the record that it stands on.
    void JoinPartners();
    void FindPartners(Step& step);
    bool MoveToNextPartner(Step& step);

    void RemoveRepeatedRows();

    const Query& mQuery;
    std::vector<FoundRecords> mSets;  ///< By FROM entry.
    std::vector<RecID> mRecords;      ///< By FROM entry: the record it stands on.
    std::vector<Step> mSteps;
    KRT_ArraySet mRows;
};

}  // namespace quenlo
