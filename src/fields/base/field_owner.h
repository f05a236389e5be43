#pragma once

// What a field needs of the table object that declares it and of the catalogue. The object layer implements
// both.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/encryption.h"

namespace quenlo {

class KRT_BaseField;

/// The catalogue's ids of the properties that fields store.
enum class FieldProperty : int32_t {
    kName = -301,
    kEncrypted = -302,
    kType = -303,
    kIndexed = -305,
    kUnique = -306,
    kNullable = -307,
    kByWords = -308,
    kCompressed = -309,
    kMethod = -310,
    kMaxLength = -320,
    kLanguage = -321,
    kSegment = -322,
    kCompression = -323,
    kMethodText = -325,
    /// The row that the catalogue names "Constrain", which no column uses otherwise: it holds the mark of a
    /// conversion in progress (conversion_mark.h).
    kConversionMark = -331,
    kEncryptedExample = -332,
};

/// The catalogue keeps no more bytes of a name. A table's or a field's name is cut to them where it is made
/// or changed, before it is compared with the others, so that no two names become one when they are read
/// back.
inline constexpr size_t kMaxStoredName = 504;
inline std::string_view StoredName(std::string_view name) {
    return name.substr(0, kMaxStoredName);
}

/// An item is named by its record number in the catalogue; 0 means none.
class FieldCatalogue {
public:
    /// A new item of kind "Field" under a table's item, numbered above `after`, the highest item of the
    /// table's fields, whose order gives the fields' places: so the new field's place is after the last.
    virtual RecID AddFieldItem(RecID tableItem, RecID after) = 0;
    /// Deletes an item with its properties.
    virtual void DeleteItem(RecID item) = 0;

    /// A property's value, or its long text; empty when the property is missing.
    virtual std::string GetProperty(RecID item, FieldProperty property) = 0;
    virtual std::string GetPropertyText(RecID item, FieldProperty property) = 0;

    /// Both add the property when it is missing. No text clears the long text.
    virtual void SetProperty(RecID item, FieldProperty property, std::string_view value) = 0;
    virtual void SetPropertyText(RecID item, FieldProperty property,
                                 std::optional<std::string_view> text) = 0;

    /// Does nothing when the property is missing.
    virtual void DeleteProperty(RecID item, FieldProperty property) = 0;

    /// Writes the changes back.
    virtual void Flush() = 0;

protected:
    ~FieldCatalogue() = default;
};

class FieldOwner {
public:
    virtual const std::string& GetName() const = 0;
    /// The parent of the items of the table's fields.
    virtual RecID GetCatalogueItem() const = 0;

    /// The field that a name in a formula stands for; null when there is none.
    virtual KRT_BaseField* FindField(std::string_view name) const = 0;

    /// The ciphers of the fields that have no key of their own.
    virtual CipherPair GetCiphers() const = 0;
    /// The stored key-check text of the table's own key, else of the database's; empty when there is none.
    virtual std::string GetKeyExample() const = 0;
    /// Whether the table is enciphered with a key that has not been given.
    virtual bool IsLocked() const = 0;

    /// The other method fields whose formulas read the column of `field`, directly or not.
    virtual std::vector<KRT_BaseField*> FindDependentMethods(const KRT_BaseField& field) const = 0;
    /// Compiles every formula again, then throws the first parser error.
    virtual void RecompileMethods() = 0;

protected:
    ~FieldOwner() = default;
};

}  // namespace quenlo
