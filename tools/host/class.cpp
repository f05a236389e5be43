/*
 * Looks up types, methods and properties by name along the superclass chain, nearest class first,
 * so that an entry in a subclass hides a matching one above it. A method or property that is not
 * found raises an Error, so callers get a reference and need no null check.
 */
#include "tools/host/class.h"

namespace quenlo::standin {

bool Class::IsA(std::string_view className) const {
    return SameName(name, className) || (superclass && superclass->IsA(className));
}

const MethodEntry& Class::FindMethod(std::string_view methodName, std::span<const Kind> arguments,
                                     Kind result) const {
    for (const Class* owner = this; owner; owner = owner->superclass) {
        for (const MethodEntry& method : owner->methods) {
            const Declaration& declaration = method.declaration;
            // Asking for kVoid accepts a method whatever its result type. One that has the name
            // but not the types is passed over, and the search goes on up the chain.
            if (SameName(declaration.name, methodName) && declaration.Accepts(arguments) &&
                (result == Kind::kVoid || result == declaration.result.kind)) {
                return method;
            }
        }
    }
    throw Error(name + " has no method " + std::string(methodName) + " of these types");
}

const PropertyEntry& Class::FindProperty(std::string_view propertyName, Kind kind) const {
    for (const Class* owner = this; owner; owner = owner->superclass) {
        for (const PropertyEntry& property : owner->properties) {
            if (SameName(property.name, propertyName) && property.type.kind == kind)
                return property;
        }
    }
    throw Error(name + " has no property " + std::string(propertyName) + " of this type");
}

}  // namespace quenlo::standin
