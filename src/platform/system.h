#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quenlo::platform {

/// The machine's memory in bytes, but at most 2^31 - 1.
uint32_t PhysicalMemory();

/// A number, never 0, that no other running thread has.
uint32_t CurrentThreadId();

/// The number of the calling thread's last failed system call, as Windows counts: 2 no file, 3 no folder,
/// 5 denied, 8 no memory, 32 in use, 112 disk full.
int32_t LastSystemError();

/// Sends `text` as it stands to the system's debug output.
void DebugOutput(const std::string& text);

/// For tests: replace the system's answer and its debug output. An empty argument brings the system's back.
void ReplacePhysicalMemory(std::optional<uint32_t> bytes);
void ReplaceDebugOutput(std::function<void(const std::string&)> sink);

namespace native {

uint64_t PhysicalMemory();
void DebugOutput(const std::string& text);

}  // namespace native
}  // namespace quenlo::platform
