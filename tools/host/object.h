// Host objects as a C++ program uses them:
//
//     Object people = db.Call<Object>("BaseObject", "People");
//     people.Field("Age").Set("Value", 36);
//     people.Call("AddRecord");
//
// Integer is any integer type, Boolean `bool`, Single `float`, Double `double`; String is `String` or
// anything that converts to it, and as a result also `std::string`; every class is `Object`.

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/abi.h"
#include "tools/host/class.h"
#include "tools/host/host_string.h"

namespace quenlo::standin {

/// A reference to a counted host object, or nil. It must not outlive the `Host`.
class Object {
public:
    Object() = default;
    Object(const Object& other);
    Object(Object&& other) noexcept : mHandle(std::exchange(other.mHandle, nullptr)) {}
    ~Object();

    Object& operator=(Object other) noexcept {
        std::swap(mHandle, other.mHandle);
        return *this;
    }

    /// Takes over a reference that the library returned.
    static Object Adopt(HostObject* handle) {
        Object object;
        object.mHandle = handle;
        return object;
    }

    explicit operator bool() const { return mHandle != nullptr; }
    bool operator==(const Object&) const = default;
    HostObject* Handle() const { return mHandle; }

    // Each of the following throws `Error` on nil.

    const Class& GetClass() const;
    size_t ReferenceCount() const;

    /// The contents of a memory block, or the packed bitmap of a picture.
    std::string Contents() const;

    /// Finds the method by its name and the types of the arguments, and calls it. Without a `Result`
    /// any result is dropped. For a call in a loop see `Method`.
    template <class Result = void, class... Arguments>
    Result Call(std::string_view method, const Arguments&... arguments) const;

    template <class T>
    T Get(std::string_view property) const;

    template <class T>
    void Set(std::string_view property, const T& value) const;

