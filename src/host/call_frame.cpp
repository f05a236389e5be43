#include "host/call_frame.h"

#include <new>
#include <string>

#include "core/base/error.h"
#include "core/base/scope_guard.h"
#include "platform/system.h"

namespace quenlo {

void LogEntry(const char* text) noexcept {
    IgnoreFailure([&] { platform::DebugOutput(text); });
}

void LogOutcome() noexcept {
    IgnoreFailure([] {
        if (gCallState.lastError != ErrorCode::kNoError)
            platform::DebugOutput("error  " + std::to_string(static_cast<int32_t>(gCallState.lastError)) +
                                  '\n');
        else if (gCallState.debugLevel >= 2)
            platform::DebugOutput("done\n");
    });
}

void RecordFailure() noexcept {
    try {
        throw;
    } catch (const xKRT_Exception& failure) {
        gCallState.lastError = failure.GetCode();
    } catch (const std::bad_alloc&) {
        // The engine also refuses texts too long for any build, and then the system knows of no failure.
        gCallState.lastError = ErrorCode::kOutOfMemory;
    } catch (...) {
        // The system may know of no error, and a failure must never read as a success.
        const int32_t number = platform::LastSystemError();
        gCallState.lastError = number != 0 ? static_cast<ErrorCode>(number) : ErrorCode::kInternal;
    }
}

}  // namespace quenlo
