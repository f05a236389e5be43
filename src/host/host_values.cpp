/*
 * Asks the host for a folder item's native path and copies it before the host string is unlocked.
 */
#include "host/host_values.h"

namespace quenlo {

std::optional<std::string> PathOf(HostObject* folderItem) {
    const OwnedString path(folderItem ? REALpathFromFolderItem(folderItem) : nullptr);
    const char* text = path ? StringGetCString(path.get()) : nullptr;
    if (!text)
        return std::nullopt;
    return text;
}

}  // namespace quenlo
