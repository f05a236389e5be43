#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenlo {

/// A new, empty folder that is removed, with all it holds, when the object dies.
class TempDir {
public:
    TempDir() : mPath((std::filesystem::temp_directory_path() / "quenlo-XXXXXX").string()) {
#ifdef _WIN32
        // Windows has no mkdtemp, and its _mktemp has only 26 names for each process.
        std::random_device random;
        do
            mPath.replace(mPath.size() - 6, 6, std::to_string(random() % 900'000 + 100'000));
        while (!std::filesystem::create_directory(mPath));
#else
        if (mkdtemp(mPath.data()) == nullptr)
            throw std::runtime_error("cannot make " + mPath);
#endif
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }

    const std::string& Path() const {
        return mPath;
    }

    /// The path of `name` inside the folder.
    std::string Path(std::string_view name) const {
        return mPath + '/' + std::string(name);
    }

private:
    std::string mPath;
};

/// All bytes of a file; none when it is missing.
inline std::string ReadWholeFile(const std::string& path) {
    std::ostringstream content;
    content << std::ifstream(path, std::ios::binary).rdbuf();
    return content.str();
}

inline void WriteWholeFile(const std::string& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace quenlo
