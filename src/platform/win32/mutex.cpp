// A mutex of the system costs a call even when it is free, and a critical section has no time-out. The engine
// serves one thread at a time, so the rare waiter can afford to poll.
//
// An owner is known by its thread id, and Windows gives an id to a new thread as soon as no handle keeps the
// old thread's object. So a thread keeps a handle to itself, and lets it go at its end only when it holds no
// mutex: the id of an owner, living or ended, is never another thread's.

#include "platform/mutex.h"

#include <atomic>

#include "platform/win32/windows_api.h"

namespace quenlo::platform {
namespace {

constexpr DWORD kNobody = 0;

/// The calling thread, as owners see it.
class ThisThread {
public:
    static ThisThread& Get() {
        thread_local ThisThread self;
        return self;
    }

    ThisThread(const ThisThread&) = delete;
    ThisThread& operator=(const ThisThread&) = delete;
    ~ThisThread() {
        if (mHeld == 0)
            CloseHandle(mHandle);
    }

    DWORD GetId() const { return mId; }
    void Took() { ++mHeld; }
    void Released() { --mHeld; }

private:
    ThisThread() : mId(GetCurrentThreadId()) {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mHandle, SYNCHRONIZE,
                        FALSE, 0);
    }

    DWORD mId;
    HANDLE mHandle = nullptr;
    uint32_t mHeld = 0;  // Mutexes that this thread owns.
};

/// Whether thread `id` still owns `owner` and has ended. While the handle below is open, `id` names no other
/// thread; a thread that can no longer be opened let go of its mutexes before it ended.
bool OwnerHasEnded(const std::atomic<DWORD>& owner, DWORD id) {
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (thread == nullptr)
        return false;
    const bool ended = owner == id && WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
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
    ThisThread& self = ThisThread::Get();
    const DWORD start = GetTickCount();
    for (;; Sleep(1)) {
        DWORD owner = kNobody;
        if (mNative->owner.compare_exchange_strong(owner, self.GetId())) {
            mNative->depth = 1;
            self.Took();
            return WaitResult::kAcquired;
        }
        if (owner == self.GetId()) {
            ++mNative->depth;
            return WaitResult::kAcquired;
        }
        // The ended owner's handle to itself stays open, so its id cannot come back before this exchange.
        if (OwnerHasEnded(mNative->owner, owner) && mNative->owner.compare_exchange_strong(owner, kNobody))
            return WaitResult::kFailed;
        if (timeout != kWaitForever && GetTickCount() - start >= static_cast<DWORD>(timeout))
            return WaitResult::kTimedOut;
    }
}

bool Mutex::Unlock() {
    ThisThread& self = ThisThread::Get();
    if (mNative->owner != self.GetId())
        return false;
    if (--mNative->depth == 0) {
        mNative->owner = kNobody;
        self.Released();
    }
    return true;
}

}  // namespace quenlo::platform
