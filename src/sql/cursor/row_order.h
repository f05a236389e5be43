#pragma once

#include "core/sets/array_set.h"
#include "sql/select/query.h"

namespace quenlo {

/// Puts the `rows` of `query` in the order of its ORDER BY list; rows that tie keep their order, also under
/// DESC.
///
/// No values are compared: a row's key is the rank of its record in a field's sort map, and a later field is
/// asked only about rows that still tie. The ordering ends at the first field that has no sort map.
void SortRows(const Query& query, KRT_ArraySet& rows);

}  // namespace quenlo
