#pragma once

#include <memory>
#include <string_view>

#include "tables/search/use_formula.h"

struct re_pattern_buffer;

namespace quenlo {

/// Collects the records whose text, up to its first NUL, contains a match of a regular expression in Ruby's
/// syntax. NULL never matches.
class KRT_RegExprFormula final : public KRT_SearchByFormula {
public:
    /// Only the ASCII letters have a case. A pattern that does not compile gives 616.
    KRT_RegExprFormula(KRT_BitSet& result, std::string_view pattern, bool caseSensitive);

    /// Gives 616 when the matcher gives up on a text.
    void Visit(RecID record, Bytes value, bool isNull) override;

private:
    std::unique_ptr<re_pattern_buffer, void (*)(re_pattern_buffer*)> mPattern;
};

}  // namespace quenlo
