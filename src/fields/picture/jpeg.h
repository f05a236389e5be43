#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fields/picture/dib.h"

namespace quenlo {

/// The JPEG of a bitmap, at a quality of up to 100; nothing when it cannot be encoded.
std::optional<std::vector<uint8_t>> KRT_CompressDIBToJPEG(const DIB& bitmap, int quality);

/// A new bitmap of 24 bits; null when `jpeg` cannot be decoded. A JPEG that is cut short within its pixels
/// gives what it has, unless that is next to nothing of a large picture.
platform::BitmapBlock KRT_DecompressJPEGToDIB(Bytes jpeg);

}  // namespace quenlo
