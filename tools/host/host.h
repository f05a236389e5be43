// A stand-in for the host application. It loads the library at run time and talks to it through the
// plug-in interface alone, so tests, examples and benchmarks see what a host program sees.
//
//     Host host;
//     host.Call("QuenloInit", 0);
//     Object db = host.New("QDataBase");
//     db.Call("Open", FolderItem("library.qdb"));

#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "tools/host/class.h"
#include "tools/host/object.h"
#include "tools/host/system.h"

namespace quenlo::standin {

/// The library of the build that this program belongs to.
std::string BuiltLibraryPath();

struct HostOptions {
    std::string library = BuiltLibraryPath();
    double version = 5.0;
    /// True for a built application, false for the development environment.
    bool inRuntime = true;
    /// The host functions that this host lacks.
    std::set<std::string> withheld = {};
};

/// Only one host can exist at a time, as the plug-in interface has no way to tell two apart.
class Host {
public:
    /// Loads the library and lets it register its classes. Throws `Error` when that fails.
    explicit Host(HostOptions options = {});

    /// Writes any `Leaks` to standard error. The library stays loaded until the next host or the end of the
    /// process, so that a leak check at exit still sees it.
    ~Host();

    /// Makes an instance; with arguments, the constructor method that takes them runs too.
    template <class... Arguments>
    Object New(std::string_view className, const Arguments&... arguments) const {
        Object object = Instantiate(className);
        if constexpr (sizeof...(Arguments) != 0)
            object.Call(className, arguments...);
        return object;
    }

    /// Calls a global method; see `Object::Call`.
    template <class Result = void, class... Arguments>
    Result Call(std::string_view method, const Arguments&... arguments) const {
        return detail::Dispatch<Result>::Call(mGlobals, method, detail::ToValue(arguments)...);
    }

    /// Throws `Error` when the library registered no such class.
    const Class& GetClass(std::string_view name) const;

    /// What the library registered, in its order.
    const std::deque<Class>& Classes() const { return mClasses; }
    const std::vector<MethodEntry>& GlobalMethods() const { return mGlobals.methods; }
    int32_t PluginVersion() const { return mPluginVersion; }

    /// How often the library has asked for that host function.
    int LookupCount(const std::string& function) const;

    /// Says how many objects and strings made under this host are still referenced; empty when none is.
    std::string Leaks() const;

    const Library& GetLibrary() const { return mLibrary; }

private:
    /// The functions that the library finds through the resolver.
    struct Functions;

    Object Instantiate(std::string_view className) const;
    void RegisterClass(HostClassRecord& record);

    const HostOptions mOptions;
    const size_t mInstancesBefore;
    const size_t mStringsBefore;
    const Library mLibrary;
    std::deque<Class> mClasses;
    Class mGlobals;
    int32_t mPluginVersion = 0;
    std::map<std::string, int> mLookups;
};

}  // namespace quenlo::standin
