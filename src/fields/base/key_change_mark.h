#pragma once

// While a key change rewrites a column's files, the column's key example in the catalogue says which of them
// are under which key, so that no later open reads a file under a key it is not under:
//
//   ~ old example ~ new example ~ own keys ~ value file ~ index file
//
// "own keys" is two digits, 1 where the column has a key of its own before and after the change. A file is
// "o" under the old key, "n" under the new one, or "<own>-<copy><o or n>" while its copy is being put in
// its place: its first segment is then <own> before the exchange and <copy> after it. A key's example is
// sixteen hexadecimal digits, so a program that knows nothing of this text takes it for an unknown key of
// the column's own, and reads none of the column.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenlo {

struct KeyChangeMark {
    enum class Side : uint8_t { kOld, kNew };

    struct File {
        Side side = Side::kOld;
        /// While the file's copy is put in its place: the side it goes to, and the first segments of the file
        /// before and after the exchange.
        bool exchanging = false;
        uint32_t ownFirst = 0;
        uint32_t copyFirst = 0;
    };

    std::string oldExample;
    std::string newExample;
    bool ownBefore = false;
    bool ownAfter = false;
    /// The value file and the index file, in this order.
    std::array<File, 2> files;

    /// Null unless `text` has the form above.
    static std::optional<KeyChangeMark> Parse(std::string_view text);
    std::string Format() const;

    /// The side that every file is on, if they are all on one.
    std::optional<Side> GetSide() const;
    /// The example of the key that reads every file, if one does.
    std::optional<std::string> GetReadingExample() const;
    const std::string& ExampleOf(Side side) const { return side == Side::kNew ? newExample : oldExample; }
};

}  // namespace quenlo
