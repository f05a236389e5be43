/*
 * Turns a conversion mark into the text that the catalogue holds and back, strictly enough that a
 * malformed text gives null and never a partly filled mark.
 */
#include "fields/base/conversion_mark.h"

#include <array>
#include <charconv>

namespace quenlo {
namespace {

constexpr char kSeparator = '~';

// The whole of `text` must be decimal digits: a sign, a space or a trailing character gives null,
// as does a number above `highest`, such as 300 where 255 is the limit.
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t highest) {
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number > highest)
        return std::nullopt;
    return number;
}

}  // namespace

std::optional<ConversionMark> ConversionMark::Parse(std::string_view text) {
    if (text.empty() || text.front() != kSeparator)
        return std::nullopt;
    text.remove_prefix(1);
    // In the order of the text; within these bounds the narrowing casts to 16 and 32 bits below
    // lose nothing.
    constexpr std::array<uint64_t, 5> kHighest = {UINT8_MAX, UINT16_MAX, UINT8_MAX, UINT32_MAX, UINT64_MAX};
    std::array<uint64_t, 5> numbers{};
    size_t count = 0;
    for (bool last = false; !last; ++count) {
        const size_t end = text.find(kSeparator);
        last = end == std::string_view::npos;
        // A sixth number is refused before it can index past the arrays. A separator at the end,
        // as in "~1~20~1~", leaves an empty fourth number, which is refused too.
        const std::optional<uint64_t> number =
            count < numbers.size() ? ParseNumber(text.substr(0, end), kHighest[count]) : std::nullopt;
        if (!number)
            return std::nullopt;
        numbers[count] = *number;
        text.remove_prefix(last ? text.size() : end + 1);
    }
    // The shape comes whole or not at all.
    if (count != 3 && count != numbers.size())
        return std::nullopt;
    ConversionMark mark{.newType = static_cast<FieldType>(numbers[0]),
                        .newMaxLength = static_cast<uint16_t>(numbers[1]),
                        .oldType = static_cast<FieldType>(numbers[2]),
                        .records = std::nullopt,
                        .valueLength = std::nullopt};
    if (count == numbers.size()) {
        mark.records = static_cast<uint32_t>(numbers[3]);
        mark.valueLength = numbers[4];
    }
    return mark;
}

std::string ConversionMark::Format() const {
    // Type 1 resized to 20 gives "~1~20~1", and "~1~20~1~7~512" with 7 records and 512 bytes. One
    // shape number without the other is left out, since Parse refuses four numbers.
    return kSeparator + std::to_string(static_cast<int>(newType)) + kSeparator +
           std::to_string(newMaxLength) + kSeparator + std::to_string(static_cast<int>(oldType)) +
           (records && valueLength
                ? kSeparator + std::to_string(*records) + kSeparator + std::to_string(*valueLength)
                : std::string());
}

}  // namespace quenlo
