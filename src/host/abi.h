// The binary interface between the library and its host: the records that declare classes and the few
// host values whose layout the library relies on. Every "word" is as wide as a pointer.

#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlo {

/// An object, folder item, picture, memory block or array of the host. Null is the host's nil.
struct HostObject;

/// A truth value. The host defines only the low byte of one it passes; one it receives is 0 or 1.
enum class HostBoolean : uint32_t { kFalse = 0, kTrue = 1 };

constexpr bool IsTrue(HostBoolean value) {
    return (static_cast<uint32_t>(value) & 0xFF) != 0;
}

/// A counted string of the host. A null pointer is the nil string, which reads as the empty text.
struct HostString {
    uintptr_t reserved1;
    /// One byte that belongs to the host, then the text, then a zero byte.
    char* buffer;
    uintptr_t reserved3;
    uintptr_t length;
};

/// What `lockPictureDescription` reports about a picture.
struct HostPictureDescription {
    uintptr_t reserved1;
    /// The bitmap block that holds the pixels; the host keeps it.
    void* bitmap;
    uintptr_t reserved3[12];
};

/// The address of a function whose real signature follows from its declaration in the host's language.
using HostProcedure = void (*)();

/// Gives the address of the host function of that name, or null.
using HostResolver = void* (*)(const char* name);

/// The getter takes the instance; the setter takes the instance, a word to be ignored and the value.
struct HostPropertyRecord {
    uintptr_t reserved1 = 0;
    const char* name = nullptr;
    const char* type = nullptr;
    uintptr_t reserved4 = 0;
    HostProcedure getter = nullptr;
    /// Null for a read-only property.
    HostProcedure setter = nullptr;
    uintptr_t reserved7[4] = {};
};

/// The function takes the instance (unless the method is global), then the declared parameters.
/// A method named like its class is a constructor.
struct HostMethodRecord {
    HostProcedure function = nullptr;
    uintptr_t reserved2 = 0;
    const char* declaration = nullptr;
};

inline constexpr int32_t kHostInterfaceVersion = 5;

struct HostClassRecord {
    uintptr_t version = kHostInterfaceVersion;
    const char* name = nullptr;
    const char* superclass = nullptr;
    uintptr_t dataSize = 0;
    /// Where the class's data lies in each instance, in bytes. The host fills it in at registration.
    uintptr_t dataOffset = 0;
    /// Runs on the zeroed instance, before any constructor method.
    void (*constructor)(HostObject*) = nullptr;
    void (*destructor)(HostObject*) = nullptr;
    HostPropertyRecord* properties = nullptr;
    uintptr_t propertyCount = 0;
    HostMethodRecord* methods = nullptr;
    uintptr_t methodCount = 0;
    uintptr_t reserved12[7] = {};
};

// 72, 40, 12 and 56 bytes in a 32-bit host.
static_assert(sizeof(HostClassRecord) == 18 * sizeof(void*));
static_assert(sizeof(HostPropertyRecord) == 10 * sizeof(void*));
static_assert(sizeof(HostMethodRecord) == 3 * sizeof(void*));
static_assert(sizeof(HostPictureDescription) == 14 * sizeof(void*));
static_assert(offsetof(HostClassRecord, dataOffset) == 4 * sizeof(void*));
static_assert(offsetof(HostPropertyRecord, getter) == 4 * sizeof(void*));
static_assert(offsetof(HostString, length) == 3 * sizeof(void*));

}  // namespace quenlo
