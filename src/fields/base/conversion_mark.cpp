#include "fields/base/conversion_mark.h"

#include <array>
#include <charconv>

namespace quenlo {
namespace {

constexpr char kSeparator = '~';

std::optional<uint32_t> ParseNumber(std::string_view text, uint32_t highest) {
    uint32_t number = 0;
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
    std::array<uint32_t, 3> numbers{};
    constexpr std::array<uint32_t, 3> kHighest = {UINT8_MAX, UINT16_MAX, UINT8_MAX};
    for (size_t i = 0; i < numbers.size(); ++i) {
        const size_t end = text.find(kSeparator);
        if ((end == std::string_view::npos) != (i + 1 == numbers.size()))
            return std::nullopt;
        const std::optional<uint32_t> number = ParseNumber(text.substr(0, end), kHighest[i]);
        if (!number)
            return std::nullopt;
        numbers[i] = *number;
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return ConversionMark{.newType = static_cast<FieldType>(numbers[0]),
                          .newMaxLength = static_cast<uint16_t>(numbers[1]),
                          .oldType = static_cast<FieldType>(numbers[2])};
}

std::string ConversionMark::Format() const {
    return kSeparator + std::to_string(static_cast<int>(newType)) + kSeparator +
           std::to_string(newMaxLength) + kSeparator + std::to_string(static_cast<int>(oldType));
}

}  // namespace quenlo
