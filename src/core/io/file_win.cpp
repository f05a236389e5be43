#include "core/io/file_win.h"

#include "core/base/scope_guard.h"

namespace quenlo {
namespace {

void Check(platform::Status status) {
    if (status != platform::kOk)
        ThrowSystemError(status);
}

}  // namespace

KRT_FileWin::~KRT_FileWin() {
    IgnoreFailure([this] { KRT_FileWin::Flush(); });
}

void KRT_FileWin::Create() {
    platform::File created;
    Check(created.Create(mPath));
    Abandon();
    Check(created.Close());
}

void KRT_FileWin::Open() {
    if (!IsOpen()) {
        OpenHandle();
        if (!HasChanges()) {
            // Anyone may have changed the file while it was closed.
            DiscardBlocks();
            mLength = mStoredLength;
        }
        SetPosition(0);
    }
    ++mOpenCount;
}

void KRT_FileWin::OpenHandle() {
    mReadOnly = platform::IsFileReadOnly(mPath);
    Check(mHandle.Open(mPath, mReadOnly));
    if (const platform::Status status = mHandle.GetSize(mStoredLength)) {
        static_cast<void>(mHandle.Close());
        ThrowSystemError(status);
    }
}

void KRT_FileWin::Close() {
    if (!IsOpen())
        return;
    if (mOpenCount == 1) {
        if (IsWriteThrough())
            WriteBack();
        Check(mHandle.Close());
    }
    --mOpenCount;
}

void KRT_FileWin::Abandon() {
    static_cast<void>(mHandle.Close());
    mNeedsSync = false;
    Reset();
}

void KRT_FileWin::Delete() {
    Check(platform::RemoveFile(mPath));
    Abandon();
}

void KRT_FileWin::SetLength(uint64_t length) {
    Require(IsOpen());
    Check(mHandle.SetLength(length));
    mNeedsSync = true;
    mStoredLength = length;
    SetCachedLength(length);
}

uint32_t KRT_FileWin::ReadAt(void* destination, uint64_t offset, uint32_t length) {
    Require(IsOpen());
    size_t count = 0;
    Check(mHandle.ReadAt(offset, {static_cast<uint8_t*>(destination), length}, count));
    return static_cast<uint32_t>(count);
}

uint32_t KRT_FileWin::WriteAt(const void* source, uint64_t offset, uint32_t length) {
    Require(IsOpen());
    if (length != 0) {
        WriteStored(offset, {static_cast<const uint8_t*>(source), length});
        mLength = std::max(mLength, offset + length);
    }
    return length;
}

void KRT_FileWin::Flush() {
    WriteBack();
    if (mNeedsSync && mHandle.IsOpen() && !mReadOnly) {
        Check(mHandle.Sync());
        mNeedsSync = false;
    }
}

template <class Transfer>
void KRT_FileWin::WithHandle(Transfer&& transfer) {
    if (mHandle.IsOpen())
        return transfer();
    OpenHandle();
    const ScopeGuard close([this] { Check(mHandle.Close()); });
    transfer();
}

uint64_t KRT_FileWin::GetStoredLength() const {
    return mHandle.IsOpen() ? mStoredLength : platform::FileSize(mPath).value_or(0);
}

void KRT_FileWin::ReadStored(uint64_t offset, MutableBytes buffer) {
    size_t count = 0;
    WithHandle([&] { Check(mHandle.ReadAt(offset, buffer, count)); });
    if (count != buffer.size())
        throw xKRT_DataFileError();
}

void KRT_FileWin::WriteStored(uint64_t offset, Bytes bytes) {
    WithHandle([&] {
        mNeedsSync = true;
        Check(mHandle.WriteAt(offset, bytes));
        mStoredLength = std::max(mStoredLength, offset + bytes.size());
    });
}

}  // namespace quenlo
