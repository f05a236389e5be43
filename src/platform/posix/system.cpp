/*
 * Answers questions about the thread, the memory and the last error with Linux calls, and turns
 * errno into Windows error numbers.
 */
#include "platform/system.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace quenlo::platform {

uint32_t CurrentThreadId() {
    // Kept for each thread, so only its first call enters the system.
    thread_local const auto id = static_cast<uint32_t>(gettid());
    return id;
}

int32_t LastSystemError() {
    switch (errno) {
        case 0: return 0;
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EACCES:
        case EPERM:
        case EROFS: return 5;
        case ENOMEM: return 8;
        case EWOULDBLOCK: return 32;
        case ENOSPC: return 112;
        // Any other error counts as a device error.
        default: return 31;
    }
}

uint64_t native::PhysicalMemory() {
    return static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void native::DebugOutput(const std::string& text) {
    std::fputs(text.c_str(), stderr);
}

}  // namespace quenlo::platform
