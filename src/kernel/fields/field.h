#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fields/base/base_field.h"
#include "kernel/host_link.h"

namespace quenlo {

class KRT_ApplyFormula;
class KRT_ConstFormula;
class KRT_Formula;
class KRT_UseFormula;
class QNK_BaseObject;
struct FieldParameters;

/// A field as the host and the statement interpreter see it. While it is *bound* it stands in front of a
/// stored field; while it is only *declared* it keeps a name, flags, a formula and its type's parameters of
/// its own, and whatever needs a stored field does nothing and answers 0, false, empty or nothing.
///
/// A field belongs to a table or is a column of a cursor. On a read-only database the operations that change
/// the definition of a bound field do nothing.
class QNK_Field {
public:
    /// A declaration keeps no more of its name.
    static constexpr size_t kMaxDeclaredName = 32;

    QNK_Field(const QNK_Field&) = delete;
    QNK_Field& operator=(const QNK_Field&) = delete;
    virtual ~QNK_Field() = default;

    /// Whether a field of `type` is an object of this class; every subclass has its own. One that can be made
    /// also has the `kType` that it is made with.
    static constexpr bool Covers(FieldType /*type*/) { return true; }

    /// This field as a `Field`; null when it is none.
    template <class Field>
    Field* As() {
        return Field::Covers(mType) ? static_cast<Field*>(this) : nullptr;
    }

    HostLink& GetHostLink() { return mHostLink; }
    /// Null while declared. A cursor's column stands in front of the cursor's copy of the stored field.
    KRT_BaseField* GetStored() const { return mStored; }
    /// The table that the field, or the field shown by a cursor's column, belongs to; null when in none.
    QNK_BaseObject* GetBaseObject() const { return mTable; }
    bool IsCursorColumn() const { return mOriginal != this; }

    // The definition.

    /// The record number counts as `kULong`.
    FieldType GetType() const { return mType; }

    const std::string& GetName() const { return mStored ? mStored->GetName() : mName; }
    /// Keeps the first `kMaxStoredName` bytes of `name`. Gives `kFieldNameNotUnique` for the name of another
    /// field of the table, and `kField` for `RecID`.
    void SetName(std::string_view name);

    /// Whether all of `flags` are set.
    bool HasFlag(FieldFlags flags) const;
    void SetFlag(FieldFlags flags);
    void ClearFlag(FieldFlags flags);

    const std::optional<std::string>& GetMethod() const;
    /// Gives `kFieldIsNotMethod` for a bound field that stores its values.
    void SetMethod(std::string_view text);

    bool IsEncrypted() const;
    void SetEncryption(const KeyPtr& key);
    void ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey);

    // The current record's value. A method field computes it whenever it is read.

    RecID GetRecID() const { return mStored ? mStored->GetRecord() : 0; }

    /// The value buffer and its size.
    uint8_t* GetValuePtr() const { return mStored ? mStored->GetBuffer() : nullptr; }
    uint32_t GetValueSize() const { return mStored ? mStored->GetValueSize() : 0; }

    bool IsNull() const;
    void SetNull(bool null);
    /// Makes the value zero and null.
    void SetBlank();

    /// The value as text; for NULL the first gives nothing and the second the empty text.
    std::optional<std::string> GetStringValue(uint32_t maxLength = UINT32_MAX) const;
    std::string GetString() const;
    /// Parses `text` by the field's type.
    void SetString(std::string_view text);

    // Searches; see `KRT_BaseField` for the form of the values.

    bool CountValue(uint32_t* count = nullptr) const;
    std::optional<KRT_BitSet> FindValue(const void* value) const;
    std::optional<KRT_BitSet> FindRange(const void* left, bool leftInclusive, const void* right,
                                        bool rightInclusive) const;
    std::optional<KRT_ArraySet> FindRangeSorted(const void* left, bool leftInclusive, const void* right,
                                                bool rightInclusive) const;
    std::optional<KRT_BitSet> FindNulls() const;
    std::optional<KRT_BitSet> FindNotNulls() const;

    /// Tasks for the caller to run: one writes a formula's values into `records`, the other shows it theirs.
    std::unique_ptr<KRT_ApplyFormula> NewApplyFormula(std::unique_ptr<KRT_Formula> formula,
                                                      const KRT_Set& records,
                                                      std::string_view taskName) const;
    std::unique_ptr<KRT_UseFormula> NewUseFormula(std::unique_ptr<KRT_ConstFormula> formula,
                                                  const KRT_Set& records, std::string_view taskName) const;

protected:
    QNK_Field(std::string_view name, FieldType type, FieldFlags flags);

    /// The stored field with the current value in its buffer; null while declared.
    KRT_BaseField* Loaded() const {
        if (mStored) {
            mStored->RequireUnlocked();
            mStored->Calculate();
        }
        return mStored;
    }

    /// Whether the definition may change: not in a bound field of a read-only database.
    bool IsChangeable() const;
    /// The same for a parameter that shapes the stored values, which on a cursor's column gives `kField`.
    bool IsReshapeable() const;

    /// Enters the type's declared parameters among those of a stored field that is about to be made.
    virtual void ApplyParameters(FieldParameters& /*parameters*/) const {}
    /// Takes the type's parameters from the stored field.
    virtual void TakeParameters() {}

private:
    friend class QNK_BaseObject;  // Places, binds and unbinds its fields.

    /// Binds to `stored` and takes its definition as the declaration.
    void Adopt(KRT_BaseField& stored);

    KRT_BaseField* mStored = nullptr;
    const FieldType mType;
    FieldFlags mFlags;
    std::string mName;
    std::optional<std::string> mMethod;
    QNK_BaseObject* mTable = nullptr;
    QNK_Field* mOriginal = this;  // Of a cursor's column: the table's field, which keeps the declaration.
    /// Made by the table for a stored field, not declared by the program: it follows the catalogue.
    bool mIsWrap = false;
    HostLink mHostLink;
};

}  // namespace quenlo
