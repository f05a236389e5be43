/*
 * Loads the library, hands its entry point a resolver, and serves the calls that come back. The
 * library asks `Resolve` for functions by name; these are static and take no host argument, so
 * those that need the running host reach it through `gHost`. Registration calls fill `mClasses`
 * and `mGlobals`, on which later lookups, instances and calls rest. The constructor notes the live
 * counts before it loads the library, and `Leaks` compares against them.
 */
#include "tools/host/host.h"

#include <cstdio>
#include <utility>

#include "tools/host/instance.h"

namespace quenlo::standin {
namespace {

// Set just before the library's entry point runs, because registration already goes through it,
// and cleared by the destructor.
Host* gHost = nullptr;

MethodEntry ReadMethod(const HostMethodRecord& record) {
    return {ParseDeclaration(record.declaration), record.function};
}

template <class Function>
void* AddressOf(Function* function) {
    return reinterpret_cast<void*>(function);
}

}  // namespace

struct Host::Functions {
    static void RegisterVersion(int32_t version) { gHost->mPluginVersion = version; }
    static void RegisterClass(HostClassRecord* record) { gHost->RegisterClass(*record); }
    static void RegisterMethod(HostMethodRecord* record) {
        gHost->mGlobals.methods.push_back(ReadMethod(*record));
    }
    static double Version() { return gHost->mOptions.version; }
    static HostBoolean InRuntime() { return detail::Wire<bool>::ToRaw(gHost->mOptions.inRuntime); }
    // The library makes objects of its own classes by the names in their records, which are found without
    // comparing text.
    static HostObject* NewNamed(const char* className) {
        for (const Class& type : gHost->mClasses) {
            if (type.record && type.record->name == className)
                return NewInstance(type);
        }
        // A name that is no record's own is searched as text, ignoring case, and an unknown one
        // throws `Error`.
        return NewInstance(gHost->GetClass(className));
    }

    // The text starts at `buffer + 1`, since the first byte holds the length; nil reads as empty
    // text.
    static const char* TextOf(HostString* string) { return string ? string->buffer + 1 : ""; }
    static HostString* BuildString(const char* bytes, int32_t length) {
        return String::Build(bytes, static_cast<size_t>(length));
    }
    static HostString* PathOf(HostObject* item) {
        // The temporary `String` drops its own reference at the end of the statement, so the count
        // goes 1, 2, 1 and the receiver holds the last one.
        return item->bytes.empty() ? nullptr : String(item->bytes).Share();
    }

    static void LockPicture(HostObject* picture, HostPictureDescription* description) {
        *description = {};
        description->bitmap = picture->bitmap;
        ++picture->descriptionLocks;
    }
    static void UnlockPicture(HostObject* picture) { --picture->descriptionLocks; }
    static HostObject* BuildPicture(void* bitmap, int32_t handOver) {
        HostObject* picture = NewInstance(kPictureClass);
        // With `handOver` the picture owns the given block and frees it with its last reference;
        // otherwise it owns a copy and the caller's block stays the caller's.
        picture->bitmap = handOver ? bitmap : NewBitmapBlock(ReadBitmapBlock(bitmap));
        return picture;
    }

    static HostObject* NewBlock(int32_t size) {
        HostObject* block = NewInstance(kMemoryBlockClass);
        block->bytes.resize(static_cast<size_t>(size));
        return block;
    }
    static void* BlockData(HostObject* block) { return block->bytes.data(); }
    static int32_t BlockSize(HostObject* block) { return static_cast<int32_t>(block->bytes.size()); }

    // The last index, not the count: 3 elements give 2, an empty array gives -1.
    static int32_t UpperBound(HostObject* array) { return static_cast<int32_t>(array->elements.size()) - 1; }
    static HostString* Element(HostObject* array, int32_t index) {
        return array->elements.at(static_cast<size_t>(index)).Share();
    }

