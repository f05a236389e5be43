#pragma once

// A second reader of the volume format. It shares no code with the engine, so that the two cannot agree on
// a mistake.

#include <cstdint>
#include <string>
#include <vector>

namespace quenlo {

struct CheckedFile {
    uint32_t record = 0;
    uint32_t owner = 0;
    uint16_t kind = 0;
    uint16_t subNumber = 0;
    std::vector<uint32_t> segments;
    std::string content;  ///< As stored, so enciphered under a key.
};

struct CheckedVolume {
    /// One line for each broken rule.
    std::vector<std::string> faults;

    /// The files in use, the files table first.
    std::vector<CheckedFile> files;

    /// Null when there is no such file.
    const CheckedFile* Find(uint32_t owner, uint16_t kind, uint16_t subNumber = 0) const;
};

/// Reads the volume at `path`, which may be open, as it is on disk.
CheckedVolume ReadVolume(const std::string& path);

/// The faults of the volume at `path`; none for a sound one.
inline std::vector<std::string> CheckVolume(const std::string& path) {
    return ReadVolume(path).faults;
}

/// The same without leaked segments, which a crash may leave.
std::vector<std::string> CheckCrashedVolume(const std::string& path);

}  // namespace quenlo
