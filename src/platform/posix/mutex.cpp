/*
 * Builds the recursive mutex on a robust pthread mutex, so that waiting for a thread that has
 * ended returns an error instead of blocking for ever. Lock turns the pthread results into a
 * WaitResult.
 */
#include "platform/mutex.h"

#include <cerrno>
#include <ctime>

#include <pthread.h>

namespace quenlo::platform {
namespace {

// The timed lock wants a point in time, not a duration. Whole seconds are carried over: 1500 ms
// from 0.7 s past a second make 2,200,000,000 ns, which adds 2 s and leaves 200,000,000 ns.
timespec DeadlineAfter(int32_t milliseconds) {
    constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const int64_t nanoseconds = deadline.tv_nsec + int64_t{milliseconds} * 1'000'000;
    deadline.tv_sec += static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    deadline.tv_nsec = static_cast<int32_t>(nanoseconds % kNanosecondsPerSecond);
    return deadline;
}

}  // namespace

void FailThreadHandles(bool) {}

struct Mutex::Native {
    pthread_mutex_t handle;
};

Mutex::Mutex() : mNative(std::make_unique<Native>()) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&mNative->handle, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

Mutex::~Mutex() {
    // The thread's list of held mutexes must not keep pointing at this one.
    while (Unlock()) {
    }
    pthread_mutex_destroy(&mNative->handle);
}

WaitResult Mutex::Lock(int32_t timeout) {
    int result = 0;
    if (timeout == kWaitForever || timeout < 0) {
        result = pthread_mutex_lock(&mNative->handle);
    } else {
        const timespec deadline = DeadlineAfter(timeout);
        result = pthread_mutex_timedlock(&mNative->handle, &deadline);
    }
    if (result == 0)
        return WaitResult::kAcquired;
    // Here the calling thread does hold the mutex. It must be marked consistent before the unlock,
    // or nobody could ever lock it again.
    if (result == EOWNERDEAD) {
        pthread_mutex_consistent(&mNative->handle);
        Unlock();
    }
    return result == ETIMEDOUT ? WaitResult::kTimedOut : WaitResult::kFailed;
}

bool Mutex::Unlock() {
    return pthread_mutex_unlock(&mNative->handle) == 0;
}

}  // namespace quenlo::platform
