#include "core/volume/file_stream.h"

namespace quenlo {

uint32_t KRT_FileStream::PutString(std::string_view text) {
    const auto length = static_cast<uint32_t>(text.size());
    Put(length);
    return Write(text.data(), length) + sizeof(length);
}

std::string KRT_FileStream::GetString(uint32_t maxLength) {
    const auto length = Get<uint32_t>();
    Require(length <= maxLength && length <= GetLength() - GetPosition());
    std::string text(length, '\0');
    Read(text.data(), length);
    return text;
}

}  // namespace quenlo
