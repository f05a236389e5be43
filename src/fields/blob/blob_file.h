#pragma once

// The values of a BLOB, Text or Picture column, each a chain of equal blocks, numbered from 1:
//
//   file    | block size (4) | first deleted block (4) | zeros up to 1,024 | block 1 | block 2 | ...
//   block   | next (4) | first (4) | index (4) | bytes (4) | length (4) | raw length (4) | 0 (8) | data |
//
// `index` is the place in the chain, from 1. Every block but the last is full. Only the first block holds the
// value's length, and its length before compression. A deleted block has index 0, and its second word leads
// back along the chain of deleted blocks. The file never ends in one. Numbers follow the volume's byte order.

#include <string>
#include <vector>

#include "core/sets/bit_set.h"
#include "core/volume/embeded_file.h"

namespace quenlo {

/// A value is named by its first block. The file is open for all but `Create`. A damaged chain gives
/// `kEndOfBLOB`, and no operation touches a block of another chain.
class KRT_BLOBFile : public KRT_EmbededFile {
public:
    static constexpr uint32_t kHeaderAreaSize = 1024;

    KRT_BLOBFile(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord, uint32_t blockSize)
        : KRT_EmbededFile(volume, owner, kindWord), mNewBlockSize(blockSize) {}

    /// The block size that `Create` uses. One without room for data stands for 1,024.
    void SetNewBlockSize(uint32_t size) { mNewBlockSize = size; }
    void Create() override;
    /// An impossible header gives `kField`.
    void Open() override;
    /// The same, but a header that `Open` refuses puts a line on its fault into `report` and gives false,
    /// and the file stays closed.
    bool OpenChecked(std::string& report);

    /// Whether the file holds no block.
    bool IsEmpty() const { return mBlockCount == 0; }
    uint32_t GetBlockSize() const { return mBlockSize; }
    uint32_t GetBlockCount() const { return mBlockCount; }
    uint32_t GetFirstDeletedBlock() const { return mDeleteBlock; }

    uint32_t GetDataLength(uint32_t first);
    uint32_t GetUncompressedLength(uint32_t first);
    void SetUncompressedLength(uint32_t first, uint32_t length);

    /// Fills `buffer` from `offset` on. For `first` 0 nothing is read.
    void ReadData(MutableBytes buffer, uint32_t first, uint32_t offset);
    /// Overwrites or extends a value, or for `first` 0 starts one, with zeros before `offset`. Returns the
    /// first block. After a failure the value has its earlier length.
    uint32_t WriteData(Bytes data, uint32_t first, uint32_t offset);
    /// Cuts the value, or extends it with zeros.
    void SetDataLength(uint32_t first, uint32_t length);
    /// Does nothing unless `first` begins a chain.
    void FreeChain(uint32_t first);

    /// The checks mark the blocks that they reach in `used`, and append a line to `report` for each fault.
    bool CheckBlockBounds(std::string& report, uint32_t block) const;
    bool CheckChain(std::string& report, uint32_t first, KRT_BitSet& used);
    bool CheckDeletedChain(std::string& report, KRT_BitSet& used);

    /// Repairs the head and the back links of the deleted chain, which the older formats did not keep.
    void RepairDeletedChain();

protected:
    void Reset() override;

private:
    static constexpr uint32_t kBlockHeaderSize = 32;

    struct Block {
        uint32_t number = 0;
        uint32_t next = 0;
        uint32_t first = 0;  // In a deleted block: the deleted block before it.
        uint32_t index = 0;
        uint32_t bytes = 0;
        uint32_t totalLength = 0;
        uint32_t rawLength = 0;
    };

    struct ChainPlace {
        uint32_t first = 0;
        uint32_t index = 0;
        uint32_t block = 0;
    };

    class Addition;

    /// Empty for a header that can be read. The file is open.
    std::string FindHeaderFault();
    uint32_t GetRoom() const { return mBlockSize - kBlockHeaderSize; }
    uint64_t PositionOf(uint32_t block) const { return kHeaderAreaSize + uint64_t{block - 1} * mBlockSize; }
    bool IsInFile(uint32_t block) const { return block - 1 < mBlockCount; }
    /// How many blocks a value of `length` bytes takes. An empty one has its first.
    uint32_t BlockCount(uint32_t length) const;
    uint32_t CountBlocksInFile();

    Block LoadBlock(uint32_t number);
    void EncodeHeader(const Block& block, uint8_t* header) const;
    void StoreBlock(const Block& block);
    void SetDeleteBlock(uint32_t number);
    void WriteZeros(uint64_t position, uint32_t count);

    /// Loads a block that must have this place in this chain.
    Block LoadChainBlock(uint32_t number, uint32_t first, uint32_t index);
    Block LoadFirstBlock(uint32_t first) { return LoadChainBlock(first, first, 1); }
    Block SeekBlock(uint32_t first, uint32_t offset);
    template <class Transfer>
    void ForEachPiece(uint32_t first, uint32_t offset, uint32_t length, Transfer&& transfer);

    /// The number of a block to write: a deleted one, or the one behind the last.
    uint32_t AllocateBlock();
    /// Continues the chain behind `last`, or for a block of number 0 starts one, with at least one block of
    /// `added`. Returns the chain's new last block.
    Block AddBlocks(Block last, Addition& added);
    /// Writes all of `added` behind the bytes of a chain's `last` block, and stores the value's new length.
    void Extend(Block last, Addition& added, uint32_t newLength);
    void Append(uint32_t first, Addition added);
    void Cut(uint32_t first, uint32_t length);
    void FreeBlocks(uint32_t number, uint32_t first, uint32_t index);
    /// Calls `change` on a deleted block and stores it; nothing for any other number.
    template <class Change>
    void ChangeDeletedBlock(uint32_t number, Change&& change);
    void TrimDeletedTail();
    void CutBehindLastBlock();
    uint32_t FindFirstFreeBlock();

    uint32_t mNewBlockSize;
    uint32_t mBlockSize = 0;
    uint32_t mBlockCount = 0;
    uint32_t mDeleteBlock = 0;
    ChainPlace mLastPlace;      // Spares a value that is read or written in pieces the walk from its start.
    std::vector<uint8_t> mRun;  // Where `AddBlocks` puts its blocks together.
};

}  // namespace quenlo
