#pragma once

// The loaded library has no switch for tests, so this program stands between it and the system: it defines
// the calls by which files are written, resized and synced.

#include <cstdint>

namespace quenlo::standin {

enum class Fault : uint8_t {
    kOnce,        ///< That call finds the disk full.
    kPersistent,  ///< So do all later ones.
    kKill,        ///< The process is killed before that call.
};

/// While it lives, calls are counted from 1 and the `n`-th has the fault; none has when `n` is 0. Syncs do
/// not wait for the disk meanwhile.
class [[nodiscard]] WriteFault {
public:
    WriteFault(uint64_t n, Fault fault);
    WriteFault(const WriteFault&) = delete;
    WriteFault& operator=(const WriteFault&) = delete;
    ~WriteFault();

    uint64_t GetCallCount() const { return mCalls; }
    bool HasStruck() const { return mStrikesAt != 0 && mCalls >= mStrikesAt; }

    /// Counts a call, and answers whether it fails.
    bool Strikes();

private:
    const uint64_t mStrikesAt;
    const Fault mFault;
    uint64_t mCalls = 0;
};

}  // namespace quenlo::standin
