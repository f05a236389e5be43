// What the subclasses of QField share.

#pragma once

#include <memory>
#include <string_view>

#include "host/members.h"
#include "kernel/fields/field.h"

namespace quenlo {

/// The field flags for a constructor's `inFlags`: 1 indexed, 2 unique, 4 nullable, 8 indexed by words,
/// 16 compressed.
FieldFlags FlagsFromHost(int32_t hostFlags);

/// How a constructor departs from the others.
struct ConstructorRules {
    /// Without a current table it reports nothing, instead of `kField`.
    bool quietWithoutTable = false;
    /// It deletes a declaration that the object holds from an earlier constructor call.
    bool replacesDeclaration = false;
};

/// Declares `field` in the current table, as the kernel field of `self`. Gives `kFieldNameNotUnique` when the
/// table has a field of that name.
void DeclareField(HostObject& self, std::unique_ptr<QNK_Field> field, ConstructorRules rules = {});

template <class Field, FieldFlags kFlag>
bool GetFlag(Field& field) {
    return field.HasFlag(kFlag);
}

template <class Field, FieldFlags kFlag>
void SetFlag(Field& field, bool on) {
    if (on)
        field.SetFlag(kFlag);
    else
        field.ClearFlag(kFlag);
}

template <class Field>
std::string_view GetLanguageName(Field& field) {
    return field.GetLanguage().GetName();
}

template <class Field>
void ConstructWithFlags(HostObject& self, std::string_view name, int32_t hostFlags) {
    DeclareField(self, std::make_unique<Field>(name, FlagsFromHost(hostFlags)));
}

template <class Field>
void ConstructPlain(HostObject& self, std::string_view name) {
    ConstructWithFlags<Field>(self, name, 0);
}

/// The two constructors of the class "Q" + `kName`, for a type without parameters.
template <FixedText kName, class Field>
HostMethodRecord PlainConstructor() {
    return Method<kJoined<kName, "_Ctor...">, kKeep, ConstructPlain<Field>>(
        kJoined<"Q", kName, "(inName as String)">.chars);
}

template <FixedText kName, class Field>
HostMethodRecord FlagsConstructor() {
    return Method<kJoined<kName, "_Ctor2...">, kKeep, ConstructWithFlags<Field>>(
        kJoined<"Q", kName, "(inName as String, inFlags as integer)">.chars);
}

inline FieldClass Subclass(FieldType type, const char* name, const char* superclass,
                           std::span<HostPropertyRecord> properties, std::span<HostMethodRecord> methods) {
    return {type,
            Class({.name = name, .superclass = superclass, .properties = properties, .methods = methods})};
}

/// The `Value` property of QText, frame and all. Every `GetString` and `SetString` of a Text runs it.
HostString* GetTextValue(HostObject& self);
void SetTextValue(HostObject& self, HostString* text);

}  // namespace quenlo
