#include "host/write_faults.h"

#include <cerrno>
#include <csignal>

#include <sys/syscall.h>
#include <unistd.h>

namespace quenlo::standin {
namespace {

WriteFault* gFault = nullptr;

bool Fails() {
    if (!gFault || !gFault->Strikes())
        return false;
    errno = ENOSPC;
    return true;
}

}  // namespace

WriteFault::WriteFault(uint64_t n, Fault fault) : mStrikesAt(n), mFault(fault) {
    gFault = this;
}

WriteFault::~WriteFault() {
    gFault = nullptr;
}

bool WriteFault::Strikes() {
    if (++mCalls == mStrikesAt && mFault == Fault::kKill)
        raise(SIGKILL);
    return mFault == Fault::kPersistent ? HasStruck() : mCalls == mStrikesAt;
}

extern "C" [[gnu::visibility("default")]] ssize_t pwrite64(int file, const void* bytes, size_t count,
                                                           off64_t offset) {
    return Fails() ? -1 : syscall(SYS_pwrite64, file, bytes, count, offset);
}

extern "C" [[gnu::visibility("default")]] int ftruncate64(int file, off64_t length) noexcept {
    return Fails() ? -1 : static_cast<int>(syscall(SYS_ftruncate, file, length));
}

extern "C" [[gnu::visibility("default")]] int fdatasync(int file) {
    if (gFault)
        return Fails() ? -1 : 0;
    return static_cast<int>(syscall(SYS_fdatasync, file));
}

}  // namespace quenlo::standin
