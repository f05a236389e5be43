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

std::atomic<bool> gFailThreadHandles = false;

/// The calling thread, as owners see it. It is plain data: a destructor queued for a thread's end would keep
/// the DLL loaded while the thread lives, and then unload it from its own code when the thread ends, if the
/// host had let go of it. The system's thread-end callback below lets the handle go instead, and is called
/// only while the DLL is loaded.
struct ThisThread {
    DWORD id = kNobody;
    HANDLE handle = nullptr;
    uint32_t held = 0;  // Mutexes that this thread owns.
};

thread_local ThisThread tThisThread;

/// The calling thread with a handle to itself, or nullptr when the system gives it none: then the end of this
/// thread could not be told from a later thread of its id, and it may own no mutex. A later call asks again.
ThisThread* KnownThisThread() {
    ThisThread& self = tThisThread;
    if (self.handle == nullptr) {
        if (gFailThreadHandles ||
            !DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self.handle,
                             SYNCHRONIZE, FALSE, 0)) {
            self.handle = nullptr;
            return nullptr;
        }
        self.id = GetCurrentThreadId();
    }
    return &self;
}

/// A thread that ends holding a mutex keeps its handle, so that its id stays its own.
void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_DETACH && reason != DLL_PROCESS_DETACH)
        return;
    ThisThread& self = tThisThread;
    if (self.handle != nullptr && self.held == 0) {
        CloseHandle(self.handle);
        self.handle = nullptr;
    }
}

// Runs before the runtime's own callback, which frees the thread's storage.
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK quenloThreadEvent =
    OnThreadEvent;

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

void FailThreadHandles(bool fail) {
    gFailThreadHandles = fail;
}

struct Mutex::Native {
    std::atomic<DWORD> owner = kNobody;
    uint32_t depth = 0;
};

Mutex::Mutex() : mNative(std::make_unique<Native>()) {}

Mutex::~Mutex() = default;

WaitResult Mutex::Lock(int32_t timeout) {
    ThisThread* const self = KnownThisThread();
    if (self == nullptr)
        return WaitResult::kFailed;
    const DWORD start = GetTickCount();
    for (;; Sleep(1)) {
        DWORD owner = kNobody;
        if (mNative->owner.compare_exchange_strong(owner, self->id)) {
            mNative->depth = 1;
            ++self->held;
            return WaitResult::kAcquired;
        }
        if (owner == self->id) {
            ++mNative->depth;
            return WaitResult::kAcquired;
        }
        // The ended owner's handle to itself stays open, so its id cannot come back before this exchange.
        if (OwnerHasEnded(mNative->owner, owner) && mNative->owner.compare_exchange_strong(owner, kNobody))
            return WaitResult::kFailed;
        if (timeout >= 0 && timeout != kWaitForever && GetTickCount() - start >= static_cast<DWORD>(timeout))
            return WaitResult::kTimedOut;
    }
}

bool Mutex::Unlock() {
    // Only a thread with a handle to itself can be an owner.
    ThisThread& self = tThisThread;
    if (self.handle == nullptr || mNative->owner != self.id)
        return false;
    if (--mNative->depth == 0) {
        mNative->owner = kNobody;
        --self.held;
    }
    return true;
}

}  // namespace quenlo::platform
