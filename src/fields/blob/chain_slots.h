#pragma once

#include <map>

#include "core/volume/embeded_file.h"

namespace quenlo {

class BlobStore;

/// The value file of a chained column: for each record the first block of its chain in the column's BLOB
/// file, or 0. A slot never reaches the volume before the chain that it names: each store of slots first
/// stores the BLOB file's changed blocks, so that a crash between the two leaves every slot naming a chain
/// that is whole on the disk, its new one or its old one, which waits for the slot.
///
/// The file also knows which slots name their chain in the cache only: a chain that a record gives up
/// before its slot was ever stored is one that no crash can leave a record naming.
class ChainSlots final : public KRT_EmbededFile {
public:
    /// `chains` must outlive this file.
    ChainSlots(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord, BlobStore& chains)
        : KRT_EmbededFile(volume, owner, kindWord), mChains(chains) {}

    /// To be called before the slot of `record` is written with `first`: from then on it counts as naming it
    /// in the cache only, until a store of that slot. Past a bound on the slots so known, a new one is
    /// taken as stored, so that a long run of adds in a large cache costs no memory for each.
    void NoteUnstored(RecID record, uint32_t first);
    /// Whether the slot of `record` names `first` in the cache, and no store of it has followed since it
    /// was noted.
    bool IsUnstored(RecID record, uint32_t first) const;
    /// For a slot that was written in another way, or whose write failed: nothing is known of it.
    void Forget(RecID record) { mUnstored.erase(record); }

protected:
    void Reset() override;
    void WriteStored(uint64_t offset, Bytes bytes) override;

private:
    BlobStore& mChains;
    std::map<RecID, uint32_t> mUnstored;
};

}  // namespace quenlo
