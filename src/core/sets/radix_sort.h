#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace quenlo {

/// Sorts `items` ascending by the 32-bit number `keyOf(item)`, in linear time. A large range borrows
/// scratch memory of its own size and keeps the order of equal keys; a small one does neither.
template <typename T, typename KeyOf>
void RadixSort(std::span<T> items, KeyOf keyOf) {
    constexpr size_t kSmallRange = 512;
    constexpr uint32_t kDigitBits = 11;
    constexpr uint32_t kDigitMask = (1U << kDigitBits) - 1;

    const auto less = [&](const T& a, const T& b) { return keyOf(a) < keyOf(b); };
    if (std::is_sorted(items.begin(), items.end(), less))
        return;
    if (items.size() <= kSmallRange) {
        std::sort(items.begin(), items.end(), less);
        return;
    }

    uint32_t varyingBits = 0;
    for (const T& item : items)
        varyingBits |= keyOf(item) ^ keyOf(items.front());
    const auto scratch = std::make_unique_for_overwrite<T[]>(items.size());
    std::span<T> from = items;
    std::span<T> to(scratch.get(), items.size());
    for (uint32_t shift = 0; shift < 32; shift += kDigitBits) {
        if ((varyingBits >> shift & kDigitMask) == 0)
            continue;
        std::array<uint32_t, kDigitMask + 1> places{};
        for (const T& item : from)
            ++places[keyOf(item) >> shift & kDigitMask];
        uint32_t start = 0;
        for (uint32_t& place : places)
            start += std::exchange(place, start);
        for (const T& item : from)
            to[places[keyOf(item) >> shift & kDigitMask]++] = item;
        std::swap(from, to);
    }
    if (from.data() != items.data())
        std::copy(from.begin(), from.end(), items.begin());
}

}  // namespace quenlo
