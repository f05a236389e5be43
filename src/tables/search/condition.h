#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fields/base/comparison.h"

namespace quenlo {

class KRT_BaseField;

/// A node of a WHERE tree over one table. A chain of ANDs or of ORs is one node, so a tree is only as deep as
/// its parentheses.
struct ConditionNode {
    enum class Kind : uint8_t { kLeaf, kAnd, kOr };

    Kind kind = Kind::kLeaf;

    /// Of AND and OR: at least one.
    std::vector<ConditionNode> children;

    /// Of a leaf. Without a comparison, or with one that the field cannot answer, it selects nothing, negated
    /// or not.
    KRT_BaseField* field = nullptr;
    std::optional<Comparison> comparison;
    bool negated = false;
};

}  // namespace quenlo
