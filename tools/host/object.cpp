/*
 * Wraps counted instances for C++ programs: a copy takes a reference, destruction drops one, and
 * the factories make the host's own kinds of object and fill them in after construction.
 */
#include "tools/host/object.h"

#include "tools/host/instance.h"
#include "tools/host/system.h"

namespace quenlo::standin {
namespace {

HostObject& NotNil(HostObject* handle) {
    if (!handle)
        throw Error("the object is nil");
    return *handle;
}

Object WithBytes(const Class& type, std::string_view bytes) {
    // `Adopt` takes over the reference that `NewInstance` gives, so the count stays 1; a `Lock`
    // here would leak the object.
    Object object = Object::Adopt(NewInstance(type));
    object.Handle()->bytes = bytes;
    return object;
}

}  // namespace

Object::Object(const Object& other) : mHandle(other.mHandle) {
    Lock(mHandle);
}

Object::~Object() {
    Unlock(mHandle);
}

const Class& Object::GetClass() const {
    return *NotNil(mHandle).type;
}

size_t Object::ReferenceCount() const {
    return NotNil(mHandle).references;
}

std::string Object::Contents() const {
    const HostObject& object = NotNil(mHandle);
    // A bitmap marks a picture; anything else gives its bytes, so a folder item yields its path.
    return object.bitmap ? ReadBitmapBlock(object.bitmap) : object.bytes;
}

Object FolderItem(std::string_view path) {
    return WithBytes(kFolderItemClass, path);
}

Object MemoryBlock(std::string_view contents) {
    return WithBytes(kMemoryBlockClass, contents);
}

Object Picture(std::string_view bitmap) {
    Object picture = Object::Adopt(NewInstance(kPictureClass));
    // The picture owns the new block, which its last `Unlock` frees.
    picture.Handle()->bitmap = NewBitmapBlock(bitmap);
    return picture;
}

Object StringArray(std::vector<String> elements) {
    Object array = Object::Adopt(NewInstance(kStringArrayClass));
    array.Handle()->elements = std::move(elements);
    return array;
}

}  // namespace quenlo::standin
