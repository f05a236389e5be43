/*
 * Runs the engine for one trial at a time in a scratch folder. `Run` calls `Start`, the trial and
 * `Stop`, in that order. `Stop` turns leaks, open files and huge files into a `Finding`, and
 * empties the folder for the next trial.
 */
#include "fuzz/sandbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quenlo::fuzz {
namespace {

/// The smallest that the engine takes, so that blocks come and go.
constexpr int kCacheSize = 102'400;

constexpr uintmax_t kLargestFile = 256 * 1024 * 1024;

// Takes a lock to find out; closing the descriptor releases it again.
bool IsInUse(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_RDONLY);
    const bool isLocked = flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    close(descriptor);
    return isLocked;
}

}  // namespace

Sandbox::Sandbox() {
    std::filesystem::current_path(mFolder.Path());
}

Sandbox::~Sandbox() {
    mHost.Call("QuenloShutDown");
    std::error_code ignored;
    std::filesystem::current_path(mFormerDirectory, ignored);
}

Object Sandbox::Start() const {
    mHost.Call("QuenloSetExtensions", "qdb", "dat", "blb", "ind");
    mHost.Call("QuenloInit", kCacheSize);
    return mHost.New("QDataBase");
}

void Sandbox::Stop() const {
    // The engine must let go of its objects and files before either is checked.
    mHost.Call("QuenloShutDown");
    const std::string leaks = mHost.Leaks();
    Expect(leaks.empty(), leaks);
    for (const auto& file : std::filesystem::directory_iterator(mFolder.Path())) {
        Expect(!IsInUse(file), "a file is left open");
        Expect(file.file_size() < kLargestFile, "a file is huge");
        std::filesystem::remove(file);
    }
}

}  // namespace quenlo::fuzz
