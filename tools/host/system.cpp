#include "tools/host/system.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tools/host/declaration.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quenlo::standin {

#ifdef _WIN32

Library::Library(const std::string& path) : mHandle(LoadLibraryA(path.c_str())) {
    if (!mHandle)
        throw Error("cannot load " + path + ": error " + std::to_string(GetLastError()));
}

Library::~Library() {
    FreeLibrary(static_cast<HMODULE>(mHandle));
}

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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENLO_CHECKS_LEAKS
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QUENLO_CHECKS_LEAKS)
constexpr bool kLeaksAreChecked = true;
#else
constexpr bool kLeaksAreChecked = false;
#endif

// The leak check runs at exit, after the host has gone. It must still see what the library and its
// dependencies keep for the whole process, and find the names of their frames, so under it the library stays
// loaded.
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL | (kLeaksAreChecked ? RTLD_NODELETE : 0);

}  // namespace

Library::Library(const std::string& path) : mHandle(dlopen(path.c_str(), kLoadFlags)) {
    if (!mHandle)
        throw Error(dlerror());
}

Library::~Library() {
    dlclose(mHandle);
}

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

}  // namespace quenlo::standin
