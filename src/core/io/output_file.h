#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/io/file_win.h"

namespace quenlo {

/// A new file of text that is written once, from start to end. It goes past the cache, which the data being
/// written out has more use for; so a failure of this file shows only here, never in a read of another.
class OutputFile {
public:
    /// Replaces `file` by an empty one, and holds that open.
    explicit OutputFile(std::unique_ptr<KRT_FileWin> file);

    /// The text that is yet to be written. Append to it, and call `WriteIfFull` now and then.
    std::string& GetBuffer() { return mBuffer; }

    void WriteIfFull() {
        if (mBuffer.size() >= kPieceSize)
            Write();
    }

    /// Writes the rest and waits for the disk. Without this call the rest is lost.
    void Finish();

private:
    static constexpr size_t kPieceSize = size_t{64} * 1024;

    void Write();

    std::unique_ptr<KRT_FileWin> mFile;
    std::string mBuffer;
};

}  // namespace quenlo
