#pragma once

#include <memory>

#include "tables/index/secondary_index.h"

namespace quenlo {

/// Keys of fixed width, one record for each.
class KRT_SXUnique final : public KRT_SecondaryIndex {
public:
    KRT_SXUnique(KRT_DataFile& volume, uint16_t number, KRT_BaseField& field)
        : KRT_SecondaryIndex(volume, number, field, IndexKind::kUnique) {}
};

/// Keys of fixed width, any number of records for each.
class KRT_SXNotUnique final : public KRT_SecondaryIndex {
public:
    KRT_SXNotUnique(KRT_DataFile& volume, uint16_t number, KRT_BaseField& field)
        : KRT_SecondaryIndex(volume, number, field, IndexKind::kNotUnique) {}
};

/// Keys of up to 255 bytes.
class KRT_SXString final : public KRT_SecondaryIndex {
public:
    KRT_SXString(KRT_DataFile& volume, uint16_t number, KRT_BaseField& field, bool unique)
        : KRT_SecondaryIndex(volume, number, field, unique ? IndexKind::kUniqueString : IndexKind::kString) {}
};

/// Keys of one byte. It never refuses a record: a unique Byte column relies on its table's test alone.
class KRT_SXOnBYTE final : public KRT_SecondaryIndex {
public:
    KRT_SXOnBYTE(KRT_DataFile& volume, uint16_t number, KRT_BaseField& field)
        : KRT_SecondaryIndex(volume, number, field, IndexKind::kOnByte) {}
};

/// The index of a column, numbered by the column's place in its table. `kind` is not `kNone`.
std::unique_ptr<KRT_SecondaryIndex> MakeColumnIndex(KRT_DataFile& volume, KRT_BaseField& field,
                                                    IndexKind kind);

}  // namespace quenlo
