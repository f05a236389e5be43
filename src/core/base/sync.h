#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "platform/mutex.h"

namespace quenlo {

using platform::kWaitForever;

/// A recursive lock that can be waited for with a time-out. Taking a free one costs no system call.
class KRT_Mutex {
public:
    /// Whether the mutex was taken within `timeout` milliseconds. Throws `kAssertionFail` when its owner
    /// ended without releasing it.
    bool Lock(int32_t timeout = kWaitForever) {
        const platform::WaitResult result = mNative.Lock(timeout);
        Require(result != platform::WaitResult::kFailed);
        return result == platform::WaitResult::kAcquired;
    }

    /// Throws `kAssertionFail` when the calling thread does not hold the mutex.
    void Unlock() { Require(mNative.Unlock()); }

private:
    friend class MutexLock;

    platform::Mutex mNative;
};

/// Holds a mutex until the scope ends.
class [[nodiscard]] MutexLock {
public:
    explicit MutexLock(KRT_Mutex& mutex) : mMutex(mutex) { mMutex.Lock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    ~MutexLock() { mMutex.mNative.Unlock(); }

private:
    KRT_Mutex& mMutex;
};

/// A recursive lock that neither fails nor times out.
class KRT_Critical {
public:
    void Lock() { mNative.Lock(kWaitForever); }
    void Unlock() { mNative.Unlock(); }

private:
    platform::Mutex mNative;
};

/// Holds a critical section until the scope ends.
class [[nodiscard]] KRT_StCritical {
public:
    explicit KRT_StCritical(KRT_Critical& critical) : mCritical(critical) { mCritical.Lock(); }
    KRT_StCritical(const KRT_StCritical&) = delete;
    KRT_StCritical& operator=(const KRT_StCritical&) = delete;
    ~KRT_StCritical() { mCritical.Unlock(); }

private:
    KRT_Critical& mCritical;
};

}  // namespace quenlo
