/*
 * Stands between callers and the native layer, and uses the replacement for memory size or debug
 * output while one is set.
 */
#include "platform/system.h"

#include <algorithm>
#include <utility>

namespace quenlo::platform {
namespace {

std::optional<uint32_t> gPhysicalMemory;
std::function<void(const std::string&)> gDebugSink;

}  // namespace

uint32_t PhysicalMemory() {
    const uint64_t bytes = gPhysicalMemory ? *gPhysicalMemory : native::PhysicalMemory();
    // The limit applies before the cast: 8 GiB gives 2147483647, where the cast alone would give
    // 0.
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, INT32_MAX));
}

void DebugOutput(const std::string& text) {
    if (gDebugSink)
        gDebugSink(text);
    else
        native::DebugOutput(text);
}

void ReplacePhysicalMemory(std::optional<uint32_t> bytes) {
    gPhysicalMemory = bytes;
}

void ReplaceDebugOutput(std::function<void(const std::string&)> sink) {
    gDebugSink = std::move(sink);
}

}  // namespace quenlo::platform
