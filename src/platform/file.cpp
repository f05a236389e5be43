#include "platform/file.h"

namespace quenlo::platform {
namespace {

FileCounts counts;
uint64_t writesUntilFailure = 0;
uint64_t failuresLeft = 0;
bool failurePersists = false;
bool syncsReachTheDisk = true;
/// Writes until the one from which every write fails, 0 for none: a kill that follows another failure.
uint64_t writesUntilKill = 0;

bool MustFail() {
    if (writesUntilKill != 0 && --writesUntilKill == 0) {
        writesUntilFailure = 1;
        failuresLeft = 1;
        failurePersists = true;
    }
    if (writesUntilFailure == 0)
        return false;
    if (writesUntilFailure > 1) {
        --writesUntilFailure;
        return false;
    }
    if (!failurePersists && --failuresLeft == 0)
        writesUntilFailure = 0;
    return true;
}

}  // namespace

Status File::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    ++counts.writes;
    return MustFail() ? kDiskFull : NativeWriteAt(offset, bytes);
}

Status File::SetLength(uint64_t length) {
    ++counts.writes;
    return MustFail() ? kDiskFull : NativeSetLength(length);
}

Status File::Sync() {
    ++counts.syncs;
    if (MustFail())
        return kDiskFull;
    return syncsReachTheDisk ? NativeSync() : kOk;
}

void FailNthWrite(uint64_t n, bool persistent) {
    writesUntilKill = 0;
    writesUntilFailure = n;
    failuresLeft = 1;
    failurePersists = persistent;
}

void FailWritesInARow(uint64_t n, uint64_t count) {
    writesUntilKill = 0;
    writesUntilFailure = count == 0 ? 0 : n;
    failuresLeft = count;
    failurePersists = false;
}

void FailNthWriteThenFrom(uint64_t n, uint64_t m) {
    FailNthWrite(n);
    writesUntilKill = m > n ? m : 0;
}

void LetSyncsReachTheDisk(bool reach) {
    syncsReachTheDisk = reach;
}

FileCounts GetFileCounts() {
    return counts;
}

}  // namespace quenlo::platform
