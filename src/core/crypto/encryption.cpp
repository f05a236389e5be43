/*
 * Turns key text into a shared key, and a key into one cipher object for each direction; null
 * stands for no encryption throughout, so an empty text ends as a pair of nulls.
 */
#include "core/crypto/encryption.h"

#include <array>
#include <cstring>

#include "core/crypto/blowfish.h"
#include "core/text/text_helpers.h"

namespace quenlo {

KeyPtr MakeKey(std::string_view text) {
    return text.empty() ? nullptr : std::make_shared<KRT_EncryptionKey>(text);
}

void KRT_Encryption::ProcessBlock(const uint8_t* input, uint8_t* output) const {
    // `memcpy` would be undefined when both are the same block.
    std::memmove(output, input, GetBlockSize());
    ProcessBlockInPlace(output);
}

void KRT_Encryption::MakeExample() {
    if (mIsDecryption)
        return;
    // Databases store the result, so this block can never change.
    std::array<uint8_t, 8> block = {'Q', 'u', 'e', 'n', 'l', 'o', 'K', 'C'};
    // `ProcessBuffer` is pure virtual here, so the constructor of this base could not make the
    // example itself.
    ProcessBuffer(block);
    for (const uint8_t byte : block)
        AppendHex(mExample, byte);
}

CipherPtr KRT_MakeEncryption(CipherKind kind, const KeyPtr& key, bool decrypt) {
    if (kind != CipherKind::kBlowfish || key == nullptr || key->IsEmpty())
        return nullptr;
    return std::make_shared<KRT_Blowfish>(*key, decrypt);
}

CipherPair MakeCipherPair(const KeyPtr& key, CipherKind kind) {
    return {KRT_MakeEncryption(kind, key, false), KRT_MakeEncryption(kind, key, true)};
}

}  // namespace quenlo
