/*
 * Answers queries about the thread, the last error and memory, and passes debug text on, by direct
 * Windows calls that keep no state.
 */
#include "platform/system.h"

#include "platform/win32/windows_api.h"

namespace quenlo::platform {

uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

int32_t LastSystemError() {
    return static_cast<int32_t>(GetLastError());
}

uint64_t native::PhysicalMemory() {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the structure's size is set first.
    status.dwLength = sizeof(status);
    GlobalMemoryStatusEx(&status);
    return status.ullTotalPhys;
}

void native::DebugOutput(const std::string& text) {
    OutputDebugStringA(text.c_str());
}

}  // namespace quenlo::platform
