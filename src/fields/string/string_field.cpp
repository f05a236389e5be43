/*
 * Holds a text, or a counted binary value, in a fixed-size buffer and moves it to and from slots
 * of the same size in the value file. Setters fill the buffer and then call MarkSet; ReadValue and
 * WriteValue map the characters on a volume of the other byte order. The maximum length lives in
 * the column, which copies of the field share, so after construction it changes through
 * TakeMaxLength, together with the buffers. SetMaxLength adds the work that stored values and
 * pending edits need.
 */
#include "fields/string/string_field.h"

#include <cstring>

#include "core/base/scope_guard.h"
#include "core/text/ascii.h"
#include "core/text/date_time.h"
#include "core/text/number_text.h"
#include "core/text/value_text.h"
#include "core/volume/file_stream.h"
#include "fields/base/type_names.h"
#include "fields/blob/blob_field.h"
#include "fields/string/char_mapping.h"

namespace quenlo {
namespace {

constexpr std::string_view kQuotes = "'\"";

/// The count in front of a binary value.
using BinaryCount = uint16_t;

/// The first versions of the structure stream with a language word, and with two bytes of maximum length.
constexpr uint32_t kFormatWithLanguage = 2;
constexpr uint32_t kFormatWithWideLength = 0x124;

// On empty text `find_first_of` gives npos, so nothing is removed.
void SkipQuote(std::string_view& text) {
    if (text.find_first_of(kQuotes) == 0)
        text.remove_prefix(1);
}

}  // namespace

BF_STRING::BF_STRING(FieldSeed seed, uint16_t maxLength, FieldFlags flags)
    : BF_STRING(seed, FieldType::kString, maxLength, flags, 1) {}

BF_STRING::BF_STRING(FieldSeed seed, FieldType type, uint16_t maxLength, FieldFlags flags, uint8_t spareBytes)
    : TextKeyedField(seed, type, static_cast<FieldFlags>(flags | FieldFlag::kStored),
                     uint32_t{maxLength} + spareBytes),
      mSpareBytes(spareBytes) {
    if (!seed.IsCopy())
        Column().settings.maxLength = maxLength;
}

void BF_STRING::TakeMaxLength(uint16_t length) {
    // The buffers first, so that no copy is left with one shorter than the length.
    SetValueSize(uint32_t{length} + mSpareBytes);
    Column().settings.maxLength = length;
}

void BF_STRING::SetMaxLength(uint16_t length, bool save) {
    if (length == GetMaxLength() || IsReadOnly())
        return;
    if (!GetTable()) {
        TakeMaxLength(length);
        return;
    }
    // Checked before anything changes: in a unique column, "abcd" and "abce" would both become
    // "abc" at length 3, and the exception then leaves the column as it was.
    if (length < GetMaxLength())
        RequireDistinctWhenCut(length);
    const std::unique_ptr<KRT_BaseField> sibling = MakeSibling();
    auto& resized = static_cast<BF_STRING&>(*sibling);
    resized.TakeMaxLength(length);
    // Tells ConvertValue that the source is this same column under its old length, so that bytes
    // are copied and not converted as text.
    resized.mIsResizing = true;

    // The copies get new buffers, in which a pending edit would give way to the stored value; it stays, cut
    // to the new length, as the pending edits of the other fields do.
    // A binary value's length is its own, not the stored value's that the new buffer takes.
    struct PendingEdit {
        BF_STRING* copy;
        std::string bytes;
        uint32_t length;
        bool null;
    };
    std::vector<PendingEdit> pending;
    for (KRT_BaseField* const copy : Column().copies) {
        if (copy->IsChanged())
            pending.push_back(
                {static_cast<BF_STRING*>(copy),
                 std::string(reinterpret_cast<const char*>(copy->GetBuffer()), copy->GetValueSize()),
                 copy->GetLength(), copy->GetNullFlag()});
    }
    // Set up before the resize, so that the edits are put back once it ends. From length 10 to 4,
    // a text of 7 gets length 4 from Fill; from 10 to 20, Fill returns the 11 bytes of the old
    // buffer, and the minimum keeps 7.
    const ScopeGuard keepPending([&] {
        for (const PendingEdit& edit : pending) {
            if (edit.null) {
                edit.copy->SetNull();
            } else {
                edit.copy->SetLength(std::min(edit.length, edit.copy->Fill(AsBytes(edit.bytes))));
                edit.copy->MarkSet();
            }
        }
    });
    ResizeLike(resized, save);
}

uint32_t BF_STRING::Fill(Bytes bytes) {
    const auto length = static_cast<uint32_t>(std::min<size_t>(bytes.size(), GetMaxLength()));
    // An empty view may have a null pointer, which must not reach `memmove`. A plain `memcpy`
    // would not do for the rest, as `bytes` may lie in the buffer itself.
    if (length != 0)
        std::memmove(GetBuffer(), bytes.data(), length);
    std::memset(GetBuffer() + length, 0, GetValueSize() - length);
    return length;
}

void BF_STRING::SetString(std::string_view text) {
    Fill(AsBytes(UpToNul(text)));
    MarkSet();
}

uint16_t BF_STRING::GetBinaryValue(MutableBytes out) {
    RequireUnlocked();
    Calculate();
    if (GetMaxLength() < sizeof(BinaryCount))
        return 0;
    // The first two bytes may be anything, as when the buffer holds a text, so the count is held
    // to the room behind it and to `out`. With a maximum length of 10, a count of 50 yields at
    // most 8 bytes.
    const size_t count = std::min<size_t>({Load<BinaryCount>(GetBuffer(), ByteOrder::kLittleEndian),
                                           GetMaxLength() - sizeof(BinaryCount), out.size()});
    std::copy_n(GetBuffer() + sizeof(BinaryCount), count, out.begin());
    return static_cast<uint16_t>(count);
}

void BF_STRING::SetBinaryValue(Bytes data) {
    Clear();
    if (GetMaxLength() >= sizeof(BinaryCount)) {
        const size_t count = std::min(data.size(), GetMaxLength() - sizeof(BinaryCount));
        Store(GetBuffer(), static_cast<BinaryCount>(count), ByteOrder::kLittleEndian);
        std::copy_n(data.begin(), count, GetBuffer() + sizeof(BinaryCount));
    }
    MarkSet();
}

std::optional<std::string> BF_STRING::ParseValue(std::string_view& text) {
    // From `'abc', 5` the value is `abc`, and `, 5` is left in `text`. Without a closing quote the
    // value runs to the end.
    SkipQuote(text);
    const std::string_view value = text.substr(0, text.find_first_of(kQuotes));
    text.remove_prefix(value.size());
    SkipQuote(text);
    return std::string(value);
}

Bytes BF_STRING::ToStoredChars(Bytes text) {
    if (!GetValueFile()->IsSwapped())
        return text;
    mMappedChars.resize(text.size());
    KRT_MapCharsToOtherOrder(text.data(), mMappedChars.data(), text.size());
    return mMappedChars;
}

void BF_STRING::FromStoredChars(MutableBytes text) const {
    if (!text.empty() && GetValueFile()->IsSwapped())
        KRT_MapCharsFromOtherOrder(text.data(), text.data(), text.size());
}

uint32_t BF_STRING::ReadValue(RecID record, void* out) {
    const MutableBytes slot(static_cast<uint8_t*>(out), KRT_BaseField::ReadValue(record, out));
    FromStoredChars(slot);
    if (!slot.empty())
        slot.back() = 0;  // Even a damaged slot is a terminated text.
    return static_cast<uint32_t>(slot.size());
}

// The whole slot is mapped, a binary value with its count included, and ReadValue reverses it byte
// for byte. The buffer keeps its own characters, as the mapping goes to mMappedChars.
void BF_STRING::WriteValue(RecID record) {
    const Bytes slot = ToStoredChars({GetBuffer(), GetValueSize()});
    GetValueFile()->WriteTo(SlotOffset(record, GetValueSize()), slot.data(), GetValueSize());
}

void BF_STRING::ConvertValue(KRT_BaseField& source) {
    if (IsSameColumn(source) || mIsResizing) {
        // SetString would stop at the first NUL: a binary count of 5 is stored as 05 00, and just
        // its first byte would survive.
        Fill({source.GetBuffer(), source.GetValueSize()});  // It may be a binary value.
    } else if (IsStringType(source.GetType())) {
        SetString(TextOf(source));
    } else if (source.GetType() == FieldType::kText) {
        SetString(static_cast<const BF_BLOB&>(source).ReadAll(GetMaxLength()));
    } else {
        if (FieldDataBase* const database = source.GetDataBase())
            SetCurrentDateFormat(database->GetDateFormat());
        SetString(KRT_ValueToText({source.GetBuffer(), source.GetValueSize()}, source.GetType()));
    }
}

bool BF_STRING::Evaluate(CompiledMethod& method, const MethodInput& input) {
    char* const text = reinterpret_cast<char*>(GetBuffer());
    // The room includes one byte for the terminator, so the field needs at least one spare byte.
    const size_t length = method.GetString(input, {text, GetMaxLength() + 1U});
    std::memset(text + length, 0, GetValueSize() - length);
    SetLength(method.IsNull() ? 0 : static_cast<uint32_t>(length));
    return true;
}

IndexKind BF_STRING::GetIndexKind() const {
    // Records may share a word, so an index by words cannot be unique.
    const bool unique = HasFlag(FieldFlag::kUnique) && !HasFlag(FieldFlag::kByWords);
    return unique ? IndexKind::kUniqueString : IndexKind::kString;
}

std::string_view BF_STRING::GetKeySource(uint32_t /*length*/, std::string& /*scratch*/) const {
    return GetString();
}

void BF_STRING::LoadProperties(FieldCatalogue& catalogue) {
    KRT_BaseField::LoadProperties(catalogue);
    TakeMaxLength(LoadMaxLength(catalogue));
    LoadLanguage(catalogue);
}

void BF_STRING::TakeStoredMaxLength(FieldCatalogue& catalogue) {
    TakeMaxLength(LoadMaxLength(catalogue, false));
}

RecID BF_STRING::SaveProperties() {
    const RecID item = KRT_BaseField::SaveProperties();
    SaveProperty(FieldProperty::kMaxLength, GetMaxLength());
    SaveLanguage();
    return item;
}

void BF_STRING::ReadFromStream(KRT_FileStream& stream, uint32_t formatVersion) {
    KRT_BaseField::ReadFromStream(stream, formatVersion);
    // The parts must be read in the order in which WriteToStream puts them.
    TakeMaxLength(formatVersion >= kFormatWithWideLength ? stream.Get<uint16_t>() : stream.Get<uint8_t>());
    if (formatVersion >= kFormatWithLanguage)
        ReadLanguageWord(stream);
}

void BF_STRING::WriteToStream(KRT_FileStream& stream) const {
    KRT_BaseField::WriteToStream(stream);
    // GetMaxLength returns a uint16_t, which makes this the two-byte form that ReadFromStream
    // expects from format 0x124 on.
    stream.Put(GetMaxLength());
    WriteLanguageWord(stream);
}

}  // namespace quenlo
