/*
 * Reads and overwrites the Boolean column as a whole, through a range search and the stored
 * field's own column write.
 */
#include "kernel/fields/number_fields.h"

#include "fields/numeric/boolean_field.h"

namespace quenlo {

std::optional<KRT_BitSet> QNK_Boolean::GetColumn() const {
    constexpr uint8_t kTrue = 1;
    return FindRange(&kTrue, true, &kTrue, true);
}

void QNK_Boolean::SetColumn(Bytes bits) {
    if (GetStored() && IsChangeable())
        static_cast<BF_BOOL*>(GetStored())->SetColumn(bits);
}

}  // namespace quenlo
