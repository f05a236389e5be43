/*
 * Keeps byte values of varying length in one file as chains of equal blocks and reuses the blocks
 * of freed values. Reads and overwrites find their starting block through a remembered place in
 * the last chain used, then follow the next links and check each block against the chain it should
 * belong to. Growth fills the last block first, then takes blocks from the head of the deleted
 * chain or from the end of the file, and stores the new length last. Cutting and freeing hand
 * blocks back to the deleted chain and then shorten the file where its tail is free. The block
 * count, block size and deleted head are cached at the first opening, so the file must be open
 * before values are touched.
 */
#include "fields/blob/blob_file.h"

#include <algorithm>
#include <array>

#include "core/base/run_caught.h"
#include "core/base/scope_guard.h"
#include "core/text/number_text.h"

namespace quenlo {
namespace {

constexpr uint32_t kDefaultBlockSize = 1024;
constexpr uint64_t kBlockSizeAt = 0;
constexpr uint64_t kDeleteBlockAt = 4;

// New blocks at the end of the file go to the cache in writes of about this many bytes.
constexpr uint32_t kRunSize = 64 * 1024;

/// Every value fills a block, so a larger size is taken for a mistake, such as a negative number, or for
/// damage.
constexpr uint32_t kMaxBlockSize = 4 * 1024 * 1024;

// Serves damaged chains as well as ranges that lie outside a value, so callers get the same code
// for both.
void RequireSound(bool condition) {
    Require(condition, ErrorCode::kEndOfBLOB);
}

}  // namespace

/// The bytes that are still to be added to a value: some zeros, then data.
class KRT_BLOBFile::Addition {
public:
    Addition(uint32_t zeros, Bytes data) : mZeros(zeros), mData(data) {}

    uint32_t GetSize() const { return mZeros + static_cast<uint32_t>(mData.size()); }

