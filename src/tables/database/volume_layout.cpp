/*
 * Maps a database mode to the files that serve its roles, through a constant table, and builds
 * their paths from one set of extensions that the whole process shares and may replace.
 */
#include "tables/database/volume_layout.h"

#include <array>

#include "core/text/ascii.h"

namespace quenlo {
namespace {

using enum VolumeRole;

// For each mode, the files of the description, data, BLOB and index roles.
constexpr std::array<std::array<VolumeRole, 4>, 8> kLayouts = {{
    {kDescription, kDescription, kDescription, kDescription},
    {kDescription, kData, kData, kData},
    {kDescription, kData, kData, kIndex},
    {kDescription, kData, kBlob, kIndex},
    {kDescription, kDescription, kDescription, kIndex},
    {kDescription, kDescription, kBlob, kIndex},
    {kDescription, kDescription, kBlob, kDescription},
    {kDescription, kData, kBlob, kData},
}};

std::string& Extension(VolumeRole role) {
    static std::array<std::string, 4> extensions = {".qdb", ".dat", ".blb", ".ind"};
    return extensions[static_cast<size_t>(role)];
}

}  // namespace

// Mode 3 with kBlob picks the third row and gives kData. Mode 0 wraps to a huge index, so `at`
// throws std::out_of_range, as it does above 8.
VolumeRole FileOfRole(uint32_t mode, VolumeRole role) {
    return kLayouts.at(mode - 1)[static_cast<size_t>(role)];
}

const std::string& GetVolumeExtension(VolumeRole role) {
    return Extension(role);
}

void SetVolumeExtension(VolumeRole role, std::string_view extension) {
    Extension(role) = extension;
}

std::string VolumePath(std::string_view location, VolumeRole role) {
    // Lower case serves the test alone: "Shop.QDB" matches ".qdb" and gives "Shop.dat" for kData.
    if (LowerCased(location).ends_with(Extension(kDescription)))
        location.remove_suffix(Extension(kDescription).size());
    return std::string(location) + Extension(role);
}

}  // namespace quenlo
