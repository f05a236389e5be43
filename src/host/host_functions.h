// The functions of the host, under the host's own names. Each is looked up when it is first called. One that
// the host lacks does nothing and answers null, 0 or false, and is asked for again at the next call.

#pragma once

#include <cstdint>

#include "host/abi.h"

namespace quenlo {

/// Called once, before any of the others.
void SetHostResolver(HostResolver resolver);

void RegisterPluginVersion(int32_t version);
void PluginRegisterClass(HostClassRecord* record);
void PluginRegisterMethod(HostMethodRecord* record);
double REALGetRBVersion();
/// False in the development environment.
bool REALinRuntime();

/// The new instance's one reference is the caller's.
HostObject* PluginNewInstance(const char* className);
void REALLockObject(HostObject* object);
void REALUnlockObject(HostObject* object);

/// Without `bytes` the text of the new string is left for the caller to fill.
HostString* REALBuildString(const char* bytes, int32_t length);
void REALUnlockString(HostString* string);
const char* StringGetCString(HostString* string);

/// The caller unlocks the strings that these two return.
HostString* REALpathFromFolderItem(HostObject* folderItem);
HostString* RuntimeDirectReadStringArray(HostObject* array, int32_t index);
int32_t RuntimeUBound(HostObject* array);

void lockPictureDescription(HostObject* picture, HostPictureDescription* description);
void unlockPictureDescription(HostObject* picture);
/// With `handOver` 1 the new picture owns the bitmap block.
HostObject* REALBuildPictureFromDIB(void* bitmap, int32_t handOver);

HostObject* newMemoryBlock(int32_t size);
void* memoryBlockGetPtr(HostObject* block);
int32_t memoryBlockGetSize(HostObject* block);

}  // namespace quenlo
