#pragma once

// The built-in functions. Each family keeps its item classes to itself and lists them here by name.

#include <cstdint>
#include <span>
#include <string_view>

#include "sql/expr/function_item.h"
#include "sql/expr/name_hash.h"

namespace quenlo {

struct Function {
    uint32_t nameHash;
    uint16_t minArguments;
    uint16_t maxArguments;
    ItemPtr (*make)(Arguments arguments);
};

/// The table row of a function that an `Item` computes.
template <class Item>
constexpr Function Define(std::string_view name, uint16_t minArguments = 1, uint16_t maxArguments = 0) {
    return {NameHash(name), minArguments, std::max(minArguments, maxArguments),
            [](Arguments arguments) -> ItemPtr { return std::make_unique<Item>(std::move(arguments)); }};
}

/// The function whose name has the hash of `name`; null when there is none.
const Function* FindFunction(std::string_view name);

std::span<const Function> ConditionalFunctions();
std::span<const Function> NumericFunctions();
std::span<const Function> DateFunctions();
std::span<const Function> MeasuringFunctions();
std::span<const Function> BuildingFunctions();
std::span<const Function> ExtractingFunctions();
std::span<const Function> PaddingFunctions();
std::span<const Function> CipherFunctions();

}  // namespace quenlo
