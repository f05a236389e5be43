#include "platform/file.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system.h"

namespace quenlo::platform {
namespace {

// Sets `errno`, so that `LastSystemError` agrees with the result.
Status Fail(int error) {
    errno = error;
    return LastSystemError();
}

// The system has one number for a missing file and a missing folder.
Status PathFailure(const std::string& path) {
    const int error = errno;
    const size_t slash = path.rfind('/');
    if (error == ENOENT && slash != std::string::npos && access(path.substr(0, slash + 1).c_str(), F_OK) != 0)
        return Fail(ENOTDIR);
    return Fail(error == EISDIR ? EACCES : error);
}

Status WriteFailure(int descriptor) {
    if (errno == EDQUOT || errno == EFBIG)
        return Fail(ENOSPC);
    const int error = errno;
    return Fail((fcntl(descriptor, F_GETFL) & O_ACCMODE) == O_RDONLY ? EACCES : error);
}

// The lock belongs to the handle, not to the process, so it also keeps out a second handle of our own.
Status OpenExclusively(const std::string& path, int flags, intptr_t& handle) {
    const int descriptor = open(path.c_str(), flags, 0666);
    if (descriptor < 0)
        return PathFailure(path);
    struct stat info {};
    const bool isFolder = fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode);
    if (isFolder || flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = isFolder ? EACCES : errno;
        close(descriptor);
        return Fail(error);
    }
    handle = descriptor;
    return kOk;
}

// The system would keep a stream of long writes in memory until the sync, which then waits for all of it.
// This sets the disk to work on each stretch that the stream has left. A failure shows at the sync.
void StartWriteBehind(int descriptor, uint64_t offset, size_t length) {
    constexpr size_t kLongWrite = 32 * 1024;
    constexpr uint64_t kStretch = 2 * 1024 * 1024;
    const uint64_t begin = offset / kStretch * kStretch;
    const uint64_t end = (offset + length) / kStretch * kStretch;
    if (length >= kLongWrite && begin != end)
        sync_file_range(descriptor, static_cast<off_t>(begin), static_cast<off_t>(end - begin),
                        SYNC_FILE_RANGE_WRITE);
}

}  // namespace

Status File::Create(const std::string& path) {
    mIsStruck = IsStruck(path);
    if (IsFileReadOnly(path))
        return Fail(EACCES);
    // Emptied only once the lock shows that nobody is using it.
    if (const Status status = OpenExclusively(path, O_RDWR | O_CREAT, mHandle))
        return status;
    return NativeSetLength(0);
}

Status File::Open(const std::string& path, bool readOnly) {
    mIsStruck = IsStruck(path);
    return OpenExclusively(path, readOnly ? O_RDONLY : O_RDWR, mHandle);
}

Status File::Close() {
    if (!IsOpen())
        return kOk;
    return close(static_cast<int>(std::exchange(mHandle, kClosed))) == 0 ? kOk : LastSystemError();
}

Status File::NativeReadAt(uint64_t offset, std::span<uint8_t> buffer, size_t& count) const {
    for (count = 0; count < buffer.size();) {
        const ssize_t done = pread(static_cast<int>(mHandle), buffer.data() + count, buffer.size() - count,
                                   static_cast<off_t>(offset + count));
        if (done == 0)
            break;
        if (done > 0)
            count += static_cast<size_t>(done);
        else if (errno != EINTR)
            return LastSystemError();
    }
    return kOk;
}

Status File::GetSize(uint64_t& size) const {
    struct stat info {};
    if (fstat(static_cast<int>(mHandle), &info) != 0)
        return LastSystemError();
    size = static_cast<uint64_t>(info.st_size);
    return kOk;
}

Status File::NativeWriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    const auto descriptor = static_cast<int>(mHandle);
    for (size_t count = 0; count < bytes.size();) {
        const ssize_t done = pwrite(descriptor, bytes.data() + count, bytes.size() - count,
                                    static_cast<off_t>(offset + count));
        if (done >= 0)
            count += static_cast<size_t>(done);
        else if (errno != EINTR)
            return WriteFailure(descriptor);
    }
    StartWriteBehind(descriptor, offset, bytes.size());
    return kOk;
}

Status File::NativeSetLength(uint64_t length) {
    const auto descriptor = static_cast<int>(mHandle);
    while (ftruncate(descriptor, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR)
            return WriteFailure(descriptor);
    }
    return kOk;
}

Status File::NativeSync() {
    const auto descriptor = static_cast<int>(mHandle);
    // A device that keeps nothing has nothing to sync, and says so with EINVAL.
    return fdatasync(descriptor) == 0 || errno == EINVAL ? kOk : WriteFailure(descriptor);
}

std::optional<uint64_t> FileSize(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

// Asks the mode bits rather than `access`, which lets the superuser write anything.
bool IsFileReadOnly(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

Status RemoveFile(const std::string& path) {
    if (IsFileReadOnly(path))
        return Fail(EACCES);
    File lock;
    if (const Status status = lock.Open(path, true))
        return status;
    return unlink(path.c_str()) == 0 ? kOk : PathFailure(path);
}

// Follows "." and "..", repeated slashes and links, so that every way of naming a file gives one path.
std::string FullPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

bool IsSamePath(const std::string& a, const std::string& b) {
    return FullPath(a) == FullPath(b);
}

Status MakeTemporaryFile(const std::string& prefix, std::string& path) {
    const char* folder = std::getenv("TMPDIR");
    path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + '/' + prefix + "XXXXXX";
    const int descriptor = mkstemp(path.data());
    if (descriptor < 0)
        return PathFailure(path);
    close(descriptor);
    return kOk;
}

}  // namespace quenlo::platform
