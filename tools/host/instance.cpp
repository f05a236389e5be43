/*
 * Creates, counts and frees the host's instances. `NewInstance` returns an object with one
 * reference after its constructors ran; `Lock` and `Unlock` move that count, and the last `Unlock`
 * tears the object down. `gLiveCount` belongs to the process and not to one host, so it is
 * meaningful only against an earlier value.
 */
#include "tools/host/instance.h"

#include <memory>

#include "tools/host/system.h"

namespace quenlo::standin {
namespace {

size_t gLiveCount = 0;

Class BuiltInClass(const char* name) {
    Class type;
    type.name = name;
    return type;
}

// Goes superclass first, so that a constructor finds the inherited data ready; `Unlock` runs the
// destructors the other way round.
void Construct(const Class& type, HostObject* object) {
    if (type.superclass)
        Construct(*type.superclass, object);
    if (type.record && type.record->constructor)
        type.record->constructor(object);
}

}  // namespace

const Class kFolderItemClass = BuiltInClass("FolderItem");
const Class kMemoryBlockClass = BuiltInClass("MemoryBlock");
const Class kPictureClass = BuiltInClass("Picture");
const Class kStringArrayClass = BuiltInClass("String()");

HostObject* NewInstance(const Class& type) {
    auto object = std::make_unique<HostObject>();
    object->type = &type;
    ++gLiveCount;
    Construct(type, object.get());
    return object.release();
}

void Lock(HostObject* object) {
    if (object)
        ++object->references;
}

void Unlock(HostObject* object) {
    if (!object || --object->references != 0)
        return;
    // Frees the object at the end of the scope, after the destructors, which still receive it.
    const std::unique_ptr<HostObject> dying(object);
    for (const Class* type = object->type; type; type = type->superclass) {
        if (type->record && type->record->destructor)
            type->record->destructor(object);
    }
    if (object->bitmap)
        FreeBitmapBlock(object->bitmap);
    // A picture that dies locked stays in the count, and so shows up as a leak.
    if (object->descriptionLocks == 0)
        --gLiveCount;
}

size_t LiveInstanceCount() {
    return gLiveCount;
}

}  // namespace quenlo::standin
