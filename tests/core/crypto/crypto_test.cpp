/*
 * Checks the ciphers and the password hash, partly against fixed results. MakeCipherPair turns a
 * key into an encryptor and a decryptor, and the tests run data through one and back through the
 * other, or compare ciphers by key. The stored checks pin exact values, since such values must
 * still match after the code changes.
 */
#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

#include "core/base/byte_order.h"
#include "core/crypto/encryption.h"
#include "core/crypto/password.h"

namespace quenlo {
namespace {

TEST(Blowfish, MatchesThePublishedVectors) {
    const std::array<uint64_t, 3> vectors[] = {
        {0, 0, 0x4EF997456198DD78},
        {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
        {0x0123456789ABCDEF, 0x1111111111111111, 0x61F9C3802281B096},
    };
    for (const auto& [key, plain, enciphered] : vectors) {
        uint8_t bytes[8];
        Store(bytes, key, ByteOrder::kBigEndian);
        // The pair is made before the same eight bytes are reused for the plain text, which is
        // then enciphered in place.
        const CipherPair ciphers = MakeCipherPair(MakeKey(AsText(bytes)));
        Store(bytes, plain, ByteOrder::kBigEndian);
        ciphers.encryptor->ProcessBlock(bytes, bytes);
        EXPECT_EQ(Load<uint64_t>(bytes, ByteOrder::kBigEndian), enciphered);
        ciphers.decryptor->ProcessBlockInPlace(bytes);
        EXPECT_EQ(Load<uint64_t>(bytes, ByteOrder::kBigEndian), plain);
    }
}

TEST(Blowfish, TreatsABufferBlockByBlockAndLeavesItsTail) {
    const CipherPair ciphers = MakeCipherPair(MakeKey("secret"));
    // 1046 bytes are 130 blocks of 8 and a tail of 6. The loop below deciphers whole blocks, each
    // by itself, so the buffers match only if the tail was left alone and no block depends on
    // another.
    std::vector<uint8_t> plain(1046);
    std::iota(plain.begin(), plain.end(), 0);
    std::vector<uint8_t> buffer = plain;
    ciphers.encryptor->ProcessBuffer(buffer);
    for (size_t offset = 0; offset + 8 <= buffer.size(); offset += 8)
        ciphers.decryptor->ProcessBlockInPlace(&buffer[offset]);
    EXPECT_EQ(buffer, plain);
}

TEST(Encryption, RecognisesKeys) {
    const CipherPair ciphers = MakeCipherPair(MakeKey("secret"));
    EXPECT_TRUE(ciphers.decryptor->IsSameKey(*MakeCipherPair(MakeKey("secret")).decryptor));
    EXPECT_FALSE(ciphers.decryptor->IsSameKey(*MakeCipherPair(MakeKey("Secret")).decryptor));
    // The direction counts too: an encryptor and a decryptor of one key are not the same.
    EXPECT_FALSE(ciphers.decryptor->IsSameKey(*ciphers.encryptor));
    EXPECT_EQ(KRT_MakeEncryption(CipherKind{2}, MakeKey("secret"), false), nullptr);
    EXPECT_EQ(MakeCipherPair(MakeKey("")).encryptor, nullptr);
}

// A change that breaks this test locks users out of their databases.
TEST(Encryption, StoredChecksNeverChange) {
    EXPECT_EQ(MakeCipherPair(MakeKey("secret")).encryptor->GetExample(), "33129C7588DA9C9A");
    const PasswordHash hash = KRT_HashPassword("open \tsesam\xE9");
    EXPECT_EQ(hash.first, 1870664302U);
    EXPECT_EQ(hash.second, 202602474U);
    // Spaces and tabs do not count towards the hash.
    EXPECT_EQ(hash, KRT_HashPassword("opensesam\xE9"));
    EXPECT_NE(KRT_HashPassword("  "), PasswordHash{});
}

}  // namespace
}  // namespace quenlo
