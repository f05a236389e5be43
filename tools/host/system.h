// What the stand-in host needs of the operating system.

#pragma once

#include <string>
#include <string_view>

namespace quenlo::standin {

/// A shared library, loaded for as long as this object lives. The last one stays loaded until the next is
/// made or the process ends.
class Library {
public:
    /// Unloads the one left loaded, then loads the library. Throws `Error` when that fails.
    explicit Library(const std::string& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    /// The address of an exported function, or null.
    void* Find(const char* name) const;

private:
    void* mHandle;
};

/// Copies a packed bitmap into a block of the kind in which pictures cross the host interface.
void* NewBitmapBlock(std::string_view bitmap);

/// A copy of the packed bitmap in the block.
std::string ReadBitmapBlock(void* block);

void FreeBitmapBlock(void* block);

}  // namespace quenlo::standin
