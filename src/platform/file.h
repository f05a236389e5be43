#pragma once

// Files by byte path. An operation that can fail returns 0 or the system's error number, as Windows counts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quenlo::platform {

using Status = int32_t;

inline constexpr Status kOk = 0;
inline constexpr Status kAccessDenied = 5;
inline constexpr Status kDiskFull = 112;
/// What the system reports for a device that does not answer.
inline constexpr Status kDeviceError = 31;

/// A handle of an open file. While it is open nobody else, in this process or another, can open, replace or
/// delete the file.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { static_cast<void>(Close()); }

    bool IsOpen() const { return mHandle != kClosed; }

    /// Makes an empty file, in place of any other at `path`, and opens it.
    [[nodiscard]] Status Create(const std::string& path);
    [[nodiscard]] Status Open(const std::string& path, bool readOnly);

    /// The handle is given up even when this fails. Closing a closed file does nothing.
    [[nodiscard]] Status Close();

    /// `count` falls short of the buffer's size only at the end of the file.
    [[nodiscard]] Status ReadAt(uint64_t offset, std::span<uint8_t> buffer, size_t& count) const;
    [[nodiscard]] Status GetSize(uint64_t& size) const;

    /// Writes all of `bytes`, or fails.
    [[nodiscard]] Status WriteAt(uint64_t offset, std::span<const uint8_t> bytes);

    /// Bytes gained are zeros.
    [[nodiscard]] Status SetLength(uint64_t length);

    /// Returns once everything written is on the disk. Not for a read-only handle.
    [[nodiscard]] Status Sync();

private:
    static constexpr intptr_t kClosed = -1;

    Status NativeReadAt(uint64_t offset, std::span<uint8_t> buffer, size_t& count) const;
    Status NativeWriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    Status NativeSetLength(uint64_t length);
    Status NativeSync();

    /// Whether the failures that a test asks for strike the file at `path`.
    static bool IsStruck(const std::string& path);

    intptr_t mHandle = kClosed;
    bool mIsStruck = true;
};

/// The size of the file at `path`; nothing when there is none.
std::optional<uint64_t> FileSize(const std::string& path);

inline bool FileExists(const std::string& path) {
    return FileSize(path).has_value();
}

/// Whether there is a file at `path` that carries the read-only attribute.
bool IsFileReadOnly(const std::string& path);

[[nodiscard]] Status RemoveFile(const std::string& path);

/// The full, normalised form of `path`, which names the same file after the process changes its folder. A
/// path that cannot be resolved (there is no such file) is given as it is written.
std::string FullPath(const std::string& path);

/// Whether two paths name the same file: their full forms are equal, without regard to case on Windows.
bool IsSamePath(const std::string& a, const std::string& b);

/// Makes an empty file with a new name that starts with `prefix` in the system's temporary folder.
[[nodiscard]] Status MakeTemporaryFile(const std::string& prefix, std::string& path);

/// For tests: the n-th write, change of length or sync from now on fails with `kDiskFull`, and with
/// `persistent` every later one too. 0 ends the failures.
void FailNthWrite(uint64_t n, bool persistent = false);

/// For tests: the n-th write, change of length or sync from now on and the `count` - 1 after it fail with
/// `kDiskFull`, and those after them succeed again: a failure that a retry meets too.
void FailWritesInARow(uint64_t n, uint64_t count);

/// For tests: the n-th read from now on fails with `kDeviceError`, once. 0 ends the failure.
void FailNthRead(uint64_t n);

/// For tests: the n-th write, change of length or sync from now on fails once, and the m-th (m > n) and
/// every one after it fail: a write that fails and then a crash later in the same session.
void FailNthWriteThenFrom(uint64_t n, uint64_t m);

/// For tests: whether a sync that does not fail reaches the disk (by default it does). A test that kills the
/// process, and never the machine, loses no write that the system took without it, and runs the faster.
void LetSyncsReachTheDisk(bool reach);

/// For tests: what all files have been asked to do so far.
struct FileCounts {
    uint64_t writes = 0;  ///< Changes of length included.
    uint64_t syncs = 0;
};

FileCounts GetFileCounts();

/// For tests: the failures above strike only the files opened or created from now on under `folder`, and
/// the writes to the others neither fail nor count toward them; an empty `folder` lifts the restriction. So
/// one disk fails while another works.
void StrikeOnlyUnder(std::string folder);

}  // namespace quenlo::platform
