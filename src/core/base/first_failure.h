#pragma once

#include <exception>

#include "core/base/run_caught.h"

namespace quenlo {

/// For a clean-up whose every step must run: keeps the first failure until the end.
class FirstFailure {
public:
    /// Runs `step`. Answers its result, or nothing when it failed; for a step without a result, whether it
    /// succeeded.
    template <class Step>
    auto Run(Step&& step) noexcept {
        return RunCaught(step, [this]() noexcept {
            if (!mFailure)
                mFailure = std::current_exception();
        });
    }

    void Rethrow() const {
        if (mFailure)
            std::rethrow_exception(mFailure);
    }

private:
    std::exception_ptr mFailure;
};

}  // namespace quenlo
