// Host strings and folder items.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/ascii.h"
#include "host/abi.h"
#include "host/host_functions.h"

namespace quenlo {

struct StringUnlocker {
    void operator()(HostString* string) const { REALUnlockString(string); }
};

/// A reference to a host string that the library holds.
using OwnedString = std::unique_ptr<HostString, StringUnlocker>;

/// All bytes of a string, zero bytes included; none for nil.
inline std::string_view BytesOf(const HostString* string) {
    return string ? std::string_view(string->buffer + 1, string->length) : "";
}

/// A string up to its first zero byte, as names, texts and statements are read.
inline std::string_view TextOf(const HostString* string) {
    return UpToNul(BytesOf(string));
}

/// A new string for the host.
inline HostString* NewString(std::string_view bytes) {
    return REALBuildString(bytes.empty() ? "" : bytes.data(), static_cast<int32_t>(bytes.size()));
}

/// The native path of a folder item; nothing for nil and for an item that has none.
std::optional<std::string> PathOf(HostObject* folderItem);

}  // namespace quenlo
