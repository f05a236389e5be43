#pragma once

// While a change of type or of maximum length puts a column's new files in the place of the old ones, the
// column's item in the catalogue holds this mark, and the new files wait under the column's pending names
// (`KRT_BaseField::GetPendingFileId`) until the catalogue has the new form:
//
//   ~ new type ~ new maximum length ~ old type ~ records ~ length of the value file
//
// The numbers are decimal; the last two, the table's highest record and the stored length of the waiting
// value file, give the shape of the new files. An open that finds the mark compares it with what the
// catalogue says of the column: the new form finishes the change, moving the waiting files to the column's
// own number, and the old one undoes it, deleting them. Either way the mark goes. A program that knows
// nothing of the mark reads the column as the catalogue says, may change it and its records, and leaves the
// waiting files under a name that no field's file has, until its next ADD or DROP deletes them but not the
// mark. So the mark is followed only where its files wait and have its shape; otherwise it goes with them,
// and the column keeps the catalogue's form. A mark without the last two, of an earlier build, is followed on
// its files alone.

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
    /// The shape of the waiting files, null in a mark that gives none.
    std::optional<uint32_t> records;
    std::optional<uint64_t> valueLength;

    /// Null unless `text` has the form above.
    static std::optional<ConversionMark> Parse(std::string_view text);
    std::string Format() const;

    /// Whether a column that the catalogue gives as `type` of `maxLength` has the new form.
    bool IsNewForm(FieldType type, uint16_t maxLength) const {
        return type == newType && (newType != oldType || maxLength == newMaxLength);
    }
    /// Whether waiting files made for a table whose highest record is `highestRecord`, with a value file of
    /// `valueFileLength` bytes, are the ones that the mark names.
    bool HasShape(uint32_t highestRecord, uint64_t valueFileLength) const {
        return (!records || *records == highestRecord) && (!valueLength || *valueLength == valueFileLength);
    }
};

}  // namespace quenlo
