#include "core/io/output_file.h"

#include <algorithm>

namespace quenlo {

OutputFile::OutputFile(std::unique_ptr<KRT_FileWin> file) : mFile(std::move(file)) {
    mFile->Create();
    mFile->Open();
}

void OutputFile::Finish() {
    Write();
    mFile->Flush();
    mFile->Close();
}

void OutputFile::Write() {
    for (std::string_view rest = mBuffer; !rest.empty();) {
        const auto length = static_cast<uint32_t>(std::min<size_t>(rest.size(), INT32_MAX));
        mFile->WriteAt(rest.data(), mFile->GetLength(), length);
        rest.remove_prefix(length);
    }
    mBuffer.clear();
}

}  // namespace quenlo
