#pragma once

#include "sql/select/query.h"

namespace quenlo {

/// Adds the link that `first = second` in a WHERE clause stands for: an object pointer with the RecID of its
/// target, or a relation by equal values. False when the two fields cannot be joined.
bool AddWrittenLink(Query& query, FieldReference first, FieldReference second);

/// Makes sure that the links are a tree over the FROM list. When the written ones leave a table out, all
/// links that the database has between the tables are added. Returns `kMissingLink` or `kAmbiguousLink` if
/// that fails.
ErrorCode MakeLinks(Query& query);

}  // namespace quenlo
