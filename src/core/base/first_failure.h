#pragma once

#include <exception>

namespace quenlo {

/// For a clean-up whose every step must run: keeps the first failure until the end.
class FirstFailure {
public:
    template <class Step>
    void Run(Step&& step) noexcept {
        try {
            step();
        } catch (...) {
            if (!mFailure)
                mFailure = std::current_exception();
        }
    }

    void Rethrow() const {
        if (mFailure)
            std::rethrow_exception(mFailure);
    }

private:
    std::exception_ptr mFailure;
};

}  // namespace quenlo
