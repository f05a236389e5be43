#pragma once

#include "sql/expr/item.h"
#include "sql/expr/token.h"

namespace quenlo {

/// The item that compares two operands by `comparison`, one of the six comparison tokens. It is NULL when
/// an operand is. Two integers, two texts, two Date fields or two DateTime fields are compared as such, texts
/// by their bytes; every other pair as doubles. A missing operand gives `kSyntax`.
ItemPtr ENX_MakeComparison(ItemPtr left, ItemPtr right, FormulaToken comparison);

}  // namespace quenlo
