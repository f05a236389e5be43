#include "host/call_frame.h"
#include "host/classes/classes.h"
#include "host/host_functions.h"

#ifdef _WIN32
#define QUENLO_EXPORT  // The module-definition file exports it.
#else
#define QUENLO_EXPORT __attribute__((visibility("default")))
#endif

namespace quenlo {
namespace {

/// Older hosts cannot pass arrays, which the last method of QDataBase takes.
constexpr double kFirstVersionWithArrays = 4.0;

void RegisterHostClasses() {
    if (REALGetRBVersion() < kFirstVersionWithArrays)
        --gDataBaseClass.methodCount;

    for (HostClassRecord* record : {&gDataBaseClass, &gBaseObjectClass, &gCursorClass, &gFieldClass})
        PluginRegisterClass(record);
    for (const auto family : kFieldFamilies) {
        for (FieldClass& fieldClass : family())
            PluginRegisterClass(&fieldClass.record);
    }
    for (HostMethodRecord& method : GlobalMethods())
        PluginRegisterMethod(&method);
}

}  // namespace

/// The host calls this once, after it has loaded the library.
extern "C" QUENLO_EXPORT QUENLO_HOST_ENTRY void REALPluginMain(HostResolver resolver) {
    SetHostResolver(resolver);
    RegisterPluginVersion(kHostInterfaceVersion);
    RegisterHostClasses();
}

}  // namespace quenlo
