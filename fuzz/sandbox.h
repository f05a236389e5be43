#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/temp_dir.h"
#include "tools/host/host.h"

namespace quenlo::fuzz {

using standin::Object;

/// Wrong behaviour that the sanitizers cannot see.
class Finding : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline void Expect(bool holds, const std::string& finding) {
    if (!holds)
        throw Finding(finding);
}

/// The loaded library and a scratch folder, which is the current directory while the sandbox lives. The
/// engine is only ever given plain file names, and the folder has no sub-folder to climb out through, so
/// nothing is written elsewhere but the engine's own temporary files.
class Sandbox {
public:
    /// The location of the database under test, and its one volume.
    static constexpr std::string_view kLocation = "db";
    static constexpr const char* kVolume = "db.qdb";

    Sandbox();
    ~Sandbox();

    const standin::Host& GetHost() const { return mHost; }

    /// Calls `trial` with a new QDataBase, a newly started engine and an empty folder. Then stops the engine,
    /// and expects no host object and no open file to be left.
    template <class Trial>
    void Run(Trial&& trial) const {
        trial(Start());
        Stop();
    }

private:
    Object Start() const;
    void Stop() const;

    const std::filesystem::path mFormerDirectory = std::filesystem::current_path();
    const TempDir mFolder;
    const standin::Host mHost;
};

/// The last error.
inline int ErrorOf(const Object& database) {
    return database.Get<int>("ErrNumber");
}

inline bool Open(const Object& database, std::string_view location = Sandbox::kLocation) {
    return database.Call<bool>("Open", standin::FolderItem(location));
}

}  // namespace quenlo::fuzz
