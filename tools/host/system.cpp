#include "tools/host/system.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "tools/host/declaration.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quenlo::standin {

#ifdef _WIN32

namespace {

void* Load(const std::string& path) {
    void* handle = LoadLibraryA(path.c_str());
    if (!handle)
        throw Error("cannot load " + path + ": error " + std::to_string(GetLastError()));
    return handle;
}

void Unload(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace

void* Library::Find(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(mHandle), name));
}

void* NewBitmapBlock(std::string_view bitmap) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bitmap.size());
    if (!block)
        throw std::bad_alloc();
    bitmap.copy(static_cast<char*>(GlobalLock(block)), bitmap.size());
    GlobalUnlock(block);
    return block;
}

std::string ReadBitmapBlock(void* block) {
    std::string bitmap(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
    GlobalUnlock(block);
    return bitmap;
}

void FreeBitmapBlock(void* block) {
    GlobalFree(block);
}

#else

namespace {

void* Load(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw Error(dlerror());
    return handle;
}

void Unload(void* handle) {
    dlclose(handle);
}

}  // namespace

void* Library::Find(const char* name) const {
    return dlsym(mHandle, name);
}

// A block is a 64-bit byte count followed by the bitmap.
void* NewBitmapBlock(std::string_view bitmap) {
    const uint64_t size = bitmap.size();
    auto* block = static_cast<char*>(std::malloc(sizeof size + bitmap.size()));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    bitmap.copy(block + sizeof size, bitmap.size());
    return block;
}

std::string ReadBitmapBlock(void* block) {
    uint64_t size = 0;
    std::memcpy(&size, block, sizeof size);
    return {static_cast<const char*>(block) + sizeof size, static_cast<size_t>(size)};
}

void FreeBitmapBlock(void* block) {
    std::free(block);
}

#endif

namespace {

// The leak check at exit must still see what the library and its dependencies keep for the whole process, and
// find the names of their frames. So the library of the last host stays loaded until the process ends; the
// next host unloads it first and gets a fresh copy.
void* gLoadedLast = nullptr;

void* LoadAfterTheLast(const std::string& path) {
    if (void* last = std::exchange(gLoadedLast, nullptr))
        Unload(last);
    return Load(path);
}

}  // namespace

Library::Library(const std::string& path) : mHandle(LoadAfterTheLast(path)) {}

Library::~Library() {
    gLoadedLast = mHandle;
}

}  // namespace quenlo::standin
