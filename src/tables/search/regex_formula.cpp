/*
 * Compiles a regular expression once with Oniguruma and then searches for it in each value that
 * the walk shows, adding the matching records to the caller's set. The visitor owns the compiled
 * pattern and releases it through onig_free.
 */
#include "tables/search/regex_formula.h"

#include <string>

#include <oniguruma.h>

#include "core/base/error.h"
#include "core/text/ascii.h"

namespace quenlo {
namespace {

// Takes a string because the library wants a pointer even for the empty pattern.
OnigRegex Compile(const std::string& pattern, bool caseSensitive) {
    OnigEncoding encoding = ONIG_ENCODING_ASCII;
    Require(onig_initialize(&encoding, 1) == ONIG_NORMAL, ErrorCode::kInternal);

    const Bytes text = AsBytes(pattern);
    const OnigOptionType options = caseSensitive ? ONIG_OPTION_NONE : ONIG_OPTION_IGNORECASE;
    OnigRegex compiled = nullptr;
    OnigErrorInfo error{};
    const int status = onig_new(&compiled, text.data(), text.data() + text.size(), options, encoding,
                                ONIG_SYNTAX_RUBY, &error);
    Require(status == ONIG_NORMAL, ErrorCode::kWrongExpression);
    return compiled;
}

}  // namespace

KRT_RegExprFormula::KRT_RegExprFormula(KRT_BitSet& result, std::string_view pattern, bool caseSensitive)
    : KRT_SearchByFormula(result),
      mPattern(Compile(std::string(UpToNul(pattern)), caseSensitive), &onig_free) {}

void KRT_RegExprFormula::Visit(RecID record, Bytes value, bool isNull) {
    if (isNull)
        return;
    const uint8_t* const begin = value.data();
    const uint8_t* const end = begin + UpToNul(AsText(value)).size();
    // No match region is passed, because only the existence of a match counts, not its extent.
    const int position = onig_search(mPattern.get(), begin, end, begin, end, nullptr, ONIG_OPTION_NONE);
    // ONIG_MISMATCH is -1 and errors lie below it. Position 0 is therefore a match at the start,
    // -1 is an ordinary miss, and -2 or less throws.
    Require(position >= ONIG_MISMATCH, ErrorCode::kWrongExpression);
    if (position != ONIG_MISMATCH)
        mResult.Add(record);
}

}  // namespace quenlo
