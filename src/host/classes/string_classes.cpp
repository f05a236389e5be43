// QString, QVarChar, QFixedBinary and QVarBinary.

#include <vector>

#include "core/text/language.h"
#include "host/classes/field_class.h"
#include "kernel/fields/string_fields.h"

namespace quenlo {
namespace {

using Text = std::string_view;

// Gives the bare template argument a readable name in the method tables below.
constexpr bool kQuiet = true;

// The shorter constructors all end here, so the length check and the rules for declaring are in
// one place.
template <class Field, bool kQuietWithoutTable = false>
void Construct4(HostObject& self, Text name, int32_t maxLength, Text language, int32_t hostFlags) {
    // The arguments are evaluated before `DeclareField` looks for a table, so the maximum length
    // is checked even where a missing table would be passed over quietly. Only a QVarChar replaces
    // its earlier declaration; a QString that is constructed again leaves the old one in the
    // table.
    DeclareField(
        self,
        std::make_unique<Field>(name, Field::CheckedMaxLength(maxLength), language, FlagsFromHost(hostFlags)),
        {.quietWithoutTable = kQuietWithoutTable, .replacesDeclaration = std::is_same_v<Field, QNK_VarChar>});
}

// Has no quiet variant: without a current table it reports `kField`.
template <class Field>
void Construct3(HostObject& self, Text name, int32_t maxLength, Text language) {
    Construct4<Field>(self, name, maxLength, language, 0);
}

// Passes an empty language name and no flags.
template <class Field, bool kQuietWithoutTable = false>
void Construct2(HostObject& self, Text name, int32_t maxLength) {
    Construct4<Field, kQuietWithoutTable>(self, name, maxLength, {}, 0);
}

HostString* ReadRawData(QNK_String& field) {
    // The buffer starts at the maximum length, the most that is asked for, and is then cut to the
    // count that `GetBinaryValue` returns. The new string takes its length from the buffer, so
    // zero bytes within the data survive.
    std::vector<uint8_t> buffer(field.GetMaxLength());
    buffer.resize(field.GetBinaryValue(buffer));
    return NewString(AsText(buffer));
}

// clang-format off
HostPropertyRecord gStringProperties[] = {
    Property("MaxLength",
        Get<"String_GetLength...", kKeep, kOn<QNK_String, &QNK_String::GetMaxLength>>(),
        Set<"String_SetLength...", kReset, kOn<QNK_String, &QNK_String::SetMaxLength>>()),
    Property("Language",
        Get<"String_GetLanguage...", kKeep, GetLanguageName<QNK_String>>(),
        Set<"String_SetLanguage...", kReset, &QNK_String::SetLanguage>()),
    Property("IndexByWords",
        Get<"String_GetByWords...", kKeep, GetFlag<QNK_String, FieldFlag::kByWords>>(),
        Set<"String_SetByWords...", kReset, SetFlag<QNK_String, FieldFlag::kByWords>>()),
    Property("Value",
        Get<"String_GetValue...", kKeep, &QNK_String::GetValue>(),
        Set<"String_SetValue...", kKeep, &QNK_String::SetValue>()),
};

// Only the constructor with two parameters is quiet without a current table. For QVarChar it is
// the one with four, so the `kQuiet` arguments of the two tables must not be brought into line
// without changing what the host sees.
HostMethodRecord gStringMethods[] = {
    Method<"String_Ctor...", kKeep, Construct2<QNK_String, kQuiet>>(
        "QString(inName as String, inMaxLength as integer)"),
    Method<"String_Ctor2...", kKeep, Construct3<QNK_String>>(
        "QString(inName as String, inMaxLength as integer, inLanguage as String)"),
    Method<"String_Ctor22...", kKeep, Construct4<QNK_String>>(
        "QString(inName as String, inMaxLength as integer, inLanguage as String, inFlags as integer)"),
    Method<"String_ReadRawData...", kKeep, ReadRawData>("ReadRawData as String"),
    Method<"String_WriteRawData...", kKeep, &QNK_String::SetBinaryValue>("WriteRawData(inData as String)"),
};

HostMethodRecord gVarCharMethods[] = {
    Method<"VarChar_Ctor...", kKeep, Construct2<QNK_VarChar>>(
        "QVarChar(inName as String, inMaxLength as integer)"),
    Method<"VarChar_Ctor2...", kKeep, Construct3<QNK_VarChar>>(
        "QVarChar(inName as String, inMaxLength as integer, inLanguage as String)"),
    Method<"VarChar_Ctor22...", kKeep, Construct4<QNK_VarChar, kQuiet>>(
        "QVarChar(inName as String, inMaxLength as integer, inLanguage as String, inFlags as integer)"),
};
// clang-format on

template <class Field>
void ConstructBinary(HostObject& self, Text name, int32_t maxLength) {
    // Both binary classes are quiet without a table, and neither deletes an earlier declaration.
    DeclareField(self, std::make_unique<Field>(name, Field::CheckedMaxLength(maxLength)),
                 {.quietWithoutTable = true});
}

template <FixedText kName, FieldType kType>
FieldClass BinaryClass() {
    using Field = BytesFieldOf<kType>;
    // The `Value` property and the `GetString` and `SetString` methods below use the same two
    // functions, so both ways of access treat the bytes alike.
    constexpr auto kGetValue = kOn<Field, &Field::GetValue>;
    constexpr auto kSetValue = kOn<Field, &Field::SetValue>;

    // Static for the same reason as any array given to `Subclass`: the record refers to it for as
    // long as the class is in use.
    static HostPropertyRecord properties[] = {
        Property("MaxLength",
                 Get<kJoined<kName, "_GetMaxLength...">, kKeep, kOn<Field, &Field::GetMaxLength>>(),
                 Set<kJoined<kName, "_SetMaxLength...">, kReset, kOn<Field, &Field::SetMaxLength>>()),
        Property("Value", Get<kJoined<kName, "_GetValue...">, kKeep, kGetValue>(),
                 Set<kJoined<kName, "_SetValue...">, kKeep, kSetValue>()),
    };
    static HostMethodRecord methods[] = {
        Method<kJoined<kName, "_Ctor...">, kKeep, ConstructBinary<Field>>(
            kJoined<"Q", kName, "(inName as String, inMaxLength as integer)">.chars),
        Method<kJoined<kName, "_GetString...">, kKeep, kGetValue>("GetString as String"),
        Method<kJoined<kName, "_SetString...">, kKeep, kSetValue>("SetString(inStr as string)"),
    };
    return Subclass(kType, kJoined<"Q", kName>.chars, "QField", properties, methods);
}

// QVarChar adds constructors only. Its properties and the raw data methods come from QString, its
// superclass, so a change to `gStringProperties` affects both classes.
FieldClass gClasses[] = {
    Subclass(FieldType::kString, "QString", "QField", gStringProperties, gStringMethods),
    Subclass(FieldType::kVarChar, "QVarChar", "QString", {}, gVarCharMethods),
    BinaryClass<"FixedBinary", FieldType::kFixedBinary>(),
    BinaryClass<"VarBinary", FieldType::kVarBinary>(),
};

}  // namespace

std::span<FieldClass> StringClasses() {
    return gClasses;
}

}  // namespace quenlo
