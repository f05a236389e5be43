// The records of the host classes. They are writable because the host fills in their data offsets.

#pragma once

#include <span>

#include "core/base/types.h"
#include "host/abi.h"

namespace quenlo {

extern HostClassRecord gDataBaseClass;
extern HostClassRecord gBaseObjectClass;
extern HostClassRecord gCursorClass;
extern HostClassRecord gFieldClass;

/// The class of the fields of one type.
struct FieldClass {
    FieldType type;
    HostClassRecord record;
};

/// The subclasses of `QField`, each family in the order of registration.
std::span<FieldClass> NumberClasses();
std::span<FieldClass> StringClasses();
std::span<FieldClass> DateClasses();
std::span<FieldClass> BlobClasses();
std::span<FieldClass> ObjectPtrClasses();

inline constexpr std::span<FieldClass> (*kFieldFamilies[])() = {NumberClasses, StringClasses, DateClasses,
                                                                BlobClasses, ObjectPtrClasses};

std::span<HostMethodRecord> GlobalMethods();

}  // namespace quenlo
