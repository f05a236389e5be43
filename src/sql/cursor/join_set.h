#pragma once

#include <cstdint>
#include <optional>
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
///
/// An entry without conditions of its own has all its records. While the walk is short, their set is not
/// made, and a partner is kept when its record exists: a few rows must not cost a copy of a large table's
/// set of records.
class ENX_JoinSet {
public:
    explicit ENX_JoinSet(const Query& query) : mQuery(query) {}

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
    /// Takes the records of `set`, or without one of the whole entry, that meet `condition`.
    void Narrow(std::optional<FoundRecords>& set, const SQL_Condition& condition) const;
    /// Makes the sets of the entries without conditions that a long walk would ask too often.
    void FillLongWalkSets();
    void PlanSteps();
    void NarrowSets();
    void Join();

    /// Adds all rows in which the walked entry has the record that it stands on.
    void JoinPartners();
    void FindPartners(Step& step);
    bool MoveToNextPartner(Step& step);

    void RemoveRepeatedRows();

    uint32_t CountAt(uint32_t item) const;
    uint32_t GetHighestAt(uint32_t item) const;
    bool Includes(uint32_t item, RecID record) const;
    /// The set of an entry, made now if it has none.
    FoundRecords& SetAt(uint32_t item);

    const Query& mQuery;
    std::vector<std::optional<FoundRecords>> mSets;  ///< By FROM entry; none for all records.
    std::vector<RecID> mRecords;                     ///< By FROM entry: the record it stands on, in a join.
    std::vector<Step> mSteps;
    KRT_ArraySet mRows;
};

}  // namespace quenlo
