// The frame in which every call from the host runs. It keeps the debug log and the last error, and lets no
// exception out.

#pragma once

#include <cstdint>
#include <type_traits>

#include "core/base/error_code.h"

// A 32-bit host keeps the stack aligned to four bytes only.
#ifdef __i386__
#define QUENLO_HOST_ENTRY __attribute__((force_align_arg_pointer))
#else
#define QUENLO_HOST_ENTRY
#endif

namespace quenlo {

/// One for the whole process. It outlasts a shut-down.
struct CallState {
    /// 0 logs nothing, 1 the errors, and anything higher every call and its outcome.
    uint16_t debugLevel = 0;
    ErrorCode lastError = ErrorCode::kNoError;
};

inline CallState gCallState;

/// What a call does with the last error before it starts its work.
enum LastError { kKeep, kReset };

void LogEntry(const char* text) noexcept;
void LogOutcome() noexcept;

/// Makes the exception that is being handled the last error.
void RecordFailure() noexcept;

/// Runs `work`. When it fails, the failure becomes the last error and the result is 0, false or nil.
template <class Work>
[[gnu::always_inline]] inline auto Guarded(Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        RecordFailure();
        return std::invoke_result_t<Work>();
    }
}

/// `Guarded`, between the log's two lines for a call. The second shows the last error, new or kept.
template <class Work>
[[gnu::always_inline]] inline auto HostCall(const char* entryText, LastError lastError,
                                            Work&& work) noexcept {
    struct Outcome {
        ~Outcome() {
            if (gCallState.debugLevel != 0) [[unlikely]]
                LogOutcome();
        }
    };

    if (gCallState.debugLevel >= 2) [[unlikely]]
        LogEntry(entryText);
    if (lastError == kReset)
        gCallState.lastError = ErrorCode::kNoError;
    const Outcome outcome;
    return Guarded(work);
}

}  // namespace quenlo
