#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quenlo {

/// What a volume is used for.
enum class VolumeRole : uint8_t { kDescription, kData, kBlob, kIndex };

/// The `Mode` of a database, 1 to 8, says which roles have a volume file of their own.
inline constexpr uint32_t kDefaultMode = 4;

constexpr bool IsValidMode(uint32_t mode) {
    return mode >= 1 && mode <= 8;
}

/// The role whose file serves `role` in a valid `mode`: `role` itself when it has its own.
VolumeRole FileOfRole(uint32_t mode, VolumeRole role);

/// The extension of a role's file, with its dot. It is a setting of the whole process.
const std::string& GetVolumeExtension(VolumeRole role);
void SetVolumeExtension(VolumeRole role, std::string_view extension);

/// The path of a role's file: `location`, less the description extension if it ends in that, and the role's.
std::string VolumePath(std::string_view location, VolumeRole role);

}  // namespace quenlo
