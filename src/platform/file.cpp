/*
 * Puts counters and failures ordered by tests in front of the native file operations. The
 * countdowns are shared by all files, so a write to one struck file brings the failure nearer for
 * another. A writing operation first counts itself, then asks MustFail if its file is struck, and
 * goes to the native call only when no failure is due.
 */
#include "platform/file.h"

#include <utility>

namespace quenlo::platform {
namespace {

FileCounts counts;
uint64_t writesUntilFailure = 0;
uint64_t failuresLeft = 0;
bool failurePersists = false;
uint64_t readsUntilFailure = 0;
std::string struckFolder;
bool syncsReachTheDisk = true;
/// Writes until the one from which every write fails, 0 for none: a kill that follows another failure.
uint64_t writesUntilKill = 0;

// Each call takes one step. After FailWritesInARow(3, 2) two calls pass, the third and fourth
// fail, and the fourth sets writesUntilFailure to 0, so the fifth passes.
bool MustFail() {
    // Goes first, so that the call that ends this countdown fails too.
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

Status File::ReadAt(uint64_t offset, std::span<uint8_t> buffer, size_t& count) const {
    if (readsUntilFailure != 0 && --readsUntilFailure == 0) {
        count = 0;
        return kDeviceError;
    }
    return NativeReadAt(offset, buffer, count);
}

Status File::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    ++counts.writes;
    return mIsStruck && MustFail() ? kDiskFull : NativeWriteAt(offset, bytes);
}

Status File::SetLength(uint64_t length) {
    ++counts.writes;
    return mIsStruck && MustFail() ? kDiskFull : NativeSetLength(length);
}

Status File::Sync() {
    ++counts.syncs;
    if (mIsStruck && MustFail())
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
    // With failuresLeft at 0 the decrement in MustFail would wrap round, so a count of 0 orders no
    // failure.
    writesUntilFailure = count == 0 ? 0 : n;
    failuresLeft = count;
    failurePersists = false;
}

void FailNthRead(uint64_t n) {
    readsUntilFailure = n;
}

void FailNthWriteThenFrom(uint64_t n, uint64_t m) {
    FailNthWrite(n);
    // Comes after FailNthWrite, which clears it.
    writesUntilKill = m > n ? m : 0;
}

void LetSyncsReachTheDisk(bool reach) {
    syncsReachTheDisk = reach;
}

FileCounts GetFileCounts() {
    return counts;
}

bool File::IsStruck(const std::string& path) {
    return path.starts_with(struckFolder);
}

void StrikeOnlyUnder(std::string folder) {
    struckFolder = std::move(folder);
}

}  // namespace quenlo::platform
