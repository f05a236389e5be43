#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/abi.h"
#include "tools/host/declaration.h"

namespace quenlo::standin {

struct MethodEntry {
    Declaration declaration;
    HostProcedure function = nullptr;
};

struct PropertyEntry {
    std::string name;
    Type type;
    HostProcedure getter = nullptr;
    HostProcedure setter = nullptr;
};

/// A class that the library registered, or one of the host's own, which has neither record nor members.
struct Class {
    std::string name;
    const Class* superclass = nullptr;
    const HostClassRecord* record = nullptr;
    std::vector<PropertyEntry> properties;
    std::vector<MethodEntry> methods;

    /// Whether this is the named class or derives from it.
    bool IsA(std::string_view className) const;

    /// The method of this class or the nearest superclass that takes such arguments. A `result` of
    /// `kVoid` fits any method. Throws `Error` when there is none.
    const MethodEntry& FindMethod(std::string_view methodName, std::span<const Kind> arguments,
                                  Kind result) const;

    /// Likewise for a property of that type.
    const PropertyEntry& FindProperty(std::string_view propertyName, Kind kind) const;
};

}  // namespace quenlo::standin
