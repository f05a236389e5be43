#pragma once

#include <cstdint>

namespace quenlo {

/// A column's flag word: `FieldFlag` bits.
using FieldFlags = uint16_t;

struct FieldFlag {
    static constexpr FieldFlags kIndexed = 0x1;
    static constexpr FieldFlags kUnique = 0x2;
    /// Set with `kUnique`, never cleared and never read. The structure stream stores it.
    static constexpr FieldFlags kWasUnique = 0x4;
    static constexpr FieldFlags kNullable = 0x10;
    /// The index holds the words of a text instead of the text.
    static constexpr FieldFlags kByWords = 0x20;
    static constexpr FieldFlags kCompressed = 0x40;
    /// The values lie in a value file.
    static constexpr FieldFlags kStored = 0x100;
    /// No formula may be applied to the column.
    static constexpr FieldFlags kConstant = 0x200;
    /// The values are computed by a formula.
    static constexpr FieldFlags kMethod = 0x400;
};

/// The flags that a field type insists on and those it ignores when asked for them. Unique brings a refused
/// Indexed with it all the same.
struct FlagRules {
    FieldFlags required = 0;
    FieldFlags refused = 0;
    /// Cleared by ByWords, and refused for as long as that is set.
    FieldFlags excludedByWords = 0;
};

}  // namespace quenlo
