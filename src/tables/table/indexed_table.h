#pragma once

#include <optional>
#include <vector>

#include "tables/search/condition.h"
#include "tables/table/table.h"

namespace quenlo {

/// A table that keeps the indexes of its fields in step with its records, refuses a duplicate in a unique
/// field (344, before anything is written) and answers searches.
///
/// An index that cannot be kept in step is deleted, so that its next use builds it from the records.
class KRT_IndexedTable : public KRT_Table {
public:
    using KRT_Table::KRT_Table;

    void OpenOrCreate() override;
    void Create() override;
    void Drop() override;

    RecID AddRecord(bool check) override;
    void CheckFieldOnAdd(KRT_BaseField& field) override;

    /// Builds each index that is missing or unreadable, unless the database's index building is off. One that
    /// fails to build is left for its next use.
    void BuildMissingIndexes();
    /// Gives every Indexed field its index object; no file is touched.
    void MakeIndexes();
    void DropIndexes() final;
    /// For a bulk load: discards the indexes that are not unique until `MakeIndexes`, and answers whether a
    /// unique one is left.
    bool DropNonUniqueIndexes();

    /// The records that meet a WHERE tree. A leaf without a field gives 307, AND or OR without children 308.
    /// With `among`, the result need be right only for those records. The result has as many bits as the
    /// highest record number, and the form that suits its count.
    FoundRecords Select(const ConditionNode& node, const FoundRecords* among = nullptr);
    /// The records that meet the pending search texts of all fields; nothing when there is no such text. The
    /// texts are discarded on every way out.
    std::optional<KRT_BitSet> SearchByFieldConditions();

    std::unique_ptr<FieldIndex> MakeIndex(KRT_BaseField& field, IndexKind kind) final;
    std::unique_ptr<SortMap> MakeSortMap(KRT_BaseField& field) final;
    std::unique_ptr<SortMap> MakeBlankSortMap(KRT_BaseField& field) final;
    void DeleteStoredSortMap(KRT_BaseField& field) final;
    std::optional<KRT_BitSet> FindBySearchText(KRT_BaseField& field, std::string_view text) final;
    KRT_BitSet FindByPattern(KRT_BaseField& field, std::string_view pattern, bool caseSensitive,
                             const KRT_BitSet& records) final;

protected:
    /// The records of this table for which a leaf's comparison holds. A table that inherits fields overrides
    /// it, to turn an ancestor's records into its own.
    virtual std::optional<FoundRecords> FindByComparison(KRT_BaseField& field, const Comparison& comparison,
                                                         const FoundRecords* among);

private:
    void WriteChanges() final;
    void RemoveKeys() final;

    void CalculateForNewRecord(KRT_BaseField& method);
    void FindChangedValues();
    void FindChangedMethods();
    void CheckFieldOnUpdate(KRT_BaseField& field);
    void ReleaseNewChains();
    void UseOldValues();
    void UseNewValues();
    void DeleteOldValues();
    FoundRecords SelectLeaf(const ConditionNode& leaf, const FoundRecords* among);

    /// The fields whose keys the running update moves; a member only so that its memory is reused.
    std::vector<KRT_BaseField*> mMovedFields;
};

}  // namespace quenlo
