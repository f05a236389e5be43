#include "platform/file.h"

namespace quenlo::platform {
namespace {

FileCounts counts;
uint64_t writesUntilFailure = 0;
bool failurePersists = false;

bool MustFail() {
    if (writesUntilFailure == 1 && failurePersists)
        return true;
    return writesUntilFailure != 0 && --writesUntilFailure == 0;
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
    return MustFail() ? kDiskFull : NativeSync();
}

void FailNthWrite(uint64_t n, bool persistent) {
    writesUntilFailure = n;
    failurePersists = persistent;
}

FileCounts GetFileCounts() {
    return counts;
}

}  // namespace quenlo::platform
