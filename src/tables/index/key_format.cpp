/*
 * Brings keys into an order of unsigned 64-bit ordinals and carries them between memory and page.
 * The constructor settles form, width and byte order from the field's type. `MakeEntry` prepares a
 * key in the machine's order, `StoreKey` writes it in `mKeyOrder`, and whatever reads a stored key
 * must undo that order first. Numbers are settled by their ordinals, strings in the end by their
 * full text.
 */
#include "tables/index/key_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/partition_point.h"
#include "core/text/language.h"
#include "fields/base/base_field.h"
#include "fields/string/char_mapping.h"

namespace quenlo {
namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;

template <class Integer>
uint64_t OrdinalOfInteger(Integer value) {
    // A type under eight bytes moves to the upper half, so `GetDigest` finds the low half free for
    // a record. The cast extends the sign, and flipping the top bit puts negative values first:
    // for an `int16_t`, -1 gives 0x7FFFFFFF00000000, 0 gives 0x8000000000000000 and 1 gives
    // 0x8000000100000000.
    const uint64_t bits = static_cast<uint64_t>(value) << (sizeof(Integer) == 8 ? 0 : 32);
    return std::is_signed_v<Integer> ? bits ^ kTopBit : bits;
}

// All NaNs are one key, below every number, and so are the two zeros one key.
template <class Bits, class Real>
uint64_t OrdinalOfReal(Real value) {
    if (std::isnan(value))
        return 0;
    constexpr Bits kSign = Bits{1} << (8 * sizeof(Bits) - 1);
    // Complementing a negative number reverses the order of magnitudes, and setting the sign bit
    // lifts the others above it: as floats, -1 becomes 0x407FFFFF, either zero 0x80000000 and 1
    // becomes 0xBF800000, before the shift.
    const Bits bits = value == 0 ? 0 : std::bit_cast<Bits>(value);
    return OrdinalOfInteger<Bits>((bits & kSign) != 0 ? ~bits : bits | kSign);
}

uint64_t OrdinalOfString(const uint8_t* key, uint32_t skipped = 0) {
    const uint8_t* characters = key + 1 + skipped;
    if (key[0] >= skipped + sizeof(uint64_t))
        return Load<uint64_t>(characters, ByteOrder::kBigEndian);
    // A whole load could run past the end of a short key, so its bytes are put together singly
    // with zeros behind them: "ab" gives 0x6162000000000000. With `skipped` at or beyond the
    // length the result is 0.
    uint64_t ordinal = 0;
    for (uint32_t i = 0; skipped + i < key[0]; ++i)
        ordinal |= uint64_t{characters[i]} << (56 - 8 * i);
    return ordinal;
}

}  // namespace

KeyFormat::KeyFormat(const KRT_BaseField& field, ByteOrder volumeOrder)
    : mBucketOf(field.GetKeyTraits().bucketOf) {
    struct Row {
        FieldType type;
        Form form;
        uint8_t width;
        bool followsVolume;
    };
    static constexpr Row kRows[] = {
        {FieldType::kByte, Form::kByte, 1, false},
        {FieldType::kShort, Form::kShort, 2, true},
        {FieldType::kUShort, Form::kUShort, 2, true},
        {FieldType::kMedium, Form::kMedium, 3, false},
        {FieldType::kUMedium, Form::kUMedium, 3, false},
        {FieldType::kLong, Form::kLong, 4, true},
        {FieldType::kDate, Form::kLong, 4, true},
        {FieldType::kULong, Form::kULong, 4, true},
        {FieldType::kTime, Form::kULong, 4, true},
        {FieldType::kObjectPtr, Form::kULong, 4, true},
        {FieldType::kRecID, Form::kULong, 4, false},
        {FieldType::kFloat, Form::kFloat, 4, true},
        {FieldType::kLLong, Form::kLLong, 8, true},
        {FieldType::kDateTime, Form::kLLong, 8, true},
        {FieldType::kULLong, Form::kULLong, 8, true},
        {FieldType::kDouble, Form::kDouble, 8, true},
        {FieldType::kString, Form::kString, 0, true},
        {FieldType::kVarChar, Form::kString, 0, true},
        {FieldType::kText, Form::kString, 0, true},
        {FieldType::kFixedBinary, Form::kString, 0, false},
        {FieldType::kVarBinary, Form::kString, 0, false},
        {FieldType::kUnknown, Form::kULong, 4, false},  // The pointer from a child table to its parent.
    };
    const Row* row = std::find_if(std::begin(kRows), std::end(kRows),
                                  [&](const Row& candidate) { return candidate.type == field.GetType(); });
    // A type without a row fails here; there is no default form.
    Require(row != std::end(kRows));
    mForm = row->form;
    mWidth = row->width;
    mKeyOrder = row->followsVolume ? volumeOrder : kNativeByteOrder;

    const KRT_Language* language = field.GetSettings().language;
    // A bytewise language is dropped, since plain comparison gives its order and keeps the
    // ordinals useful.
    if (mForm == Form::kString && language != nullptr && !language->IsBytewise())
        mLanguage = language;
    if (mForm == Form::kString) {
        StringKey longest{};
        longest[0] = UINT8_MAX;
        // The field is asked about a key of 255 characters, and its 256 bytes are kept if such
        // keys are cut. `GetKeySize` needs `mWidth`, already 0 here.
        mCutKeySize = field.IsCutKey(longest.data()) ? GetKeySize(longest.data()) : 0;
    }
}

