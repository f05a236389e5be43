#pragma once

#include <array>
#include <cstdint>

#include "core/crypto/encryption.h"

namespace quenlo {

/// Blowfish, with the two halves of a block big-endian. Only the first 72 bytes of a key count.
class KRT_Blowfish final : public KRT_Encryption {
public:
    /// `key` must not be empty.
    KRT_Blowfish(const KRT_EncryptionKey& key, bool decrypt);

    bool IsSameKey(const KRT_Encryption& other) const override;
    uint32_t GetBlockSize() const override { return kBlockSize; }
    void ProcessBuffer(MutableBytes buffer) const override;

private:
    static constexpr uint32_t kBlockSize = 8;
    static constexpr size_t kRounds = 16;
    static constexpr size_t kBoxSize = 256;

    struct Block {
        uint32_t left = 0;
        uint32_t right = 0;
    };

    uint32_t Mix(uint32_t half) const;

    template <size_t kCount>
    void Encipher(std::array<Block, kCount>& blocks) const;

    /// Processes groups of `kCount` blocks and returns the rest of `buffer`.
    template <size_t kCount>
    MutableBytes ProcessGroups(MutableBytes buffer) const;

    std::array<uint32_t, kRounds + 2> mSubkeys;  ///< Reversed for deciphering.
    std::array<uint32_t, 4 * kBoxSize> mBoxes;
};

}  // namespace quenlo
