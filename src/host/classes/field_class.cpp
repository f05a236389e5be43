// QField.

#include "host/classes/field_class.h"

#include <utility>

#include "kernel/database/kernel.h"
#include "kernel/table/base_object.h"

namespace quenlo {
namespace {

/// Parts `self` from the kernel field that an earlier constructor call gave it.
void LetGo(HostObject& self, bool deleteDeclaration) {
    // No kernel field means that no earlier constructor call left anything to part from, so a
    // first construction passes straight through.
    QNK_Field* old = KernelOf<QNK_Field>(&self);
    if (!old)
        return;
    QNK_BaseObject* table = old->GetBaseObject();
    // Deletion needs all three: the caller's rule, a field that is not stored yet, and an index
    // other than 0 in its table. In every other case only the link between object and field is
    // undone, and the declaration stays in the table.
    if (deleteDeclaration && !old->GetStored() && table->GetFieldIndex(*old) != 0)
        table->DeleteField(*old);
    else
        old->GetHostLink().Undo();
}

// Ends the link only. The field itself is not deleted, because its table took ownership of it in
// `DeclareField`.
void Field_Destructor(QNK_Field& field) {
    field.GetHostLink().Forget();
}

std::string GetMethod(QNK_Field& field) {
    // With other fields rejected here, an empty result can only come from a method field whose
    // text is empty or absent.
    Require(field.HasFlag(FieldFlag::kMethod), ErrorCode::kFieldIsNotMethod);
    return field.GetMethod().value_or("");
}

HostString* GetString(QNK_Field& field) {
    // A Text goes through its host object, so that this method and the `Value` property of QText
    // give the same result.
    if (field.GetType() == FieldType::kText)
        return GetTextValue(*field.GetHostLink().GetHostObject());
    return NewString(field.GetString());
}

void SetString(QNK_Field& field, HostString* text) {
    // The same split as in `GetString`. For the other types `TextOf` cuts the string at its first
    // zero byte, while a Text gets the host string whole.
    if (field.GetType() == FieldType::kText)
        SetTextValue(*field.GetHostLink().GetHostObject(), text);
    else
        field.SetString(TextOf(text));
}

// clang-format off
HostPropertyRecord gProperties[] = {
    Property("Name",
        Get<"Field_GetName...", kReset, &QNK_Field::GetName>(),
        Set<"Field_SetName...", kReset, &QNK_Field::SetName>()),
    Property("Type", Get<"Field_GetType...", kReset, &QNK_Field::GetType>()),
    Property("Indexed",
        Get<"Field_GetIsIndexed...", kReset, GetFlag<QNK_Field, FieldFlag::kIndexed>>(),
        Set<"Field_SetIsIndexed...", kReset, SetFlag<QNK_Field, FieldFlag::kIndexed>>()),
    Property("Unique",
        Get<"Field_GetIsUnique...", kReset, GetFlag<QNK_Field, FieldFlag::kUnique>>(),
        Set<"Field_SetIsUnique...", kReset, SetFlag<QNK_Field, FieldFlag::kUnique>>()),
    Property("Nullable",
        Get<"Field_GetIsNullable...", kReset, GetFlag<QNK_Field, FieldFlag::kNullable>>(),
        Set<"Field_SetIsNullable...", kReset, SetFlag<QNK_Field, FieldFlag::kNullable>>()),
    Property("IsMethod", Get<"Field_GetIsMethod...", kReset, GetFlag<QNK_Field, FieldFlag::kMethod>>()),
    Property("IsNull", Get<"Field_GetIsNull...", kKeep, &QNK_Field::IsNull>()),
    Property("BaseObject", Get<"Field_GetBaseObject...", kKeep, &QNK_Field::GetBaseObject>()),
    Property("Encrypted", Get<"Field_GetIsEncrypted...", kKeep, &QNK_Field::IsEncrypted>()),
    Property("RecID", Get<"Field_GetRecID...", kKeep, &QNK_Field::GetRecID>()),
};

HostMethodRecord gMethods[] = {
    Method<"Field_SetMethod...", kReset, &QNK_Field::SetMethod>("SetMethod(inText as String)"),
    Method<"Field_GetMethod...", kReset, GetMethod>("GetMethod as String"),
    Method<"Field_SetBlank...", kReset, &QNK_Field::SetBlank>("SetBlank"),
    Method<"Field_GetString...", kReset, GetString>("GetString as String"),
    Method<"Field_SetString...", kReset, SetString>("SetString(inStr as string)"),
    Method<"Field_SetEncryption...", kReset, &QNK_Field::SetEncryption>("SetEncryption(inKey as String)"),
    Method<"Field_ChangeEncryption...", kReset, &QNK_Field::ChangeEncryption>(
        "ChangeEncryption(inOldKey as String,inNewKey as String)"),
};
// clang-format on

}  // namespace

HostClassRecord gFieldClass = Class({
    .name = "QField",
    .destructor = kEntryPoint<"Field_Destructor...", kReset, Field_Destructor>,
    .properties = gProperties,
    .methods = gMethods,
});

FieldFlags FlagsFromHost(int32_t hostFlags) {
    // Bits that are not listed here are ignored. For example, 5 is 1 + 4 and gives `kIndexed |
    // kNullable`, while 32 gives no flag.
    constexpr std::pair<int32_t, FieldFlags> kBits[] = {
        {1, FieldFlag::kIndexed}, {2, FieldFlag::kUnique},      {4, FieldFlag::kNullable},
        {8, FieldFlag::kByWords}, {16, FieldFlag::kCompressed},
    };
    FieldFlags flags = 0;
    for (const auto& [hostBit, flag] : kBits) {
        if ((hostFlags & hostBit) != 0)
            flags |= flag;
    }
    return flags;
}

void DeclareField(HostObject& self, std::unique_ptr<QNK_Field> field, ConstructorRules rules) {
    QNK_BaseObject* table = Current().table;
    if (!table) {
        // When the rules are quiet, the call ends here before `LetGo`: the new field is destroyed
        // with its `unique_ptr`, and the object keeps any kernel field it had.
        Require(rules.quietWithoutTable, ErrorCode::kField);
        return;
    }
    // This must come before the name check. With `replacesDeclaration`, an object constructed
    // twice under one name would otherwise collide with its own earlier declaration.
    LetGo(self, rules.replacesDeclaration);
    Require(!table->FindField(field->GetName()), ErrorCode::kFieldNameNotUnique);
    // The table becomes the owner of the field, and the host object is only linked to it.
    Link(self, table->DeclareField(std::move(field)));
}

}  // namespace quenlo
