#pragma once

// How a value of a formula changes its form. None of this allocates or depends on the process locale.

#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "core/base/numeric_cast.h"
#include "core/text/number_text.h"

namespace quenlo {

/// The decimal number that `text` begins with; 0 when there is none. No word is a number, not even "INF".
double ParseDecimal(std::string_view text);

/// Write what fits of the number's text, with a NUL behind it, and return its length.
size_t WriteNumber(int64_t value, std::span<char> buffer);
size_t WriteNumber(double value, std::span<char> buffer);

}  // namespace quenlo
