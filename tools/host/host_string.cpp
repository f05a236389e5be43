// A string is one allocation: the handle, whose first word counts the references, then its buffer.

#include "tools/host/host_string.h"

#include <cstring>
#include <new>

namespace quenlo::standin {
namespace {

size_t gLiveCount = 0;

}  // namespace

HostString* String::Share() const {
    if (mHandle)
        ++mHandle->reserved1;
    return mHandle;
}

HostString* String::Build(const char* bytes, size_t length) {
    auto* memory = static_cast<char*>(::operator new(sizeof(HostString) + 1 + length + 1));
    char* buffer = memory + sizeof(HostString);
    buffer[0] = static_cast<char>(length);
    if (bytes)
        std::memcpy(buffer + 1, bytes, length);
    buffer[1 + length] = '\0';
    ++gLiveCount;
    return new (memory) HostString{.reserved1 = 1, .buffer = buffer, .reserved3 = 0, .length = length};
}

void String::Unlock(HostString* handle) {
    if (!handle || --handle->reserved1 != 0)
        return;
    --gLiveCount;
    ::operator delete(handle);
}

size_t String::LiveCount() {
    return gLiveCount;
}

}  // namespace quenlo::standin
