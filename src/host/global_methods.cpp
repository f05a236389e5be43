// The methods that belong to no class: starting and stopping the engine, the debug log, the file extensions.

#include "core/base/scope_guard.h"
#include "core/io/cache.h"
#include "host/members.h"
#include "kernel/database/kernel.h"
#include "tables/database/volume_layout.h"

namespace quenlo {
namespace {

using Text = std::string_view;

ErrorCode QuenloInit(uint32_t cacheSize) {
    // The caches are set up before the kernel starts. The result is read only after the guarded
    // block, so that an error recorded during the start reaches the host.
    Guarded([&] {
        KRT_InitCaches(cacheSize);
        QNK_StartUp();
    });
    return gCallState.lastError;
}

void QuenloShutDown() {
    // Runs in the reverse order of the start. Each step has its own `IgnoreFailure`, so the caches
    // are freed even if stopping the kernel fails.
    IgnoreFailure(QNK_ShutDown);
    IgnoreFailure(KRT_FreeCaches);
}

ErrorCode QuenloDebugON(uint16_t level) {
    // The host's integer wraps to 16 bits on its way in: 65537 arrives as 1. Nothing here sets an
    // error, so the result is whatever was recorded before.
    gCallState.debugLevel = level;
    return gCallState.lastError;
}

void QuenloDebugOFF() {
    gCallState.debugLevel = 0;
}

void QuenloSetExtensions(Text description, Text data, Text blob, Text index) {
    constexpr size_t kMaxLength = 30;
    // All four are checked before the first is set, so one of 31 bytes leaves every extension
    // unchanged.
    for (const Text extension : {description, data, blob, index})
        Require(extension.size() <= kMaxLength, ErrorCode::kWrongParameterType);

    const auto set = [](VolumeRole role, Text extension) {
        // The dot is added here and does not count towards the limit: "dat" becomes ".dat", and
        // ".dat" would become "..dat".
        SetVolumeExtension(role, std::string(".").append(extension));
    };
    set(VolumeRole::kDescription, description);
    set(VolumeRole::kData, data);
    set(VolumeRole::kBlob, blob);
    set(VolumeRole::kIndex, index);
}

HostMethodRecord gMethods[] = {
    GlobalMethod<"Quenplug_Init...", QuenloInit>("QuenloInit(CacheSize as integer) as integer"),
    GlobalMethod<"Quenplug_ShutDown...", QuenloShutDown>("QuenloShutDown"),
    GlobalMethod<"QuenloDebugON...", QuenloDebugON>("QuenloDebugON(inLevel as integer) as Integer"),
    GlobalMethod<"QuenloDebugOFF...", QuenloDebugOFF>("QuenloDebugOFF"),
    GlobalMethod<"QuenloSetExtensions...", QuenloSetExtensions>(
        "QuenloSetExtensions(Desc as string, Dat as string, Blb as string, Ind as string)"),
};

}  // namespace

std::span<HostMethodRecord> GlobalMethods() {
    return gMethods;
}

}  // namespace quenlo
