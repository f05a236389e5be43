#pragma once

// The leaves of a formula that read fields. None of them ever moves or changes a field of a table: stored
// values are read, and method fields computed, in a copy of the field that belongs to the item.

#include <memory>
#include <optional>

#include "core/text/date_time.h"
#include "sql/expr/item.h"

namespace quenlo {

/// The item that reads the column of `field`; null for the binary types, BLOB and Picture.
ItemPtr ENX_MakeFieldItem(const KRT_BaseField& field);

/// The text of a field is the one that it has everywhere else, and is empty for NULL.
class ENX_Item_Field : public ENX_Item {
public:
    ~ENX_Item_Field() override;

    FieldType GetFieldType() const { return mType; }

    size_t GetString(const MethodInput& input, TextBuffer buffer) override;
    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override;
    bool IsChanged(const FieldTable& liveTable) final;
    bool UsesField(const KRT_BaseField& field) final;

protected:
    ENX_Item_Field(const KRT_BaseField& field, ResultKind resultKind);

    /// A field whose buffer holds the value for `input`, or null for NULL. Sets the null flag.
    KRT_BaseField* Position(const MethodInput& input);
    /// An inherited field has its value under another record number.
    MethodInput InputOfField(const MethodInput& input) const;

    bool IsMethod() const;
    /// The formula of a method field. Null in a cycle, which is cut here, and for a stored field.
    CompiledMethod* GetIdleMethod() const;

private:
    std::unique_ptr<KRT_BaseField> mField;
    FieldType mType;
    bool mIsInherited;
};

/// A String, VarChar, Date, Time or DateTime field. As a number it is the one that its text begins with.
class ENX_Item_StringField final : public ENX_Item_Field {
public:
    explicit ENX_Item_StringField(const KRT_BaseField& field) : ENX_Item_Field(field, ResultKind::kText) {}

    int32_t GetLong(const MethodInput& input) override;
    int64_t GetLLong(const MethodInput& input) override;
    double GetDouble(const MethodInput& input) override;
    bool TestNull(const MethodInput& input) override { return Position(input) == nullptr; }

    /// The value of a Date, Time or DateTime field, with 0 for the part that it lacks; nothing for NULL.
    std::optional<PackedDateTime> GetDateTime(const MethodInput& input);

private:
    template <class Number>
    Number ParseText(const MethodInput& input, Number (*parse)(std::string_view));
};

}  // namespace quenlo