    /// Short for the `Field` method of a table or cursor, by name or by position.
    template <class Key>
    Object Field(const Key& key) const {
        return Call<Object>("Field", key);
    }

private:
    HostObject* mHandle = nullptr;
};

/// A folder item for that native path. One with an empty path gives the library no path at all.
Object FolderItem(std::string_view path);
Object MemoryBlock(std::string_view contents);
/// A picture of that packed bitmap: header, colour table, rows.
Object Picture(std::string_view bitmap);
Object StringArray(std::vector<String> elements);

namespace detail {

/// How values of type `T` cross the host interface.
template <class T>
struct Wire;

template <class T, Kind Of>
struct PlainWire {
    using Raw = T;
    static constexpr Kind kKind = Of;
    static T ToRaw(T value) { return value; }
    static T FromRaw(T raw) { return raw; }
};

template <class T, class Handle, Kind Of>
struct CountedWire {
    using Raw = Handle*;
    static constexpr Kind kKind = Of;
    static Raw ToRaw(const T& value) { return value.Handle(); }
    static T FromRaw(Raw raw) { return T::Adopt(raw); }
};

template <>
struct Wire<int32_t> : PlainWire<int32_t, Kind::kInteger> {};
template <>
struct Wire<float> : PlainWire<float, Kind::kSingle> {};
template <>
struct Wire<double> : PlainWire<double, Kind::kDouble> {};
template <>
struct Wire<String> : CountedWire<String, HostString, Kind::kString> {};
template <>
struct Wire<Object> : CountedWire<Object, HostObject, Kind::kObject> {};

template <>
struct Wire<void> {
    using Raw = void;
    static constexpr Kind kKind = Kind::kVoid;
};

template <>
struct Wire<bool> {
    using Raw = HostBoolean;
    static constexpr Kind kKind = Kind::kBoolean;
    // The real host leaves the upper bytes of an argument undefined.
    static Raw ToRaw(bool value) { return static_cast<Raw>(0xA5A5A500U | (value ? 1U : 0U)); }
    static bool FromRaw(Raw raw) { return raw != HostBoolean::kFalse; }
};

template <>
struct Wire<std::string> : Wire<String> {
    static std::string FromRaw(Raw raw) { return std::string(String::Adopt(raw).View()); }
};

/// The host's value for a C++ argument.
template <class T>
auto ToValue(const T& argument) {
    if constexpr (std::is_convertible_v<const T&, String>) {
        return String(argument);
    } else if constexpr ((std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>) {
        return static_cast<int32_t>(argument);
    } else {
        return argument;
    }
}

template <class... Values>
inline constexpr std::array<Kind, sizeof...(Values)> kKinds = {Wire<Values>::kKind...};

template <class Result, class... Raws>
Result Invoke(HostProcedure procedure, Raws... raws) {
    const auto function = reinterpret_cast<typename Wire<Result>::Raw (*)(Raws...)>(procedure);
    if constexpr (std::is_void_v<Result>) {
        function(raws...);
    } else {
        return Wire<Result>::FromRaw(function(raws...));
    }
}

/// Like `Invoke`; a result that the caller does not want is still received and released.
template <class Result, class... Raws>
Result InvokeMethod(const MethodEntry& method, Raws... raws) {
    if constexpr (std::is_void_v<Result>) {
        switch (method.declaration.result.kind) {
            case Kind::kVoid: return Invoke<void>(method.function, raws...);
            case Kind::kInteger: return void(Invoke<int32_t>(method.function, raws...));
            case Kind::kBoolean: return void(Invoke<bool>(method.function, raws...));
            case Kind::kSingle: return void(Invoke<float>(method.function, raws...));
            case Kind::kDouble: return void(Invoke<double>(method.function, raws...));
            case Kind::kString: return void(Invoke<String>(method.function, raws...));
            case Kind::kObject: return void(Invoke<Object>(method.function, raws...));
        }
    } else {
        return Invoke<Result>(method.function, raws...);
    }
}

/// Throws `Error` for an object that is not of the declared class: the library relies on the host's
/// compiler for that.
template <class Value>
void CheckClass(const Type& declared, const Value& value) {
    if constexpr (std::is_same_v<Value, Object>) {
        if (value && !value.GetClass().IsA(declared.name))
            throw Error(value.GetClass().name + " is no " + declared.name);
    }
}

/// Finds a method of `owner` and calls it; `self` is the instance, or nothing for a global method.
template <class Result, class... Self>
struct Dispatch {
    template <class... Values>
    static Result Call(const Class& owner, std::string_view name, Self... self, const Values&... values) {
        const MethodEntry& method = owner.FindMethod(name, kKinds<Values...>, Wire<Result>::kKind);
        [[maybe_unused]] auto parameter = method.declaration.parameters.begin();
        (CheckClass(*parameter++, values), ...);
        return InvokeMethod<Result>(method, self..., Wire<Values>::ToRaw(values)...);
    }
};

}  // namespace detail

/// A method that is looked up once, after which a call costs what it costs the real host:
///
///     const Method<bool()> next(cursor.GetClass(), "NextRecord");
///     while (next(cursor)) { ... }
template <class Signature>
class Method;

template <class Result, class... Values>
class Method<Result(Values...)> {
public:
    Method(const Class& owner, std::string_view name)
        : mMethod(&owner.FindMethod(name, detail::kKinds<Values...>, detail::Wire<Result>::kKind)) {}

    /// Neither `self`, which must not be nil, nor the classes of the arguments are checked.
    Result operator()(const Object& self, const Values&... values) const {
        return detail::InvokeMethod<Result>(*mMethod, self.Handle(), detail::Wire<Values>::ToRaw(values)...);
    }

private:
    const MethodEntry* mMethod;
};

/// A property that is looked up once; see `Method`.
template <class T>
class Property {
public:
    Property(const Class& owner, std::string_view name)
        : mProperty(&owner.FindProperty(name, detail::Wire<T>::kKind)) {}

    T Get(const Object& self) const { return detail::Invoke<T>(mProperty->getter, self.Handle()); }

    void Set(const Object& self, const T& value) const {
        if (!mProperty->setter)
            throw Error(mProperty->name + " is read-only");
        detail::CheckClass(mProperty->type, value);
        detail::Invoke<void>(mProperty->setter, self.Handle(), uintptr_t{0}, detail::Wire<T>::ToRaw(value));
    }

private:
    const PropertyEntry* mProperty;
};

template <class Result, class... Arguments>
Result Object::Call(std::string_view method, const Arguments&... arguments) const {
    return detail::Dispatch<Result, HostObject*>::Call(GetClass(), method, mHandle,
                                                       detail::ToValue(arguments)...);
}

template <class T>
T Object::Get(std::string_view property) const {
    return Property<T>(GetClass(), property).Get(*this);
}

template <class T>
void Object::Set(std::string_view property, const T& value) const {
    Property<decltype(detail::ToValue(value))>(GetClass(), property).Set(*this, detail::ToValue(value));
}

}  // namespace quenlo::standin
