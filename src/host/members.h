// Turns C++ functions into members of host classes, so that a class is a table of data:
//
//     Method<"BaseObject_NextRecord...", kReset, &QNK_BaseObject::NextRecord>("NextRecord as Boolean")
//
// names the member's text in the debug log, what it does with the last error, its work and its declaration.
// The work is a member function of a kernel class, or a function whose first parameter is a reference to one;
// it is skipped when the instance holds no such kernel object. A function that takes `HostObject&` first
// gets the instance itself and always runs. The other parameters and the result pass through `Conversion`.

#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>

#include "host/call_frame.h"
#include "host/conversions.h"
#include "host/fixed_text.h"

namespace quenlo {
namespace detail {

template <class T>
using ConversionOf = Conversion<std::remove_cvref_t<T>>;

template <class T>
using RawOf = typename ConversionOf<T>::Raw;

template <class Result, class Work>
RawOf<Result> ResultToHost(Work&& work) {
    if constexpr (std::is_void_v<Result>)
        work();
    else
        return ConversionOf<Result>::ToHost(work());
}

template <class Result, class Receiver, class... Parameters>
struct MemberOf {
    using ResultConversion = ConversionOf<Result>;

    static Receiver* ReceiverOf(HostObject* self) {
        if constexpr (std::is_same_v<Receiver, HostObject>)
            return self;
        else
            return KernelOf<std::remove_const_t<Receiver>>(self);
    }

    template <FixedText kEntry, LastError kLastError, auto kWork>
    QUENLO_HOST_ENTRY static RawOf<Result> Call(HostObject* self, RawOf<Parameters>... arguments) noexcept {
        return HostCall(kEntry.chars, kLastError, [&] {
            Receiver* receiver = ReceiverOf(self);
            if (!receiver)
                return RawOf<Result>();
            return ResultToHost<Result>([&]() -> Result {
                return std::invoke(kWork, *receiver, ConversionOf<Parameters>::FromHost(arguments)...);
            });
        });
    }

    template <FixedText kEntry, LastError kLastError, auto kWork>
    QUENLO_HOST_ENTRY static void Set(HostObject* self, uintptr_t /*ignored*/,
                                      RawOf<Parameters>... value) noexcept {
        Call<kEntry, kLastError, kWork>(self, value...);
    }

    template <class Subclass, auto kWork>
    static Result On(Subclass& receiver, Parameters... arguments) {
        return std::invoke(kWork, receiver, arguments...);
    }
};

template <class Result, class Receiver, class... Parameters>
MemberOf<Result, Receiver, Parameters...> Describe(Result (*)(Receiver&, Parameters...));
template <class Result, class Receiver, class... Parameters>
MemberOf<Result, Receiver, Parameters...> Describe(Result (Receiver::*)(Parameters...));
template <class Result, class Receiver, class... Parameters>
MemberOf<Result, Receiver, Parameters...> Describe(Result (Receiver::*)(Parameters...) const);

template <auto kWork>
using Member = decltype(Describe(kWork));

template <class Result, class... Parameters>
struct GlobalOf {
    template <FixedText kEntry, auto kWork>
    QUENLO_HOST_ENTRY static RawOf<Result> Call(RawOf<Parameters>... arguments) noexcept {
        return HostCall(kEntry.chars, kKeep, [&] {
            return ResultToHost<Result>(
                [&] { return kWork(ConversionOf<Parameters>::FromHost(arguments)...); });
        });
    }
};

template <class Result, class... Parameters>
GlobalOf<Result, Parameters...> DescribeGlobal(Result (*)(Parameters...));

template <class Function>
HostProcedure AsProcedure(Function* function) {
    return reinterpret_cast<HostProcedure>(function);
}

}  // namespace detail

/// A member function that `Kernel` inherits, as work for objects of `Kernel` alone.
template <class Kernel, auto kInherited>
inline constexpr auto kOn = &detail::Member<kInherited>::template On<Kernel, kInherited>;

/// The function that the host calls for a member.
template <FixedText kEntry, LastError kLastError, auto kWork>
inline constexpr auto kEntryPoint = &detail::Member<kWork>::template Call<kEntry, kLastError, kWork>;

template <FixedText kEntry, LastError kLastError, auto kWork>
HostMethodRecord Method(const char* declaration) {
    return {.function = detail::AsProcedure(kEntryPoint<kEntry, kLastError, kWork>),
            .declaration = declaration};
}

/// The work of a global method has no receiver, and the last error is kept.
template <FixedText kEntry, auto kWork>
HostMethodRecord GlobalMethod(const char* declaration) {
    using Global = decltype(detail::DescribeGlobal(kWork));
    return {.function = detail::AsProcedure(&Global::template Call<kEntry, kWork>),
            .declaration = declaration};
}

struct Getter {
    HostProcedure function;
    const char* type;
};

template <FixedText kEntry, LastError kLastError, auto kWork>
Getter Get() {
    return {detail::AsProcedure(kEntryPoint<kEntry, kLastError, kWork>),
            detail::Member<kWork>::ResultConversion::kTypeName};
}

template <FixedText kEntry, LastError kLastError, auto kWork>
HostProcedure Set() {
    return detail::AsProcedure(&detail::Member<kWork>::template Set<kEntry, kLastError, kWork>);
}

/// A property has the type of its getter's result, and is read-only without a setter.
inline HostPropertyRecord Property(const char* name, Getter getter, HostProcedure setter = nullptr) {
    return {.name = name, .type = getter.type, .getter = getter.function, .setter = setter};
}

struct ClassDefinition {
    const char* name;
    const char* superclass = nullptr;
    size_t dataWords = 1;
    void (*constructor)(HostObject*) = nullptr;
    void (*destructor)(HostObject*) = nullptr;
    std::span<HostPropertyRecord> properties = {};
    std::span<HostMethodRecord> methods;
};

inline HostClassRecord Class(const ClassDefinition& definition) {
    return {.name = definition.name,
            .superclass = definition.superclass,
            .dataSize = definition.dataWords * sizeof(void*),
            .constructor = definition.constructor,
            .destructor = definition.destructor,
            .properties = definition.properties.data(),
            .propertyCount = definition.properties.size(),
            .methods = definition.methods.data(),
            .methodCount = definition.methods.size()};
}

}  // namespace quenlo
