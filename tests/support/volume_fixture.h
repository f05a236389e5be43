#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/volume/data_file.h"
#include "support/temp_dir.h"

namespace quenlo {

/// Makes the two caches anew, and deletes them and ends any injected write failures when it dies.
class ScopedCaches {
public:
    static constexpr uint32_t kSmallest = 102'400;

    explicit ScopedCaches(uint32_t size = kSmallest) {
        KRT_FreeCaches();
        KRT_InitCaches(size);
    }
    ScopedCaches(const ScopedCaches&) = delete;
    ScopedCaches& operator=(const ScopedCaches&) = delete;
    ~ScopedCaches() {
        platform::FailNthWrite(0);
        platform::StrikeOnlyUnder({});
        KRT_FreeCaches();
    }
};

/// A test with the smallest cache and an open, empty volume of 1,024-byte segments.
class VolumeFixture : public testing::Test {
protected:
    VolumeFixture() { CreateVolume(); }

    /// Starts again with an empty volume. No embedded-file object may be alive, here and in `Reopen`.
    void CreateVolume(ByteOrder order = ByteOrder::kLittleEndian, uint32_t segmentSize = 1024);

    /// Writes everything back and closes the volume.
    void CloseVolume();

    /// Destroys the volume's object, whatever fails.
    void DropVolume() { mVolume.reset(); }

    /// Closes the volume, if it is open, and opens it with a new object.
    void Reopen();

    /// Writes everything back and expects the volume on disk to keep every rule of the format.
    void ExpectSound();

    KRT_DataFile& Volume() { return *mVolume; }
    std::string VolumePath() const { return mDir.Path("volume"); }

    TempDir mDir;

private:
    ScopedCaches mCaches;
    std::unique_ptr<KRT_DataFile> mVolume;
};

}  // namespace quenlo
