// The kernel fields of texts and byte strings with a maximum length.

#pragma once

#include <cstdint>

#include "fields/base/type_names.h"
#include "kernel/fields/field.h"

namespace quenlo {

/// What the string and the binary types share.
class LimitedField : public QNK_Field {
public:
    static constexpr bool Covers(FieldType type) { return IsStringType(type) || IsBinaryType(type); }

    /// `length` as a maximum length; one outside 0 to 65535 gives `kInvalidFieldLength`.
    static uint16_t CheckedMaxLength(int32_t length);

    uint16_t GetMaxLength() const;

    /// `length` must lie in 0 to 65535 (else `kInvalidFieldLength`, and nothing changes). A bound field
    /// closes the cursors on its table and cuts its stored values to `length`.
    void SetMaxLength(int32_t length);

protected:
    LimitedField(std::string_view name, FieldType type, FieldFlags flags, uint16_t maxLength)
        : QNK_Field(name, type, flags), mMaxLength(maxLength) {}

    void ApplyParameters(FieldParameters& parameters) const override;
    void TakeParameters() override;

private:
    uint16_t mMaxLength;
};

class QNK_String : public LimitedField {
public:
    static constexpr FieldType kType = FieldType::kString;
    static constexpr bool Covers(FieldType type) { return IsStringType(type); }

    /// A language that is empty or not known means the default one, here and in `SetLanguage`.
    QNK_String(std::string_view name, uint16_t maxLength, std::string_view language = {},
               FieldFlags flags = 0)
        : QNK_String(name, FieldType::kString, maxLength, language, flags) {}

    /// Valid until the field moves or changes.
    std::string_view GetValue() const;
    /// Keeps `text` up to its first NUL and the maximum length.
    void SetValue(std::string_view text);

    /// The value as bytes behind a 16-bit length. The getter returns how many it copied.
    uint32_t GetBinaryValue(MutableBytes buffer) const;
    void SetBinaryValue(Bytes bytes);

    const KRT_Language& GetLanguage() const;
    void SetLanguage(std::string_view name);

protected:
    QNK_String(std::string_view name, FieldType type, uint16_t maxLength, std::string_view language,
               FieldFlags flags);

private:
    void ApplyParameters(FieldParameters& parameters) const override;
    void TakeParameters() override;

    const KRT_Language* mLanguage;
};

class QNK_VarChar final : public QNK_String {
public:
    static constexpr FieldType kType = FieldType::kVarChar;
    static constexpr bool Covers(FieldType type) { return type == kType; }

    QNK_VarChar(std::string_view name, uint16_t maxLength, std::string_view language = {},
                FieldFlags flags = 0)
        : QNK_String(name, FieldType::kVarChar, maxLength, language, flags) {}
};

/// What the two binary types share.
class BytesField : public LimitedField {
public:
    static constexpr bool Covers(FieldType type) { return IsBinaryType(type); }

    /// Valid until the field moves or changes.
    Bytes GetValue() const;
    uint32_t GetLength() const { return static_cast<uint32_t>(GetValue().size()); }
    /// Keeps as many of `bytes` as the maximum length allows.
    void SetValue(Bytes bytes);

protected:
    using LimitedField::LimitedField;
};

template <FieldType kTypeCode>
class BytesFieldOf final : public BytesField {
public:
    static constexpr FieldType kType = kTypeCode;
    static constexpr bool Covers(FieldType type) { return type == kType; }

    BytesFieldOf(std::string_view name, uint16_t maxLength, FieldFlags flags = 0)
        : BytesField(name, kType, flags, maxLength) {}
};

using QNK_FixedBinary = BytesFieldOf<FieldType::kFixedBinary>;
using QNK_VarBinary = BytesFieldOf<FieldType::kVarBinary>;

}  // namespace quenlo
