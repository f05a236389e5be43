/*
 * Turns the kind chosen for a column into the matching index object, which the caller then owns.
 */
#include "tables/index/index_variants.h"

#include "fields/base/base_field.h"

namespace quenlo {

std::unique_ptr<KRT_SecondaryIndex> MakeColumnIndex(KRT_DataFile& volume, KRT_BaseField& field,
                                                    IndexKind kind) {
    const uint16_t number = field.GetPosition();
    switch (kind) {
        case IndexKind::kUnique: return std::make_unique<KRT_SXUnique>(volume, number, field);
        case IndexKind::kNotUnique: return std::make_unique<KRT_SXNotUnique>(volume, number, field);
        case IndexKind::kOnByte: return std::make_unique<KRT_SXOnBYTE>(volume, number, field);
        case IndexKind::kString:
        case IndexKind::kUniqueString:
            return std::make_unique<KRT_SXString>(volume, number, field, kind == IndexKind::kUniqueString);
        case IndexKind::kNone: break;
    }
    // Reached for `kNone` and for a value outside the enumeration; without a `default`, the switch
    // lets a compiler warn of a kind left out.
    Throw(ErrorCode::kAssertionFail);
}

}  // namespace quenlo
