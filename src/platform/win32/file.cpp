/*
 * Carries out the file operations with Windows calls, on handles that share access with nobody.
 * Create and Open both go through OpenExclusively, which leaves mHandle as it was on failure.
 * Reads and writes give their own position with each call and loop until the buffer is done,
 * because one transfer is limited in size. A failure becomes a Status through LastSystemError,
 * which has to run before another system call changes the thread's last error.
 */
#include "platform/file.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/system.h"
#include "platform/win32/windows_api.h"

namespace quenlo::platform {
namespace {

HANDLE AsHandle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// The call passed as the argument has already run, so the error read here is its own.
Status StatusOf(BOOL succeeded) {
    return succeeded ? kOk : LastSystemError();
}

Status OpenExclusively(const std::string& path, DWORD access, DWORD disposition, intptr_t& handle) {
    // TRUE lets a child process inherit the handle if it is started with inheritance on.
    SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE file =
        CreateFileA(path.c_str(), access, 0, &inheritable, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastSystemError();
    handle = reinterpret_cast<intptr_t>(file);
    return kOk;
}

// Splits the offset into two halves of 32 bits: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED PositionAt(uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

/// Network drives refuse very long transfers.
DWORD TransferSize(size_t remaining) {
    // At most 16 MiB: 40 MiB go in three transfers of 16, 16 and 8.
    return static_cast<DWORD>(std::min<size_t>(remaining, 16 << 20));
}

std::wstring Wide(const std::string& text) {
    const int size = static_cast<int>(text.size());
    // Without a buffer the call returns the length needed. No terminating null is counted, since
    // the size of the text is given.
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

}  // namespace

std::string FullPath(const std::string& path) {
    // This size includes the terminating null, but the length from the second call does not. A
    // length that reaches size therefore means that the buffer was too small after all.
    const DWORD size = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    std::string full(size, '\0');
    const DWORD length = size == 0 ? 0 : GetFullPathNameA(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return path;
    full.resize(length);
    return full;
}

Status File::Create(const std::string& path) {
    mIsStruck = IsStruck(path);
    return OpenExclusively(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, mHandle);
}

Status File::Open(const std::string& path, bool readOnly) {
    mIsStruck = IsStruck(path);
    return OpenExclusively(path, readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                           mHandle);
}

Status File::Close() {
    // The handle is marked closed before the system call, so the destructor does not close it
    // again after a failure.
    return IsOpen() ? StatusOf(CloseHandle(AsHandle(std::exchange(mHandle, kClosed)))) : kOk;
}

Status File::NativeReadAt(uint64_t offset, std::span<uint8_t> buffer, size_t& count) const {
    for (count = 0; count < buffer.size();) {
        OVERLAPPED position = PositionAt(offset + count);
        DWORD done = 0;
        // With a position given, a read that starts at the end of the file fails with
        // ERROR_HANDLE_EOF. That is no error here: done stays 0 and the loop ends with a short
        // count.
        if (!ReadFile(AsHandle(mHandle), &buffer[count], TransferSize(buffer.size() - count), &done,
                      &position) &&
            GetLastError() != ERROR_HANDLE_EOF)
            return LastSystemError();
        if (done == 0)
            break;
        count += done;
    }
    return kOk;
}

Status File::GetSize(uint64_t& size) const {
    LARGE_INTEGER length{};
    const Status status = StatusOf(GetFileSizeEx(AsHandle(mHandle), &length));
    size = static_cast<uint64_t>(length.QuadPart);
    return status;
}

Status File::NativeWriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    for (size_t count = 0; count < bytes.size();) {
        OVERLAPPED position = PositionAt(offset + count);
        DWORD done = 0;
        if (!WriteFile(AsHandle(mHandle), &bytes[count], TransferSize(bytes.size() - count), &done,
                       &position))
            return LastSystemError();
        // A write that makes no progress would repeat for ever.
        if (done == 0)
            return kDiskFull;
        count += done;
    }
    return kOk;
}

Status File::NativeSetLength(uint64_t length) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(length);
    // The end is set only if the pointer has moved, or the file would be cut at the wrong place.
    return StatusOf(SetFilePointerEx(AsHandle(mHandle), end, nullptr, FILE_BEGIN) &&
                    SetEndOfFile(AsHandle(mHandle)));
}

Status File::NativeSync() {
    return StatusOf(FlushFileBuffers(AsHandle(mHandle)));
}

std::optional<uint64_t> FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info))
        return std::nullopt;
    // Widened before the shift, which needs 64 bits: halves 1 and 5 give 4294967301.
    return uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
}

bool IsFileReadOnly(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // The value for a failed call has all bits set, so without the first test a missing file would
    // pass as read-only.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

Status RemoveFile(const std::string& path) {
    return StatusOf(DeleteFileA(path.c_str()));
}

// The file system's own folding of case, not that of a language.
bool IsSamePath(const std::string& a, const std::string& b) {
    const std::wstring fullA = Wide(FullPath(a));
    const std::wstring fullB = Wide(FullPath(b));
    return CompareStringOrdinal(fullA.c_str(), static_cast<int>(fullA.size()), fullB.c_str(),
                                static_cast<int>(fullB.size()), TRUE) == CSTR_EQUAL;
}

Status MakeTemporaryFile(const std::string& prefix, std::string& path) {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH];
    // With 0 as its number the system picks an unused name and creates the file itself.
    if (GetTempPathA(sizeof(folder), folder) == 0 || GetTempFileNameA(folder, prefix.c_str(), 0, name) == 0)
        return LastSystemError();
    path = name;
    return kOk;
}

}  // namespace quenlo::platform
