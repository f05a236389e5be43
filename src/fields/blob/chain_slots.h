#pragma once

#include "core/volume/embeded_file.h"

namespace quenlo {

class BlobStore;

/// The value file of a chained column: for each record the first block of its chain in the column's BLOB
/// file, or 0. A slot never reaches the volume before the chain that it names: each store of slots first
/// stores the BLOB file's changed blocks, so that a crash between the two leaves every slot naming a chain
/// that is whole on the disk, its new one or its old one, which waits for the slot.
class ChainSlots final : public KRT_EmbededFile {
public:
    /// `chains` must outlive this file.
    ChainSlots(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord, BlobStore& chains)
        : KRT_EmbededFile(volume, owner, kindWord), mChains(chains) {}

protected:
    void WriteStored(uint64_t offset, Bytes bytes) override;

private:
    BlobStore& mChains;
};

}  // namespace quenlo
