#pragma once

#include <span>

namespace quenlo {

class KRT_ArraySet;
class KRT_BaseField;
class KRT_Formula;

/// New values for one column in some of its records.
struct ColumnChange {
    KRT_BaseField& field;
    KRT_Formula& formula;
    const KRT_ArraySet& records;  ///< Ascending.
};

/// Gives 344 when `changes`, all made, would leave two equal keys in a unique method field of a table that
/// declares one of their columns. No record changes and no field moves.
void CheckUniqueMethods(std::span<const ColumnChange> changes);

}  // namespace quenlo
