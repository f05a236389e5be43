#pragma once

#include <optional>
#include <type_traits>
#include <utility>

namespace quenlo {

/// Runs `step`, and `onFailure` when the step throws. Answers the step's result, or nothing when it failed;
/// for a step without a result, whether it succeeded. `onFailure` runs inside the handler and must not throw.
///
/// A step hands its result back this way rather than through a variable of the caller that it assigns: GCC 12
/// at -O2 has been seen to drop the caller's first value of such a variable, so that a failed step left
/// garbage.
template <class Step, class OnFailure>
auto RunCaught(Step&& step, OnFailure&& onFailure) noexcept {
    using Result = std::invoke_result_t<Step&>;
    if constexpr (std::is_void_v<Result>) {
        try {
            step();
            return true;
        } catch (...) {
            onFailure();
            return false;
        }
    } else {
        using Kept = std::optional<std::remove_cvref_t<Result>>;
        try {
            return Kept(step());
        } catch (...) {
            onFailure();
            return Kept();
        }
    }
}

/// Runs `step`, and once more when it fails, passing on the second failure: for a step that nothing could
/// undo if it stopped half done, while a disk that refused a write may take it the next time. The step stores
/// the same bytes each time that it runs.
template <class Step>
auto TryTwice(Step&& step) {
    if constexpr (std::is_void_v<std::invoke_result_t<Step&>>) {
        if (!RunCaught(step, []() noexcept {}))
            step();
    } else {
        auto result = RunCaught(step, []() noexcept {});
        return result ? *std::move(result) : step();
    }
}

}  // namespace quenlo
