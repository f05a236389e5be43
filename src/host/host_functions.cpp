/*
 * Forwards calls to functions that the host supplies by name. Each wrapper hands `CallHost` the
 * name and the result type, and `CallHost` gets the address from the resolver and keeps it for
 * later calls. `SetHostResolver` must therefore run first, as a call before it would go through a
 * null pointer.
 */
#include "host/host_functions.h"

#include "host/fixed_text.h"

namespace quenlo {
namespace {

HostResolver gResolver = nullptr;

template <FixedText kName, class Result = void, class... Arguments>
Result CallHost(Arguments... arguments) {
    // Every combination of name, result and argument types has its own pointer. The argument types
    // are deduced from what the wrapper passes, and the cast below cannot check them, so a
    // wrapper's parameters must match the host's function exactly.
    static Result (*function)(Arguments...) = nullptr;
    if (!function) [[unlikely]] {
        function = reinterpret_cast<Result (*)(Arguments...)>(gResolver(kName.chars));
        // `Result()` is valid for `void` too, which lets one template serve all the wrappers.
        if (!function)
            return Result();
    }
    return function(arguments...);
}

}  // namespace

// Addresses that were already found are kept, so a later resolver affects only functions still to
// be looked up.
void SetHostResolver(HostResolver resolver) {
    gResolver = resolver;
}

void RegisterPluginVersion(int32_t version) {
    CallHost<"RegisterPluginVersion">(version);
}

void PluginRegisterClass(HostClassRecord* record) {
    CallHost<"PluginRegisterClass">(record);
}

void PluginRegisterMethod(HostMethodRecord* record) {
    CallHost<"PluginRegisterMethod">(record);
}

double REALGetRBVersion() {
    return CallHost<"REALGetRBVersion", double>();
}

bool REALinRuntime() {
    // A host without this function counts as the development environment, and code that asks here
    // before changing data then leaves it alone.
    return IsTrue(CallHost<"REALinRuntime", HostBoolean>());
}

HostObject* PluginNewInstance(const char* className) {
    return CallHost<"PluginNewInstance", HostObject*>(className);
}

void REALLockObject(HostObject* object) {
    CallHost<"REALLockObject">(object);
}

void REALUnlockObject(HostObject* object) {
    CallHost<"REALUnlockObject">(object);
}

HostString* REALBuildString(const char* bytes, int32_t length) {
    return CallHost<"REALBuildString", HostString*>(bytes, length);
}

void REALUnlockString(HostString* string) {
    CallHost<"REALUnlockString">(string);
}

const char* StringGetCString(HostString* string) {
    return CallHost<"StringGetCString", const char*>(string);
}

HostString* REALpathFromFolderItem(HostObject* folderItem) {
    return CallHost<"REALpathFromFolderItem", HostString*>(folderItem);
}

HostString* RuntimeDirectReadStringArray(HostObject* array, int32_t index) {
    return CallHost<"RuntimeDirectReadStringArray", HostString*>(array, index);
}

int32_t RuntimeUBound(HostObject* array) {
    return CallHost<"RuntimeUBound", int32_t>(array);
}

void lockPictureDescription(HostObject* picture, HostPictureDescription* description) {
    CallHost<"lockPictureDescription">(picture, description);
}

void unlockPictureDescription(HostObject* picture) {
    CallHost<"unlockPictureDescription">(picture);
}

HostObject* REALBuildPictureFromDIB(void* bitmap, int32_t handOver) {
    return CallHost<"REALBuildPictureFromDIB", HostObject*>(bitmap, handOver);
}

HostObject* newMemoryBlock(int32_t size) {
    return CallHost<"newMemoryBlock", HostObject*>(size);
}

void* memoryBlockGetPtr(HostObject* block) {
    return CallHost<"memoryBlockGetPtr", void*>(block);
}

int32_t memoryBlockGetSize(HostObject* block) {
    return CallHost<"memoryBlockGetSize", int32_t>(block);
}

}  // namespace quenlo
