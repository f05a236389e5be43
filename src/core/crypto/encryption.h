#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/sharable.h"
#include "core/base/types.h"

namespace quenlo {

/// The bytes of the text that a user gave as a key. An empty key counts as none.
class KRT_EncryptionKey : public KRT_Sharable {
public:
    explicit KRT_EncryptionKey(std::string_view text) : mText(text) {}

    Bytes GetBytes() const { return AsBytes(mText); }
    bool IsEmpty() const { return mText.empty(); }

private:
    std::string mText;
};

using KeyPtr = KRT_SharablePtr<const KRT_EncryptionKey>;

/// A key made of `text`; null for the empty text.
KeyPtr MakeKey(std::string_view text);

/// A block cipher for one key and one direction. It keeps no copy of the key and never changes once made.
class KRT_Encryption : public KRT_Sharable {
public:
    bool IsDecryption() const { return mIsDecryption; }

    /// The key-check text: a fixed block, enciphered, as 16 hexadecimal digits. It is stored to recognise the
    /// key by. A deciphering object has none.
    const std::string& GetExample() const { return mExample; }

    /// Whether `other` is the same cipher with the same key and direction.
    virtual bool IsSameKey(const KRT_Encryption& other) const = 0;

    virtual uint32_t GetBlockSize() const = 0;

    /// Processes every whole block of `buffer` in place, each on its own; a shorter tail stays as it is.
    virtual void ProcessBuffer(MutableBytes buffer) const = 0;

    void ProcessBlockInPlace(uint8_t* block) const { ProcessBuffer({block, GetBlockSize()}); }

    /// `input` and `output` may be the same block.
    void ProcessBlock(const uint8_t* input, uint8_t* output) const;

protected:
    explicit KRT_Encryption(bool isDecryption) : mIsDecryption(isDecryption) {}

    /// Called once the key is set up.
    void MakeExample();

private:
    bool mIsDecryption;
    std::string mExample;
};

using CipherPtr = KRT_SharablePtr<const KRT_Encryption>;

/// The codes are stored in the catalogue.
enum class CipherKind : uint8_t {
    kNone = 0,
    kBlowfish = 1,
};

/// A new cipher; null, which means no encryption, for a null or empty key and for a kind that is not known.
CipherPtr KRT_MakeEncryption(CipherKind kind, const KeyPtr& key, bool decrypt);

/// Both directions of one key; both null for no encryption.
struct CipherPair {
    CipherPtr encryptor;
    CipherPtr decryptor;
};

CipherPair MakeCipherPair(const KeyPtr& key, CipherKind kind = CipherKind::kBlowfish);

/// Whether both have the same key and direction. No cipher is the same as no cipher.
inline bool IsSameCipher(const CipherPtr& a, const CipherPtr& b) {
    return a == b || (a && b && a->IsSameKey(*b));
}

/// Whether there is a `decryptor`, and it was made of `key`.
inline bool IsDecryptorOf(const CipherPtr& decryptor, const KeyPtr& key) {
    return decryptor && IsSameCipher(decryptor, KRT_MakeEncryption(CipherKind::kBlowfish, key, true));
}

/// The key-check text of `ciphers`; empty for no encryption.
inline std::string ExampleOf(const CipherPair& ciphers) {
    return ciphers.encryptor ? ciphers.encryptor->GetExample() : std::string();
}

}  // namespace quenlo
