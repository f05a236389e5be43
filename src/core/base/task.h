#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error_code.h"

namespace quenlo {

enum class TaskState : uint8_t {
    kNew = 0,
    kRunning = 1,
    kFinished = 2,
    kAborted = 3,
};

/// A long operation. It is run once, to its end, on the caller's thread, and reports failure by throwing.
class KRT_Task {
public:
    explicit KRT_Task(std::string_view name) : mName(name) {}
    KRT_Task(const KRT_Task&) = delete;
    KRT_Task& operator=(const KRT_Task&) = delete;
    virtual ~KRT_Task() = default;

    /// Does the work, setting the state to `kRunning` at its start and to `kFinished` at its end.
    virtual void Run() = 0;

    const std::string& GetName() const { return mName; }
    TaskState GetState() const { return mState; }
    void SetState(TaskState state) { mState = state; }
    ErrorCode GetResult() const { return mResult; }

protected:
    /// What a work loop asks after each record.
    bool ShouldStop() const { return mState == TaskState::kFinished || mState == TaskState::kAborted; }

    void SetResult(ErrorCode result) { mResult = result; }

private:
    std::string mName;
    TaskState mState = TaskState::kNew;
    ErrorCode mResult = ErrorCode::kNoError;
};

/// Runs `task`, deletes it and returns its result.
inline ErrorCode KRT_RunTask(std::unique_ptr<KRT_Task> task) {
    task->Run();
    return task->GetResult();
}

}  // namespace quenlo
