#pragma once

// While a change of type or of maximum length puts a column's new files in the place of the old ones, the
// column's item in the catalogue holds this mark, and the new files wait under the column's pending names
// (`KRT_BaseField::GetPendingFileId`) until the catalogue has the new form:
//
//   ~ new type ~ new maximum length ~ old type
//
// The numbers are decimal. An open that finds the mark compares it with what the catalogue says of the
// column: the new form finishes the change, moving the waiting files to the column's own number, and the old
// one undoes it, deleting them. Either way the mark goes. A program that knows nothing of the mark leaves the
// waiting files under a name that no field's file has, and its next ADD or DROP deletes them but not the
// mark: a mark with no file waiting is dropped, and the column keeps the catalogue's form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/types.h"

namespace quenlo {

struct ConversionMark {
    FieldType newType = FieldType::kUnknown;
    uint16_t newMaxLength = 0;
    FieldType oldType = FieldType::kUnknown;

    /// Null unless `text` has the form above.
    static std::optional<ConversionMark> Parse(std::string_view text);
    std::string Format() const;

    /// Whether a column that the catalogue gives as `type` of `maxLength` has the new form.
    bool IsNewForm(FieldType type, uint16_t maxLength) const {
        return type == newType && (newType != oldType || maxLength == newMaxLength);
    }
};

}  // namespace quenlo
