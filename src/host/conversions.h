// How the C++ types of a member's parameters and result cross the host interface. `Conversion<T>` has the
// type `Raw` that the host passes, `FromHost` for a parameter, `ToHost` for a result, and for a property the
// `kTypeName` in the host's language.

#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/crypto/encryption.h"
#include "host/host_values.h"
#include "host/instances.h"

namespace quenlo {

template <class T>
struct Conversion;

template <>
struct Conversion<void> {
    using Raw = void;
};

template <class T>
struct Unconverted {
    using Raw = T;
    static T FromHost(T raw) { return raw; }
    static T ToHost(T value) { return value; }
};

template <>
struct Conversion<HostObject*> : Unconverted<HostObject*> {};

template <>
struct Conversion<HostString*> : Unconverted<HostString*> {
    static constexpr const char* kTypeName = "String";
};

template <>
struct Conversion<float> : Unconverted<float> {
    static constexpr const char* kTypeName = "Single";
};

template <>
struct Conversion<double> : Unconverted<double> {
    static constexpr const char* kTypeName = "Double";
};

/// Integers and codes wrap to the narrower of the two widths. An unsigned type never extends the sign.
template <class T>
requires std::integral<T> || std::is_enum_v<T>
struct Conversion<T> {
    using Raw = int32_t;
    static constexpr const char* kTypeName = "Integer";
    static T FromHost(Raw raw) {
        if constexpr (std::is_unsigned_v<T>)
            return static_cast<T>(static_cast<uint32_t>(raw));
        else
            return static_cast<T>(raw);
    }
    static Raw ToHost(T value) { return static_cast<Raw>(value); }
};

template <>
struct Conversion<bool> {
    using Raw = HostBoolean;
    static constexpr const char* kTypeName = "Boolean";
    static bool FromHost(Raw raw) { return IsTrue(raw); }
    static Raw ToHost(bool value) { return value ? HostBoolean::kTrue : HostBoolean::kFalse; }
};

template <>
struct Conversion<std::string_view> : Conversion<HostString*> {
    static std::string_view FromHost(Raw raw) { return TextOf(raw); }
    static Raw ToHost(std::string_view text) { return NewString(text); }
};

template <>
struct Conversion<std::string> : Conversion<HostString*> {
    static Raw ToHost(const std::string& text) { return NewString(text); }
};

template <>
struct Conversion<Bytes> : Conversion<HostString*> {
    static Bytes FromHost(Raw raw) { return AsBytes(BytesOf(raw)); }
    static Raw ToHost(Bytes bytes) { return NewString(AsText(bytes)); }
};

/// The first character of a string, or NUL.
template <>
struct Conversion<char> : Conversion<HostString*> {
    static char FromHost(Raw raw) { return BytesOf(raw).empty() ? '\0' : BytesOf(raw).front(); }
    static Raw ToHost(char c) { return NewString({&c, 1}); }
};

template <>
struct Conversion<KeyPtr> : Conversion<HostString*> {
    static KeyPtr FromHost(Raw raw) { return MakeKey(BytesOf(raw)); }
};

template <class Kernel>
struct KernelConversion {
    using Raw = HostObject*;
    static Kernel* FromHost(Raw raw) { return KernelOf<Kernel>(raw); }
    static Raw ToHost(Kernel* kernel) { return HostObjectOf(kernel); }
};

template <>
struct Conversion<QNK_DataBase*> : KernelConversion<QNK_DataBase> {
    static constexpr const char* kTypeName = "QDataBase";
};

template <>
struct Conversion<QNK_BaseObject*> : KernelConversion<QNK_BaseObject> {
    static constexpr const char* kTypeName = "QBaseObject";
};

template <>
struct Conversion<QNK_Field*> : KernelConversion<QNK_Field> {};

}  // namespace quenlo
