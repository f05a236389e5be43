#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/base/byte_order.h"
#include "core/base/types.h"
#include "fields/base/key_traits.h"

namespace quenlo {

class KRT_BaseField;
class KRT_Language;

/// A key and a record, prepared for the comparisons of one index operation. It borrows the key.
struct IndexEntry {
    const uint8_t* key;  ///< In the machine's form.
    uint64_t ordinal;
    RecID record;
    uint16_t keySize;
    uint8_t bucket;
};

/// An entry's place in its bucket, as far as 128 bits tell it: a number and its record in full, a string by
/// its first 16 characters. A lower digest means an earlier entry; equal ones mean nothing.
struct EntryDigest {
    uint64_t coarse;
    uint64_t fine;
};

/// The form and the order of the keys of one index, in memory and on the pages of its volume.
///
/// Keys are compared by their ordinals: unsigned numbers that order as the keys do. A key of up to four bytes
/// leaves the low half of its ordinal zero. The ordinal of a string covers only its beginning, or under a
/// language nothing, so equal ordinals settle nothing there.
class KeyFormat {
public:
    KeyFormat(const KRT_BaseField& field, ByteOrder volumeOrder);

    /// The size of every key; 0 for strings, which are a count byte and that many characters.
    uint32_t GetWidth() const { return mWidth; }
    uint32_t GetKeySize(const uint8_t* key) const { return mWidth != 0 ? mWidth : 1U + key[0]; }
    /// Whether `key` may hold only the front of its records' values, which can differ beyond it.
    bool IsCutKey(const uint8_t* key) const { return mCutKeySize != 0 && GetKeySize(key) == mCutKeySize; }
    /// Null unless the keys are strings in another order than that of their bytes.
    const KRT_Language* GetLanguage() const { return mLanguage; }

    IndexEntry MakeEntry(const void* key, RecID record) const;
    uint64_t GetOrdinal(const uint8_t* key) const;
    EntryDigest GetDigest(const IndexEntry& entry) const;
    /// False when the fine half of every digest is 0.
    bool HasFineDigests() const { return mWidth == 0 || mWidth > sizeof(uint32_t); }

    /// The characters of a string key.
    static std::string_view GetText(const uint8_t* key) { return AsText({key + 1, key[0]}); }

    // `stored` is a key as it lies on a page.

    void StoreKey(uint8_t* stored, const IndexEntry& entry) const;
    EntryDigest GetStoredDigest(const uint8_t* stored, RecID record) const;
    /// Negative, zero or positive as the entry's key sorts before, like or after the stored one.
    int Compare(const IndexEntry& entry, const uint8_t* stored) const;
    /// How many of `count` ascending keys of fixed width, `stride` bytes apart, sort before the entry's.
    uint32_t CountBelow(const IndexEntry& entry, const uint8_t* stored, uint32_t stride,
                        uint32_t count) const;
    /// The value of a key that is a record number.
    RecID LoadRecordKey(const uint8_t* stored) const { return Load<RecID>(stored, mKeyOrder); }

private:
    enum class Form : uint8_t {
        kByte,
        kShort,
        kUShort,
        kMedium,
        kUMedium,
        kLong,
        kULong,
        kFloat,
        kLLong,
        kULLong,
        kDouble,
        kString,
    };
    using StringKey = std::array<uint8_t, 256>;

    /// Calls `use` with a function that gives the ordinal of a number stored in `order`.
    template <class Use>
    auto WithReader(ByteOrder order, Use use) const;
    uint64_t LoadOrdinal(const uint8_t* stored) const;
    /// `stored` itself, or `buffer` when the characters have to be mapped.
    const uint8_t* LoadString(const uint8_t* stored, StringKey& buffer) const;

    Form mForm = Form::kULong;
    uint32_t mWidth = 0;
    /// The volume's order for the types that follow it, else the machine's.
    ByteOrder mKeyOrder = kNativeByteOrder;
    BucketFunction mBucketOf = nullptr;
    const KRT_Language* mLanguage = nullptr;
    /// The size of the longest key, when the field cuts values to it; else 0.
    uint32_t mCutKeySize = 0;
};

}  // namespace quenlo
