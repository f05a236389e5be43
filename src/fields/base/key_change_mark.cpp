/*
 * Turns a key change mark into text and back, and answers which key reads the column while the
 * change runs. Parse cuts the text at the separators, hands the last two parts to ParseFile and
 * gives up at the first part that does not fit. Format writes the same layout, so the two must
 * change together. GetSide and GetReadingExample work on the parsed fields alone.
 */
#include "fields/base/key_change_mark.h"

#include <charconv>
#include <vector>

namespace quenlo {
namespace {

constexpr char kSeparator = '~';

char SideLetter(KeyChangeMark::Side side) {
    return side == KeyChangeMark::Side::kNew ? 'n' : 'o';
}

std::optional<KeyChangeMark::Side> SideOf(char letter) {
    if (letter == 'n')
        return KeyChangeMark::Side::kNew;
    if (letter == 'o')
        return KeyChangeMark::Side::kOld;
    return std::nullopt;
}

std::optional<uint32_t> ParseNumber(std::string_view text) {
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The number must fill the whole text: "12x" stops before its end, and a value beyond 32 bits
    // sets the error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return number;
}

std::optional<KeyChangeMark::File> ParseFile(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    // The side letter comes last: "12-40n" gives kNew, own 12 and copy 40, while a lone "n" is a
    // file that is not exchanging.
    const std::optional<KeyChangeMark::Side> side = SideOf(text.back());
    if (!side)
        return std::nullopt;
    KeyChangeMark::File file{.side = *side};
    if (text.size() == 1)
        return file;
    text.remove_suffix(1);
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const std::optional<uint32_t> own = ParseNumber(text.substr(0, dash));
    const std::optional<uint32_t> copy = ParseNumber(text.substr(dash + 1));
    if (!own || !copy)
        return std::nullopt;
    file.exchanging = true;
    file.ownFirst = *own;
    file.copyFirst = *copy;
    return file;
}

}  // namespace

std::optional<KeyChangeMark> KeyChangeMark::Parse(std::string_view text) {
    if (text.empty() || text.front() != kSeparator)
        return std::nullopt;
    std::vector<std::string_view> parts;
    for (size_t start = 1;;) {
        const size_t end = text.find(kSeparator, start);
        // For the last part `end` is npos, and the huge count that results makes substr take all
        // that is left.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // Both digits are indexed below, so their part must have exactly two characters.
    if (parts.size() != 5 || parts[2].size() != 2)
        return std::nullopt;
    KeyChangeMark mark{.oldExample = std::string(parts[0]),
                       .newExample = std::string(parts[1]),
                       .ownBefore = parts[2][0] == '1',
                       .ownAfter = parts[2][1] == '1',
                       .files = {}};
    for (size_t i = 0; i < mark.files.size(); ++i) {
        const std::optional<File> file = ParseFile(parts[3 + i]);
        if (!file)
            return std::nullopt;
        mark.files[i] = *file;
    }
    return mark;
}

std::string KeyChangeMark::Format() const {
    std::string text = kSeparator + oldExample + kSeparator + newExample + kSeparator;
    text += ownBefore ? '1' : '0';
    text += ownAfter ? '1' : '0';
    for (const File& file : files) {
        text += kSeparator;
        if (file.exchanging)
            text += std::to_string(file.ownFirst) + "-" + std::to_string(file.copyFirst);
        text += SideLetter(file.side);
    }
    return text;
}

std::optional<KeyChangeMark::Side> KeyChangeMark::GetSide() const {
    for (const File& file : files) {
        // One exchanging file is enough for no answer, even when both letters agree.
        if (file.exchanging || file.side != files.front().side)
            return std::nullopt;
    }
    return files.front().side;
}

std::optional<std::string> KeyChangeMark::GetReadingExample() const {
    const std::optional<Side> side = GetSide();
    if (!side)
        return std::nullopt;
    return ExampleOf(*side);
}

}  // namespace quenlo