    static void* Resolve(const char* name) {
        const std::pair<std::string_view, void*> functions[] = {
            {"RegisterPluginVersion", AddressOf(RegisterVersion)},
            {"PluginRegisterClass", AddressOf(RegisterClass)},
            {"PluginRegisterMethod", AddressOf(RegisterMethod)},
            {"PluginNewInstance", AddressOf(NewNamed)},
            {"REALGetRBVersion", AddressOf(Version)},
            {"REALinRuntime", AddressOf(InRuntime)},
            {"REALLockObject", AddressOf(Lock)},
            {"REALUnlockObject", AddressOf(Unlock)},
            {"StringGetCString", AddressOf(TextOf)},
            {"REALBuildString", AddressOf(BuildString)},
            {"REALUnlockString", AddressOf(String::Unlock)},
            {"REALpathFromFolderItem", AddressOf(PathOf)},
            {"lockPictureDescription", AddressOf(LockPicture)},
            {"unlockPictureDescription", AddressOf(UnlockPicture)},
            {"REALBuildPictureFromDIB", AddressOf(BuildPicture)},
            {"newMemoryBlock", AddressOf(NewBlock)},
            {"memoryBlockGetPtr", AddressOf(BlockData)},
            {"memoryBlockGetSize", AddressOf(BlockSize)},
            {"RuntimeUBound", AddressOf(UpperBound)},
            {"RuntimeDirectReadStringArray", AddressOf(Element)},
        };
        // Counted before the checks below, so withheld and unknown names count too.
        ++gHost->mLookups[name];
        if (gHost->mOptions.withheld.contains(name))
            return nullptr;
        for (const auto& [functionName, address] : functions) {
            if (functionName == name)
                return address;
        }
        return nullptr;
    }
};

std::string BuiltLibraryPath() {
    return QUENLO_LIBRARY_PATH;
}

Host::Host(HostOptions options)
    : mOptions(std::move(options)),
      mInstancesBefore(LiveInstanceCount()),
      mStringsBefore(String::LiveCount()),
      mLibrary(mOptions.library) {
    // A second host ends here with the first one's `gHost` untouched, as no destructor body runs
    // for an object whose constructor threw.
    if (gHost)
        throw Error("another host is running");
    const auto entry = reinterpret_cast<void (*)(HostResolver)>(mLibrary.Find("REALPluginMain"));
    if (!entry)
        throw Error(mOptions.library + " is not a plug-in");
    mGlobals.name = "The library";
    gHost = this;
    entry(Functions::Resolve);
}

Host::~Host() {
    if (const std::string leaks = Leaks(); !leaks.empty())
        std::fprintf(stderr, "%s\n", leaks.c_str());
    gHost = nullptr;
}

const Class& Host::GetClass(std::string_view name) const {
    for (const Class& type : mClasses) {
        if (SameName(type.name, name))
            return type;
    }
    throw Error("there is no class " + std::string(name));
}

int Host::LookupCount(const std::string& function) const {
    const auto found = mLookups.find(function);
    return found == mLookups.end() ? 0 : found->second;
}

std::string Host::Leaks() const {
    const size_t objects = LiveInstanceCount() - mInstancesBefore;
    const size_t strings = String::LiveCount() - mStringsBefore;
    if (objects == 0 && strings == 0)
        return {};
    return "leaked " + std::to_string(objects) + " objects and " + std::to_string(strings) + " strings";
}

Object Host::Instantiate(std::string_view className) const {
    return Object::Adopt(NewInstance(GetClass(className)));
}

// Places the class's data behind its superclass's and writes the offset into the library's own
// record. `type` keeps pointing to that record, so it must stay in place as long as the class is
// used. With 8-byte pointers the first offset is 8, and a superclass with 16 bytes of data puts
// its subclass at 24.
void Host::RegisterClass(HostClassRecord& record) {
    Class type;
    type.name = record.name;
    type.record = &record;
    record.dataOffset = offsetof(HostObject::Data, words);
    if (record.superclass) {
        // Throws when the superclass is not registered yet, so the library must register base
        // classes first.
        type.superclass = &GetClass(record.superclass);
        record.dataOffset = type.superclass->record->dataOffset + type.superclass->record->dataSize;
    }
    // With 8-byte pointers `Data` has 40 bytes: 16 bytes at offset 24 just fit, while 24 bytes
    // there throw before the class is added.
    if (record.version != kHostInterfaceVersion ||
        record.dataOffset + record.dataSize > sizeof(HostObject::Data)) {
        throw Error("cannot register " + type.name);
    }
    for (const HostPropertyRecord& property : std::span(record.properties, record.propertyCount)) {
        type.properties.push_back(
            {property.name, ParseType(property.type), property.getter, property.setter});
    }
    for (const HostMethodRecord& method : std::span(record.methods, record.methodCount))
        type.methods.push_back(ReadMethod(method));
    // Growing a deque at its end leaves its elements in place, so the `superclass` pointers and
    // the `type` of live instances stay valid.
    mClasses.push_back(std::move(type));
}

}  // namespace quenlo::standin
