#pragma once

#include <utility>

namespace quenlo {

struct HostObject;

/// The tie between a kernel object and the one host object that stands for it. The host object keeps the
/// kernel object's address in a word of its instance data; the link clears that word when it is undone.
class HostLink {
public:
    /// Drops the reference that the link holds on its host object.
    using Release = void (*)(HostObject*);

    HostLink() = default;
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;
    ~HostLink() { Undo(); }

    /// Null while there is no link.
    HostObject* GetHostObject() const { return mObject; }

    /// Stores `kernelObject` in `word`. There must be no link yet. Without `release` the link holds no
    /// reference.
    void Make(void*& word, void* kernelObject, HostObject& object, Release release) {
        word = kernelObject;
        mWord = &word;
        mObject = &object;
        mRelease = release;
    }

    /// Leaves the host object empty and releases it, which can run host code. Does nothing without a link.
    void Undo() {
        HostObject* object = mObject;
        Forget();
        if (object && mRelease)
            mRelease(object);
    }

    /// `Undo` for a host object that is being destroyed, and so must not be released.
    void Forget() {
        if (mWord)
            *std::exchange(mWord, nullptr) = nullptr;
        mObject = nullptr;
    }

private:
    void** mWord = nullptr;
    HostObject* mObject = nullptr;
    Release mRelease = nullptr;
};

}  // namespace quenlo
