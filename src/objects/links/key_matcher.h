#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fields/base/base_field.h"

namespace quenlo {

/// Whether values of these types can be matched: equal types, String with VarChar, and `RecID`, Long, ULong
/// and ObjectPtr with one another. BLOB, Text and Picture never can.
bool AreKeysAlike(FieldType a, FieldType b);

/// Finds the records of one field that hold a value of another. It works in copies, so neither field moves.
/// No record of the searched field may change while it lives.
class KeyMatcher {
public:
    /// The fields are alike. `searched` becomes Indexed, if its type can be.
    KeyMatcher(const KRT_BaseField& key, const KRT_BaseField& searched);

    /// Appends, in ascending order, the records that hold the key of `record`. NULL matches nothing.
    void AppendMatches(RecID record, KRT_ArraySet& matches);

private:
    bool IndexFinds(std::string_view value) const;
    void AppendByScan(std::string_view value, KRT_ArraySet& matches);

    std::unique_ptr<KRT_BaseField> mKey;
    std::unique_ptr<KRT_BaseField> mSearched;
    /// The records of each value, read once, for the values that the index cannot tell apart.
    std::optional<std::unordered_map<std::string, std::vector<RecID>>> mRecordsByValue;
};

}  // namespace quenlo
