// A mutex of the system costs a call even when it is free, and a critical section has no time-out. The engine
// serves one thread at a time, so the rare waiter can afford to poll.

#include "platform/mutex.h"

#include <atomic>

#include "platform/win32/windows_api.h"

namespace quenlo::platform {
namespace {

constexpr DWORD kNobody = 0;

bool HasEnded(DWORD threadId) {
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, threadId);
    if (thread == nullptr)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

}  // namespace

struct Mutex::Native {
    std::atomic<DWORD> owner = kNobody;
    uint32_t depth = 0;
};

Mutex::Mutex() : mNative(std::make_unique<Native>()) {}

Mutex::~Mutex() = default;

WaitResult Mutex::Lock(int32_t timeout) {
    const DWORD self = GetCurrentThreadId();
    const DWORD start = GetTickCount();
    for (;; Sleep(1)) {
        DWORD owner = kNobody;
        if (mNative->owner.compare_exchange_strong(owner, self) || owner == self) {
            mNative->depth = owner == self ? mNative->depth + 1 : 1;
            return WaitResult::kAcquired;
        }
        if (HasEnded(owner) && mNative->owner.compare_exchange_strong(owner, kNobody))
            return WaitResult::kFailed;
        if (timeout != kWaitForever && GetTickCount() - start >= static_cast<DWORD>(timeout))
            return WaitResult::kTimedOut;
    }
}

bool Mutex::Unlock() {
    if (mNative->owner != GetCurrentThreadId())
        return false;
    if (--mNative->depth == 0)
        mNative->owner = kNobody;
    return true;
}

}  // namespace quenlo::platform
