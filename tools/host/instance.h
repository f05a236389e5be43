// The host's side of an object. Programs use `Object`; this is for the stand-in's own files.

#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/abi.h"
#include "tools/host/class.h"
#include "tools/host/host_string.h"

namespace quenlo {

struct HostObject {
    /// The instance data of the class and of each superclass, at the offsets given at registration.
    struct Data {
        /// Keeps every offset above 0, so that a library that ignores the offsets does not pass.
        void* guard;
        void* words[4];
    };

    Data data = {};
    const standin::Class* type = nullptr;
    size_t references = 1;
    /// A folder item's path or a memory block's contents.
    std::string bytes;
    /// An array's elements.
    std::vector<standin::String> elements;
    /// A picture's bitmap block, owned, and how often its description is locked.
    void* bitmap = nullptr;
    int descriptionLocks = 0;
};

namespace standin {

extern const Class kFolderItemClass;
extern const Class kMemoryBlockClass;
extern const Class kPictureClass;
extern const Class kStringArrayClass;

/// A new instance with one reference, on which the class records' constructors have run.
HostObject* NewInstance(const Class& type);

void Lock(HostObject* object);

/// Drops a reference. The last one runs the destructors and frees the instance.
void Unlock(HostObject* object);

/// How many instances exist.
size_t LiveInstanceCount();

}  // namespace standin
}  // namespace quenlo