    /// Moves the next `count` bytes to the end of `out`.
    void MoveTo(std::vector<uint8_t>& out, uint32_t count) {
        // `count` may not exceed `GetSize()`. With 100 zeros and 50 bytes of data, a call for 120
        // appends the zeros and 20 bytes, and leaves 30 bytes for the next call.
        const uint32_t zeros = std::min(count, mZeros);
        const Bytes data = mData.first(count - zeros);
        out.resize(out.size() + zeros);
        out.insert(out.end(), data.begin(), data.end());
        mZeros -= zeros;
        mData = mData.subspan(data.size());
    }

private:
    uint32_t mZeros;
    Bytes mData;
};

void KRT_BLOBFile::Create() {
    if (Exists())
        return;
    KRT_EmbededFile::Create();
    // The base class opens the file here, because the `Open` of this class would refuse a header
    // that is not written yet.
    KRT_EmbededFile::Open();
    const ScopeGuard close([&] { Close(); });
    // The zeros also set the first deleted block to 0, which stands for an empty deleted chain.
    WriteZeros(0, kHeaderAreaSize);
    const bool isUsable = mNewBlockSize > kBlockHeaderSize && mNewBlockSize <= kMaxBlockSize;
    WriteNumber(kBlockSizeAt, isUsable ? mNewBlockSize : kDefaultBlockSize);
    Flush();
}

void KRT_BLOBFile::Open() {
    std::string fault;
    Require(OpenChecked(fault), ErrorCode::kField);
}

bool KRT_BLOBFile::OpenChecked(std::string& report) {
    KRT_EmbededFile::Open();
    // A further opening keeps the cached header values, which may have changed since the first one
    // read them.
    if (GetOpenCount() != 1)
        return true;
    ScopeGuard close([&] { Close(); });
    if (std::string fault = FindHeaderFault(); !fault.empty()) {
        report += fault;
        return false;
    }
    // The order matters: the count divides by the block size and follows the deleted chain from
    // its head, so both must be loaded first, and the header must have passed its check.
    mBlockSize = ReadNumber<uint32_t>(kBlockSizeAt);
    mDeleteBlock = ReadNumber<uint32_t>(kDeleteBlockAt);
    mBlockCount = CountBlocksInFile();
    mLastPlace = {};
    close.Dismiss();
    return true;
}

std::string KRT_BLOBFile::FindHeaderFault() {
    if (GetLength() < kHeaderAreaSize)
        return "(!) BLOB file is shorter than its header: " + IntegerText(GetLength()) + " bytes.\n";
    if (const auto size = ReadNumber<uint32_t>(kBlockSizeAt); size <= kBlockHeaderSize)
        return "(!) BLOB file has a block size of " + IntegerText(size) +
               ", which leaves no room for data.\n";
    return {};
}

// With both numbers 0 the file counts as empty, and the next value starts at block 1.
void KRT_BLOBFile::Reset() {
    KRT_EmbededFile::Reset();
    mBlockCount = mDeleteBlock = 0;
}

// A file that is or was enciphered is padded to a whole unit, and the padding looks like deleted blocks.
uint32_t KRT_BLOBFile::CountBlocksInFile() {
    // A partial block at the end is not counted: 5,000 bytes with blocks of 1,024 give 3,976 /
    // 1,024, so 3 blocks.
    auto count =
        static_cast<uint32_t>(std::min<uint64_t>((GetLength() - kHeaderAreaSize) / mBlockSize, UINT32_MAX));
    if (count == 0 || LoadBlock(count).index != 0)
        return count;

    // Blocks that the deleted chain reaches are real, so the count may not fall below the highest
    // of them. The step limit ends the walk when damaged links form a circle.
    uint32_t highestDeleted = 0;
    for (uint32_t block = mDeleteBlock, steps = 0; block - 1 < count && steps < count; ++steps) {
        highestDeleted = std::max(highestDeleted, block);
        block = LoadBlock(block).next;
    }
    while (count > highestDeleted && LoadBlock(count).index == 0)
        --count;
    return count;
}

uint32_t KRT_BLOBFile::BlockCount(uint32_t length) const {
    // NOLINTNEXTLINE(clang-analyzer-core.DivideZero): `Open` refuses blocks without room.
    return length == 0 ? 1 : (length - 1) / GetRoom() + 1;
}

KRT_BLOBFile::Block KRT_BLOBFile::LoadBlock(uint32_t number) {
    // The last two of the eight header words are unused and are not read. The block's number is
    // not stored either; it follows from the position.
    std::array<uint32_t, 6> words;
    ReadFrom(PositionOf(number), words.data(), sizeof(words));
    for (uint32_t& word : words)
        word = Load<uint32_t>(&word, GetByteOrder());
    return {number, words[0], words[1], words[2], words[3], words[4], words[5]};
}

void KRT_BLOBFile::EncodeHeader(const Block& block, uint8_t* header) const {
    for (const uint32_t word :
         {block.next, block.first, block.index, block.bytes, block.totalLength, block.rawLength, 0U, 0U}) {
        Store(header, word, GetByteOrder());
        header += sizeof(word);
    }
}

void KRT_BLOBFile::StoreBlock(const Block& block) {
    uint8_t header[kBlockHeaderSize];
    EncodeHeader(block, header);
    WriteTo(PositionOf(block.number), header, sizeof(header));
}

void KRT_BLOBFile::SetDeleteBlock(uint32_t number) {
    // The file is written before the cached number changes. If the write fails, the member still
    // has the old head, and a caller that tries the step again sees the same state.
    WriteNumber(kDeleteBlockAt, number);
    mDeleteBlock = number;
}

void KRT_BLOBFile::WriteZeros(uint64_t position, uint32_t count) {
    static constexpr std::array<uint8_t, 1024> kZeros{};
    while (count != 0) {
        const uint32_t piece = std::min<uint32_t>(count, kZeros.size());
        WriteTo(position, kZeros.data(), piece);
        position += piece;
        count -= piece;
    }
}

// Since the index must rise with every step, no walk can run in a circle.
KRT_BLOBFile::Block KRT_BLOBFile::LoadChainBlock(uint32_t number, uint32_t first, uint32_t index) {
    // Number 0 fails here too, since `IsInFile` subtracts 1 and the unsigned result wraps to the
    // largest value. A chain that ends too early is caught this way.
    RequireSound(IsInFile(number));
    const Block block = LoadBlock(number);
    RequireSound(block.first == first && block.index == index && block.bytes <= GetRoom());
    return block;
}

// An offset on the boundary of two blocks belongs to the earlier one.
KRT_BLOBFile::Block KRT_BLOBFile::SeekBlock(uint32_t first, uint32_t offset) {
    const uint32_t index = BlockCount(offset);
    // Links lead forward only, so a remembered place behind the wanted one is of no use and the
    // walk starts at the first block. The remembered block is checked again when it is loaded.
    const bool resumes = mLastPlace.first == first && mLastPlace.index <= index;
    Block block = resumes ? LoadChainBlock(mLastPlace.block, first, mLastPlace.index) : LoadFirstBlock(first);
    while (block.index < index)
        block = LoadChainBlock(block.next, first, block.index + 1);
    mLastPlace = {first, index, block.number};
    return block;
}

/// Calls `transfer(position, done, count)` for each stretch of the file that holds a part of the range.
template <class Transfer>
void KRT_BLOBFile::ForEachPiece(uint32_t first, uint32_t offset, uint32_t length, Transfer&& transfer) {
    Block block = SeekBlock(first, offset);
    // With blocks of 1,024 bytes there is room for 992. A range of 200 bytes from offset 900 takes
    // 92 bytes from the first block and 108 from the second. From offset 992 the first block
    // yields a count of 0, and the transfer begins at the start of the next block.
    uint32_t inBlock = offset - (block.index - 1) * GetRoom();
    for (uint32_t done = 0;; inBlock = 0) {
        const uint32_t count = std::min(length - done, GetRoom() - inBlock);
        RequireSound(inBlock + count <= block.bytes);
        if (count != 0)
            transfer(PositionOf(block.number) + kBlockHeaderSize + inBlock, done, count);
        done += count;
        if (done == length)
            break;
        block = LoadChainBlock(block.next, first, block.index + 1);
    }
    mLastPlace = {first, block.index, block.number};
}

uint32_t KRT_BLOBFile::GetDataLength(uint32_t first) {
    const uint32_t length = LoadFirstBlock(first).totalLength;
    // A length that the blocks of the whole file could not hold is damage, and is refused before a
    // caller relies on it.
    RequireSound(length <= uint64_t{mBlockCount} * GetRoom());
    return length;
}

uint32_t KRT_BLOBFile::GetUncompressedLength(uint32_t first) {
    // The number is merely kept here for the caller. A new chain has 0 until
    // `SetUncompressedLength` is called, and later cuts and extensions leave it as it is.
    return LoadFirstBlock(first).rawLength;
}

void KRT_BLOBFile::SetUncompressedLength(uint32_t first, uint32_t length) {
    Block block = LoadFirstBlock(first);
    block.rawLength = length;
    StoreBlock(block);
}

void KRT_BLOBFile::ReadData(MutableBytes buffer, uint32_t first, uint32_t offset) {
    if (first == 0)
        return;
    // The sum is formed in 64 bits, so a large offset cannot wrap around and pass the check.
    RequireSound(uint64_t{offset} + buffer.size() <= GetDataLength(first));
    ForEachPiece(
        first, offset, static_cast<uint32_t>(buffer.size()),
        [&](uint64_t position, uint32_t done, uint32_t count) { ReadFrom(position, &buffer[done], count); });
}

uint32_t KRT_BLOBFile::WriteData(Bytes data, uint32_t first, uint32_t offset) {
    // Ensures that the end of the written range fits in 32 bits, on which the length arithmetic
    // below relies.
    RequireSound(data.size() <= UINT32_MAX - offset);
    if (first == 0) {
        Addition added(offset, data);
        const uint32_t length = added.GetSize();
        // The first call creates the chain with a stored length of 0; `Extend` adds what did not
        // fit and stores the real length. If that fails, the new chain is freed, as no caller
        // knows its number yet.
        const Block last = AddBlocks({}, added);
        ScopeGuard undo([&] { FreeChain(last.first); });
        Extend(last, added, length);
        undo.Dismiss();
        return last.first;
    }

    const uint32_t length = GetDataLength(first);
    RequireSound(offset <= length);
    // For a value of 100 bytes, 80 bytes written at offset 50 overwrite 50 and append 30. At
    // offset 100 nothing is overwritten.
    const uint32_t overwritten = std::min(static_cast<uint32_t>(data.size()), length - offset);
    ForEachPiece(first, offset, overwritten, [&](uint64_t position, uint32_t done, uint32_t count) {
        WriteTo(position, &data[done], count);
    });
    Append(first, {0, data.subspan(overwritten)});
    return first;
}

void KRT_BLOBFile::SetDataLength(uint32_t first, uint32_t length) {
    if (first == 0)
        return;
    const uint32_t oldLength = GetDataLength(first);
    if (length < oldLength)
        Cut(first, length);
    else
        Append(first, {length - oldLength, {}});
}

template <class Change>
void KRT_BLOBFile::ChangeDeletedBlock(uint32_t number, Change&& change) {
    // Number 0 is outside the file, so callers can pass the link at either end of the deleted
    // chain without a test.
    if (!IsInFile(number))
        return;
    if (Block block = LoadBlock(number); block.index == 0) {
        change(block);
        StoreBlock(block);
    }
}

// Blocks are taken from the head of the deleted chain before the file grows.
uint32_t KRT_BLOBFile::AllocateBlock() {
    if (mDeleteBlock != 0) {
        const Block head = IsInFile(mDeleteBlock) ? LoadBlock(mDeleteBlock) : Block{.index = 1};
        // A deleted chain that leads into a value is given up.
        SetDeleteBlock(head.index == 0 ? head.next : 0);
        // The new head has no block before it. If the chain is now empty, the call does nothing.
        ChangeDeletedBlock(mDeleteBlock, [](Block& block) { block.first = 0; });
        if (head.index == 0)
            return head.number;
    }
    // The count is not raised here but in `AddBlocks`, once the block has been written and linked.
    return mBlockCount + 1;
}

KRT_BLOBFile::Block KRT_BLOBFile::AddBlocks(Block last, Addition& added) {
    // A table opens also when one of its files refuses to.
    Require(IsOpen(), ErrorCode::kField);
    // Bounds the buffer that is filled below. A file with larger blocks can still be opened and
    // read.
    RequireSound(mBlockSize <= kMaxBlockSize);
    const uint32_t start = AllocateBlock();
    // A reused block is written alone, because the next deleted one may lie anywhere. New blocks
    // go in runs: 100,000 bytes in blocks of 1,024 need 101 blocks, written as 64 and then 37.
    const uint32_t count =
        IsInFile(start) ? 1 : std::min(BlockCount(added.GetSize()), std::max(kRunSize / mBlockSize, 1U));
    Block block = {.first = last.number != 0 ? last.first : start, .index = last.index};
    mRun.clear();
    for (uint32_t i = 0; i < count; ++i) {
        block.number = start + i;
        block.next = i + 1 < count ? block.number + 1 : 0;
        block.bytes = std::min(added.GetSize(), GetRoom());
        ++block.index;
        mRun.resize(mRun.size() + kBlockHeaderSize);
        EncodeHeader(block, &mRun[mRun.size() - kBlockHeaderSize]);
        added.MoveTo(mRun, block.bytes);
    }

    // Until the count is raised, the cut removes whatever this call added behind the last known
    // block.
    ScopeGuard undo([&] { CutBehindLastBlock(); });
    WriteTo(PositionOf(start), mRun.data(), static_cast<uint32_t>(mRun.size()));
    // Fills the last block to its full size, so that the file ends on a block boundary and a
    // reused block keeps no bytes of its former value.
    WriteZeros(PositionOf(start) + mRun.size(), GetRoom() - block.bytes);
    if (last.number != 0) {
        // The old last block is linked after the new blocks are written, so a failed write leaves
        // the chain ending where it did.
        last.next = start;
        StoreBlock(last);
    }
    undo.Dismiss();
    mBlockCount = std::max(mBlockCount, block.number);
    return block;
}

void KRT_BLOBFile::Extend(Block last, Addition& added, uint32_t newLength) {
    if (const uint32_t count = std::min(added.GetSize(), GetRoom() - last.bytes); count != 0) {
        mRun.clear();
        added.MoveTo(mRun, count);
        WriteTo(PositionOf(last.number) + kBlockHeaderSize + last.bytes, mRun.data(), count);
        last.bytes += count;
        StoreBlock(last);
    }
    while (added.GetSize() != 0)
        last = AddBlocks(last, added);
    mLastPlace = {last.first, last.index, last.number};

    // The first block is loaded afresh, since it may be `last` itself or have received a new link
    // above. Its length changes after the data is in place.
    Block head = LoadFirstBlock(last.first);
    head.totalLength = newLength;
    StoreBlock(head);
}

void KRT_BLOBFile::Append(uint32_t first, Addition added) {
    if (added.GetSize() == 0)
        return;
    const uint32_t oldLength = GetDataLength(first);
    const Block last = SeekBlock(first, oldLength);
    // The stored length and the end of the chain must agree before anything is added. A value of
    // 992 bytes ends in a full first block, not in an empty second one.
    RequireSound(last.next == 0 && last.bytes == oldLength - (last.index - 1) * GetRoom());

    // Goes back to the old length, which also frees blocks that were already linked.
    ScopeGuard undo([&] { Cut(first, oldLength); });
    Extend(last, added, oldLength + added.GetSize());
    undo.Dismiss();
}

void KRT_BLOBFile::Cut(uint32_t first, uint32_t length) {
    // Cutting 2,500 bytes to 992 keeps block 1 of the chain full and frees the rest from index 2.
    // A cut to 0 keeps the first block, so the value's number stays valid.
    Block last = SeekBlock(first, length);
    const uint32_t rest = std::exchange(last.next, 0);
    last.bytes = length - (last.index - 1) * GetRoom();
    StoreBlock(last);
    WriteZeros(PositionOf(last.number) + kBlockHeaderSize + last.bytes, GetRoom() - last.bytes);

    Block head = LoadFirstBlock(first);
    head.totalLength = length;
    StoreBlock(head);
    // Comes last, when neither the link nor the length reaches the freed blocks any more.
    FreeBlocks(rest, first, last.index + 1);
}

void KRT_BLOBFile::FreeChain(uint32_t first) {
    FreeBlocks(first, first, 1);
}

// The blocks keep their order and go in front of the older deleted ones. The walk ends with the first block
// that is not the chain's own. No value names those blocks any more, so each step is tried twice: a release
// cut short would leave blocks that neither a value nor the deleted chain holds.
void KRT_BLOBFile::FreeBlocks(uint32_t number, uint32_t first, uint32_t index) {
    // The remembered place may lie in a block that is about to be freed.
    mLastPlace = {};
    const uint32_t head = number;
    uint32_t last = 0;
    for (; IsInFile(number); ++index) {
        const Block block = TryTwice([&] { return LoadBlock(number); });
        if (block.first != first || block.index != index)
            break;
        // Storing index 0 marks the block as deleted, so a link that leads back to it ends the
        // walk.
        TryTwice([&] { StoreBlock({.number = number, .next = block.next, .first = last}); });
        last = std::exchange(number, block.next);
    }
    if (last == 0)
        return;

    // Freeing the chain 5, 7 while 3 is the deleted head gives 5, 7, 3: block 7 leads on to 3, 3
    // leads back to 7, and 5 becomes the head. The head is stored last, when the links behind it
    // are complete.
    TryTwice([&] { ChangeDeletedBlock(last, [&](Block& block) { block.next = mDeleteBlock; }); });
    TryTwice([&] { ChangeDeletedBlock(mDeleteBlock, [&](Block& block) { block.first = last; }); });
    TryTwice([&] { SetDeleteBlock(head); });
    TrimDeletedTail();
}

// Each block taken off the end is unlinked whole before the count goes down, so a step can run again.
void KRT_BLOBFile::TrimDeletedTail() {
    const uint32_t oldCount = mBlockCount;
    while (mBlockCount != 0) {
        const Block tail = TryTwice([&] { return LoadBlock(mBlockCount); });
        if (tail.index != 0)
            break;
        TryTwice([&] {
            // The neighbours are joined around the tail through its back link, which spares a walk
            // along the deleted chain.
            ChangeDeletedBlock(tail.next, [&](Block& block) { block.first = tail.first; });
            ChangeDeletedBlock(tail.first, [&](Block& block) { block.next = tail.next; });
            if (mDeleteBlock == tail.number)
                SetDeleteBlock(tail.next);
        });
        --mBlockCount;
    }
    if (mBlockCount != oldCount)
        TryTwice([&] { CutBehindLastBlock(); });
}

void KRT_BLOBFile::CutBehindLastBlock() {
    // This is where the next block would begin: with three blocks of 1,024 bytes behind the header
    // area, 4,096.
    const uint64_t end = PositionOf(mBlockCount + 1);
    if (end >= GetLength())
        return;
    // Under a cipher the rest of the last unit stays in the file, and must not show the blocks that it held.
    if (GetEncryptor()) {
        WriteZeros(end, static_cast<uint32_t>(std::min(RoundUpToUnit(end), GetLength()) - end));
        WriteBack();
    }
    SetLength(end);
}

uint32_t KRT_BLOBFile::FindFirstFreeBlock() {
    for (uint32_t number = 1; IsInFile(number); ++number) {
        // A deleted block with no block before it can head the chain. The lowest such number is
        // taken, and 0 means that none was found.
        if (const Block block = LoadBlock(number); block.index == 0 && block.first == 0)
            return number;
    }
    return 0;
}

void KRT_BLOBFile::RepairDeletedChain() {
    if (mDeleteBlock > mBlockCount)
        SetDeleteBlock(FindFirstFreeBlock());
    uint32_t number = mDeleteBlock;
    // Each block reached gets the number of the one it was reached from as its back link. The step
    // limit stops a circular chain.
    for (uint32_t steps = 0; IsInFile(number) && steps < mBlockCount; ++steps) {
        const uint32_t previous = std::exchange(number, LoadBlock(number).next);
        ChangeDeletedBlock(number, [&](Block& block) { block.first = previous; });
    }
    // Has to follow the walk, because taking blocks off the end relies on correct back links.
    TrimDeletedTail();
}

}  // namespace quenlo
