#include "core/crypto/pi.h"

namespace quenlo {
namespace {

/// Words computed beyond the ones asked for, to take the error of the truncating divisions.
constexpr size_t kGuardWords = 2;

/// Adds `factor` * arctan(1 / `x`) to `sum`, a fixed-point number in base 2^32 whose first place is the
/// integer part. Its places are wide enough to leave all carries for later.
void AddArcTangent(std::vector<int64_t>& sum, int32_t factor, uint32_t x) {
    std::vector<uint32_t> powerWords(sum.size());
    uint32_t* const power = powerWords.data();
    int64_t* const places = sum.data();
    const size_t count = sum.size();
    const uint64_t square = uint64_t{x} * x;

    int64_t sign = factor < 0 ? -1 : 1;
    power[0] = static_cast<uint32_t>(sign * factor) * x;
    size_t first = 0;
    for (uint64_t odd = 1; first < count; odd += 2, sign = -sign) {
        // One pass divides the power by x squared, and the term out of it.
        uint64_t powerRest = 0;
        uint64_t termRest = 0;
        for (size_t i = first; i < count; ++i) {
            powerRest = powerRest << 32 | power[i];
            power[i] = static_cast<uint32_t>(powerRest / square);
            powerRest %= square;
            termRest = termRest << 32 | power[i];
            places[i] += sign * static_cast<int64_t>(termRest / odd);
            termRest %= odd;
        }
        while (first < count && power[first] == 0)
            ++first;
    }
}

}  // namespace

std::vector<uint32_t> FractionOfPi(size_t wordCount) {
    // Machin's formula: pi = 16 arctan(1/5) - 4 arctan(1/239).
    std::vector<int64_t> sum(1 + wordCount + kGuardWords);
    AddArcTangent(sum, 16, 5);
    AddArcTangent(sum, -4, 239);

    std::vector<uint32_t> words(sum.size() - 1);
    for (size_t i = words.size(); i > 0; --i) {
        words[i - 1] = static_cast<uint32_t>(sum[i]);
        sum[i - 1] += sum[i] >> 32;
    }
    words.resize(wordCount);
    return words;
}

}  // namespace quenlo
