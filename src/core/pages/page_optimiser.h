#pragma once

#include <cstdint>
#include <vector>

#include "core/base/task.h"
#include "core/volume/embeded_file.h"

namespace quenlo {

class KRT_PageFile;

/// Rewrites an open page file, through a temporary copy, with its physical pages in logical order. Until the
/// copy is complete the file is only read, and a failure leaves no copy behind.
class KRT_PageOptimiser final : public KRT_Task {
public:
    explicit KRT_PageOptimiser(KRT_PageFile& file);

    /// Ends with a flush of the database.
    void Run() override;

private:
    void MakeCopy();
    void CopyRange(uint64_t offset, uint32_t length);
    void CopyInventory();
    void CopyLogicalPages();
    void InstallCopy();

    KRT_PageFile& mFile;
    KRT_EmbededFile mCopy;
    std::vector<uint8_t> mBuffer;
    std::vector<uint32_t> mOldPages;
};

}  // namespace quenlo
