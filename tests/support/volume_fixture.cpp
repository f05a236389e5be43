/*
 * Creates, closes and reopens a test's volume on disk, and checks it with a separate reader.
 */
#include "support/volume_fixture.h"

#include "support/volume_checker.h"

namespace quenlo {

void VolumeFixture::CreateVolume(ByteOrder order, uint32_t segmentSize) {
    // With the object gone, the close within Reopen only flushes the main cache.
    mVolume.reset();
    KRT_DataFile(VolumePath()).Create(segmentSize, 1, static_cast<uint8_t>(order));
    Reopen();
}

void VolumeFixture::CloseVolume() {
    GetMainCache()->FlushAll();
    if (mVolume)
        mVolume->Close();
    mVolume.reset();
}

void VolumeFixture::Reopen() {
    CloseVolume();
    mVolume = std::make_unique<KRT_DataFile>(VolumePath());
    mVolume->Open();
}

void VolumeFixture::ExpectSound() {
    // The checker reads the file itself, so blocks held in either cache must be written first.
    GetMainCache()->FlushAll();
    GetVolumeCache()->FlushAll();
    EXPECT_EQ(CheckVolume(VolumePath()), std::vector<std::string>{});
}

}  // namespace quenlo
