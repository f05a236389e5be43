/*
 * Finds a built-in function by hashing the given name once and comparing the hash with the rows of
 * each family in turn. The first match wins, and the result points into that family's table.
 */
#include "sql/functions/function_table.h"

namespace quenlo {

const Function* FindFunction(std::string_view name) {
    const uint32_t hash = NameHash(name);
    for (const std::span<const Function> family :
         {ConditionalFunctions(), NumericFunctions(), DateFunctions(), MeasuringFunctions(),
          BuildingFunctions(), ExtractingFunctions(), PaddingFunctions(), CipherFunctions()}) {
        for (const Function& function : family) {
            if (function.nameHash == hash)
                return &function;
        }
    }
    return nullptr;
}

}  // namespace quenlo
