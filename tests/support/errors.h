#pragma once

#include <iosfwd>

#include "core/base/error.h"

namespace quenlo {

/// The code of the engine failure that `action` ends in; `kNoError` when it succeeds.
template <class Action>
ErrorCode ErrorOf(Action&& action) {
    try {
        action();
    } catch (const xKRT_Exception& failure) {
        return failure.GetCode();
    }
    return ErrorCode::kNoError;
}

/// Shows a code with its text in the message of a failed expectation.
std::ostream& operator<<(std::ostream& out, ErrorCode code);

}  // namespace quenlo