template <class Use>
auto KeyFormat::WithReader(ByteOrder order, Use use) const {
    using Key = const uint8_t*;
    // The form is examined once and `use` is compiled for each reader, so `CountBelow` runs a
    // whole search without branching on it again.
    switch (mForm) {
        case Form::kByte: return use([](Key key) { return OrdinalOfInteger(*key); });
        case Form::kShort: return use([=](Key key) { return OrdinalOfInteger(Load<int16_t>(key, order)); });
        case Form::kUShort: return use([=](Key key) { return OrdinalOfInteger(Load<uint16_t>(key, order)); });
        case Form::kMedium: return use([](Key key) { return OrdinalOfInteger(LoadMedium(key)); });
        case Form::kUMedium: return use([](Key key) { return OrdinalOfInteger(LoadUMedium(key)); });
        case Form::kLong: return use([=](Key key) { return OrdinalOfInteger(Load<int32_t>(key, order)); });
        case Form::kULong: return use([=](Key key) { return OrdinalOfInteger(Load<uint32_t>(key, order)); });
        case Form::kFloat:
            return use([=](Key key) { return OrdinalOfReal<uint32_t>(Load<float>(key, order)); });
        case Form::kLLong: return use([=](Key key) { return OrdinalOfInteger(Load<int64_t>(key, order)); });
        case Form::kULLong: return use([=](Key key) { return OrdinalOfInteger(Load<uint64_t>(key, order)); });
        case Form::kDouble:
            return use([=](Key key) { return OrdinalOfReal<uint64_t>(Load<double>(key, order)); });
        case Form::kString: break;
    }
    Throw(ErrorCode::kAssertionFail);
}

IndexEntry KeyFormat::MakeEntry(const void* key, RecID record) const {
    const auto* bytes = static_cast<const uint8_t*>(key);
    return {.key = bytes,
            .ordinal = GetOrdinal(bytes),
            .record = record,
            .keySize = static_cast<uint16_t>(GetKeySize(bytes)),
            .bucket = mBucketOf != nullptr ? mBucketOf(key) : uint8_t{0}};
}

uint64_t KeyFormat::GetOrdinal(const uint8_t* key) const {
    if (mForm == Form::kString)
        return mLanguage != nullptr ? 0 : OrdinalOfString(key);
    return WithReader(kNativeByteOrder, [&](auto read) { return read(key); });
}

void KeyFormat::StoreKey(uint8_t* stored, const IndexEntry& entry) const {
    std::memcpy(stored, entry.key, entry.keySize);
    if (mKeyOrder == kNativeByteOrder)
        return;
    // The count byte stays as it is. Only numbers that follow the volume get to the reversal;
    // medium keys, for one, keep the machine's order.
    if (mForm == Form::kString)
        KRT_MapCharsToOtherOrder(stored + 1, stored + 1, stored[0]);
    else
        std::reverse(stored, stored + mWidth);
}

const uint8_t* KeyFormat::LoadString(const uint8_t* stored, StringKey& buffer) const {
    if (mKeyOrder == kNativeByteOrder)
        return stored;
    buffer[0] = stored[0];
    KRT_MapCharsFromOtherOrder(stored + 1, buffer.data() + 1, stored[0]);
    return buffer.data();
}

uint64_t KeyFormat::LoadOrdinal(const uint8_t* stored) const {
    return WithReader(mKeyOrder, [&](auto read) { return read(stored); });
}

// A string spreads characters 1 to 8 and 9 to 16 over the halves; under a language both are 0 and
// settle nothing. A byte key counts only by its record. An unsigned four-byte key 5 with record 7
// gives 0x0000000500000007, while a wider key leaves the record to the fine half.
EntryDigest KeyFormat::GetDigest(const IndexEntry& entry) const {
    if (mForm == Form::kString)
        return {entry.ordinal, mLanguage != nullptr ? 0 : OrdinalOfString(entry.key, sizeof(uint64_t))};
    if (mForm == Form::kByte)
        return {entry.record, 0};
    return HasFineDigests() ? EntryDigest{entry.ordinal, entry.record}
                            : EntryDigest{entry.ordinal | entry.record, 0};
}

EntryDigest KeyFormat::GetStoredDigest(const uint8_t* stored, RecID record) const {
    if (mForm == Form::kString) {
        // `buffer` has to live until the digest is made, because the entry may point into it.
        StringKey buffer;
        return GetDigest(MakeEntry(LoadString(stored, buffer), record));
    }
    IndexEntry entry{};
    // The digest of a byte key ignores the ordinal, so `stored` is not read and may be null.
    entry.ordinal = mForm != Form::kByte ? LoadOrdinal(stored) : 0;
    entry.record = record;
    return GetDigest(entry);
}

int KeyFormat::Compare(const IndexEntry& entry, const uint8_t* stored) const {
    if (mForm != Form::kString) {
        const uint64_t ordinal = LoadOrdinal(stored);
        return int{entry.ordinal > ordinal} - int{entry.ordinal < ordinal};
    }
    StringKey buffer;
    const std::string_view text = GetText(LoadString(stored, buffer));
    return mLanguage != nullptr ? mLanguage->Compare(GetText(entry.key), text)
                                : GetText(entry.key).compare(text);
}

uint32_t KeyFormat::CountBelow(const IndexEntry& entry, const uint8_t* stored, uint32_t stride,
                               uint32_t count) const {
    // Equal keys are not counted: for 5 among 3, 5, 5, 9 the result is 1, the slot of the first 5.
    return WithReader(mKeyOrder, [&](auto read) {
        return PartitionPoint(count,
                              [&](uint32_t index) { return read(stored + index * stride) < entry.ordinal; });
    });
}

}  // namespace quenlo
