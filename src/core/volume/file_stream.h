#pragma once

#include <string>
#include <string_view>

#include "core/volume/embeded_file.h"

namespace quenlo {

/// An embedded file read and written at its position as a series of numbers, in the volume's byte order, and
/// of strings, each a u32 length and that many bytes.
class KRT_FileStream : public KRT_EmbededFile {
public:
    using KRT_EmbededFile::KRT_EmbededFile;

    template <class T>
    void Put(T value) {
        WriteNumber(GetPosition(), value);
        SetPosition(GetPosition() + sizeof(T));
    }

    template <class T>
    T Get() {
        const T value = ReadNumber<T>(GetPosition());
        SetPosition(GetPosition() + sizeof(T));
        return value;
    }

    /// Returns the number of bytes written.
    uint32_t PutString(std::string_view text);

    /// Throws `kAssertionFail` for a string longer than `maxLength` or than the rest of the stream.
    std::string GetString(uint32_t maxLength = UINT32_MAX);
};

}  // namespace quenlo
