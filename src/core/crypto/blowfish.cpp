#include "core/crypto/blowfish.h"

#include <algorithm>
#include <span>
#include <vector>

#include "core/base/byte_order.h"
#include "core/crypto/pi.h"

namespace quenlo {

KRT_Blowfish::KRT_Blowfish(const KRT_EncryptionKey& key, bool decrypt) : KRT_Encryption(decrypt) {
    static const std::vector<uint32_t> kPi = FractionOfPi(mSubkeys.size() + mBoxes.size());
    std::copy_n(kPi.begin(), mSubkeys.size(), mSubkeys.begin());
    std::copy_n(kPi.begin() + mSubkeys.size(), mBoxes.size(), mBoxes.begin());

    const Bytes keyBytes = key.GetBytes();
    for (size_t i = 0; i < 4 * mSubkeys.size(); ++i)
        mSubkeys[i / 4] ^= uint32_t{keyBytes[i % keyBytes.size()]} << (24 - 8 * (i % 4));

    std::array<Block, 1> running;
    for (const std::span<uint32_t> words : {std::span<uint32_t>(mSubkeys), std::span<uint32_t>(mBoxes)}) {
        for (size_t i = 0; i < words.size(); i += 2) {
            Encipher(running);
            words[i] = running[0].left;
            words[i + 1] = running[0].right;
        }
    }

    if (decrypt)
        std::reverse(mSubkeys.begin(), mSubkeys.end());
    MakeExample();
}

bool KRT_Blowfish::IsSameKey(const KRT_Encryption& other) const {
    const auto* blowfish = dynamic_cast<const KRT_Blowfish*>(&other);
    return blowfish != nullptr && blowfish->mSubkeys == mSubkeys;
}

void KRT_Blowfish::ProcessBuffer(MutableBytes buffer) const {
    // A round waits for its table lookups, so several independent blocks take hardly longer than one.
    ProcessGroups<1>(ProcessGroups<4>(buffer));
}

inline uint32_t KRT_Blowfish::Mix(uint32_t half) const {
    const uint32_t* const box = mBoxes.data();
    return ((box[half >> 24] + box[kBoxSize + (half >> 16 & 0xFF)]) ^
            box[2 * kBoxSize + (half >> 8 & 0xFF)]) +
           box[3 * kBoxSize + (half & 0xFF)];
}

template <size_t kCount>
inline void KRT_Blowfish::Encipher(std::array<Block, kCount>& blocks) const {
    for (size_t round = 0; round < kRounds; round += 2) {
#pragma GCC unroll 4
        for (Block& block : blocks) {
            block.left ^= mSubkeys[round];
            block.right ^= Mix(block.left) ^ mSubkeys[round + 1];
            block.left ^= Mix(block.right);
        }
    }
    for (Block& block : blocks)
        block = {block.right ^ mSubkeys[kRounds + 1], block.left ^ mSubkeys[kRounds]};
}

template <size_t kCount>
MutableBytes KRT_Blowfish::ProcessGroups(MutableBytes buffer) const {
    constexpr ByteOrder kOrder = ByteOrder::kBigEndian;
    for (; buffer.size() >= kCount * kBlockSize; buffer = buffer.subspan(kCount * kBlockSize)) {
        std::array<Block, kCount> blocks;
        for (size_t i = 0; i < kCount; ++i) {
            const uint8_t* const bytes = &buffer[i * kBlockSize];
            blocks[i] = {Load<uint32_t>(bytes, kOrder), Load<uint32_t>(bytes + 4, kOrder)};
        }
        Encipher(blocks);
        for (size_t i = 0; i < kCount; ++i) {
            uint8_t* const bytes = &buffer[i * kBlockSize];
            Store(bytes, blocks[i].left, kOrder);
            Store(bytes + 4, blocks[i].right, kOrder);
        }
    }
    return buffer;
}

}  // namespace quenlo
