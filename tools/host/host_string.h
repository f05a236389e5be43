#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "host/abi.h"

namespace quenlo::standin {

/// A reference to a counted host string, or nil. Unlike the real host, the stand-in keeps the empty
/// string apart from nil, so that tests can pass and observe both.
class String {
public:
    String() = default;
    String(std::string_view text) : mHandle(Build(text.data(), text.size())) {}
    String(const std::string& text) : String(std::string_view(text)) {}
    String(const char* text) : String(std::string_view(text)) {}
    String(const String& other) : mHandle(other.Share()) {}
    String(String&& other) noexcept : mHandle(std::exchange(other.mHandle, nullptr)) {}
    ~String() { Unlock(mHandle); }

    String& operator=(String other) noexcept {
        std::swap(mHandle, other.mHandle);
        return *this;
    }

    /// Takes over a reference that the library returned.
    static String Adopt(HostString* handle) {
        String string;
        string.mHandle = handle;
        return string;
    }

    bool IsNil() const { return !mHandle; }
    std::string_view View() const {
        return mHandle ? std::string_view(mHandle->buffer + 1, mHandle->length) : std::string_view();
    }
    HostString* Handle() const { return mHandle; }

    /// The handle with one more reference, which the receiver must unlock.
    HostString* Share() const;

    /// A new string with one reference. Without `bytes` its text is left for the caller to fill.
    static HostString* Build(const char* bytes, size_t length);
    static void Unlock(HostString* handle);

    /// How many strings exist.
    static size_t LiveCount();

private:
    HostString* mHandle = nullptr;
};

}  // namespace quenlo::standin
