#pragma once

#include <exception>
#include <utility>

#include "core/base/run_caught.h"

namespace quenlo {

/// Runs an action when the scope ends, unless dismissed. A failure of the action is passed on at a normal
/// end, and swallowed while another failure is passing, so that the first cause is the one reported.
template <class Action>
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(Action action) : mAction(std::move(action)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    ~ScopeGuard() noexcept(false) {  // NOLINT(bugprone-exception-escape): that is its purpose.
        if (!mArmed)
            return;
        try {
            mAction();
        } catch (...) {
            if (std::uncaught_exceptions() == 0)
                throw;
        }
    }

    /// Cancels the action: the way to write an undo that runs only on failure.
    void Dismiss() { mArmed = false; }

private:
    Action mAction;
    bool mArmed = true;
};

/// Gives a variable another value until the scope ends.
template <class T>
class [[nodiscard]] ScopedValue {
public:
    ScopedValue(T& variable, T value)
        : mVariable(variable), mSaved(std::exchange(variable, std::move(value))) {}
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    ~ScopedValue() { mVariable = std::move(mSaved); }

private:
    T& mVariable;
    T mSaved;
};

/// Runs `action` where a failure has nobody to be reported to, as in a destructor. Answers as `RunCaught`
/// does.
template <class Action>
auto IgnoreFailure(Action&& action) noexcept {
    return RunCaught(action, [] {});
}

}  // namespace quenlo
