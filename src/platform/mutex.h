#pragma once

#include <cstdint>
#include <memory>

namespace quenlo::platform {

/// The time-out that means no limit; a negative one means none too.
inline constexpr int32_t kWaitForever = INT32_MAX;

enum class WaitResult {
    kAcquired,
    kTimedOut,
    kFailed,  ///< Also when the owner ended without unlocking; the mutex is then free again.
};

/// For tests: while set, a Windows thread that does not yet know itself gets no handle to itself from the
/// system, and can take no mutex. Elsewhere it changes nothing.
void FailThreadHandles(bool fail);

/// A recursive mutex that costs no system call while it is free.
class Mutex {
public:
    Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex();

    /// Waits for at most `timeout` milliseconds.
    WaitResult Lock(int32_t timeout);

    /// False when the calling thread does not hold the mutex.
    bool Unlock();

private:
    struct Native;
    std::unique_ptr<Native> mNative;
};

}  // namespace quenlo::platform
