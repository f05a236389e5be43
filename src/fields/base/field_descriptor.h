#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/types.h"
#include "core/crypto/encryption.h"
#include "fields/base/field_flags.h"

namespace quenlo {

class CompiledMethod;
class FieldIndex;
class KRT_BaseField;
class KRT_BitSetFile;
class KRT_Compressor;
class KRT_EmbededFile;
class KRT_Language;
class SortMap;

/// The settings that only some types have. A change of type replaces them together.
struct TypeSettings {
    uint16_t maxLength = 0;                      ///< String and binary types.
    const KRT_Language* language = nullptr;      ///< String, binary and Text types.
    uint32_t segmentSize = 0;                    ///< BLOB, Text and Picture.
    std::shared_ptr<KRT_Compressor> compressor;  ///< BLOB, Text and Picture, exactly while they compress.
};

/// A column: everything that the copies of a field must agree on. It dies with the last of them, closing its
/// files but deleting none.
struct KRT_FieldDescriptor {
    KRT_FieldDescriptor();
    ~KRT_FieldDescriptor();

    FieldType type = FieldType::kUnknown;
    FieldFlags flags = 0;
    /// The values are enciphered with a key that has not been given.
    bool locked = false;

    /// The second file outlives the value file, which may refer to it.
    std::unique_ptr<KRT_EmbededFile> secondFile;
    std::unique_ptr<KRT_EmbededFile> valueFile;
    std::unique_ptr<KRT_BitSetFile> nullMap;
    /// The files that a conversion replaces, from the moment it has written the new ones until the catalogue
    /// has the column's new form and they can go (`KRT_BaseField::FinishConversion`).
    std::unique_ptr<KRT_EmbededFile> replacedSecond;
    std::unique_ptr<KRT_EmbededFile> replacedValues;
    /// The null map of a type that had one, where the new type tells NULL by its value: the old form reads
    /// it until the catalogue has the new one.
    std::unique_ptr<KRT_BitSetFile> replacedNullMap;
    /// How many tables have the files open. A file itself is opened once, so that it can be replaced.
    uint32_t openCount = 0;

    std::unique_ptr<FieldIndex> index;
    std::unique_ptr<SortMap> sortMap;

    /// Never null in a method field.
    std::unique_ptr<CompiledMethod> method;
    std::optional<std::string> methodText;

    std::string name;
    /// 0 until the column is saved or loaded.
    RecID catalogueItem = 0;
    TypeSettings settings;

    CipherPair ciphers;
    /// The key-check text of the column's own key; empty when it follows its table's.
    std::string keyExample;

    /// Every field that shares this description.
    std::vector<KRT_BaseField*> copies;
    /// The one among them that the declaring table holds; null until it is attached.
    KRT_BaseField* original = nullptr;
};

}  // namespace quenlo
