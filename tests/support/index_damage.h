#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/byte_order.h"
#include "fields/base/base_field.h"
#include "tables/index/secondary_index.h"

namespace quenlo {

/// Damages the index of `field` as a bad sector may: in the first run of its pages that lists `records`, in
/// that order, the entry `slot` becomes `replacement`. The records are those of one key, which an index
/// lists from the highest down.
inline void ReplaceListedRecord(KRT_BaseField& field, const std::vector<RecID>& records, size_t slot,
                                RecID replacement) {
    auto& index = static_cast<KRT_SecondaryIndex&>(*field.GetIndex());
    index.Flush();
    const KRT_StFileOpen open(index);
    std::string bytes(index.GetLength(), '\0');
    index.ReadFrom(0, bytes.data(), bytes.size());
    std::string list;
    for (const RecID record : records) {
        uint8_t stored[sizeof(RecID)];
        Store<RecID>(stored, record, ByteOrder::kLittleEndian);
        list.append(reinterpret_cast<const char*>(stored), sizeof(stored));
    }
    const size_t at = bytes.find(list);
    ASSERT_NE(at, std::string::npos);
    index.WriteNumber<uint32_t>(at + slot * sizeof(RecID), replacement);
}

}  // namespace quenlo
