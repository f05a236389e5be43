// QBLOB, QText and QPicture.

#include <algorithm>
#include <new>

#include "core/base/scope_guard.h"
#include "core/text/language.h"
#include "host/classes/field_class.h"
#include "kernel/fields/blob_fields.h"

namespace quenlo {
namespace {

using Text = std::string_view;

/// Reads straight into a new host string, which is as long as what was read. A record without a value reads
/// as zeros.
HostString* ReadIntoString(const QNK_BLOB& field, uint32_t count, uint32_t offset) {
    // The host keeps string lengths in a signed 32-bit integer, so a count such as 0x80000000
    // would turn negative in the cast below. It is turned away before anything is allocated.
    if (count > INT32_MAX)
        throw std::bad_alloc();
    // Owned here until the release at the end, so a read that throws does not leak the string.
    OwnedString string(REALBuildString(nullptr, static_cast<int32_t>(count)));
    if (!string)
        return nullptr;
    // The text starts one byte into the buffer, which is why the terminator below also counts from
    // 1.
    const MutableBytes text(reinterpret_cast<uint8_t*>(string->buffer + 1), count);
    // The length becomes what was really read. If 10 bytes are asked for and 4 arrive, the length
    // is 4 and the terminator goes to buffer[5], right behind the last byte read.
    if (field.HasData())
        string->length = field.ReadData(text, offset);
    else
        std::fill(text.begin(), text.end(), 0);
    string->buffer[1 + string->length] = '\0';
    return string.release();
}

/// Nil for an empty value.
template <class Field>
HostString* ReadAll(Field& field) {
    // The empty case leaves before ReadIntoString, which would otherwise build a string of length
    // zero instead of giving nil.
    const uint32_t size = field.GetDataSize();
    return size != 0 ? ReadIntoString(field, size, 0) : nullptr;
}

HostString* ReadPiece(QNK_BLOB& field, uint32_t count, uint32_t offset) {
    // The sum is taken in 64 bits: in 32 bits an offset of 0xFFFFFFFF plus a count of 2 would wrap
    // to 1 and pass. The end may equal the data size, so 10 bytes at offset 90 of a 100-byte value
    // fit and 11 do not. Without a value the offset plays no part, and only the count is limited,
    // because the result is all zeros.
    const bool fits = field.HasData() ? uint64_t{offset} + count <= field.GetDataSize() : count <= INT32_MAX;
    Require(fits, ErrorCode::kEndOfBLOB);
    return ReadIntoString(field, count, offset);
}

template <class Field>
void WriteAll(Field& field, Bytes data) {
    field.WriteData(data);
}

/// Taken as unsigned, a negative offset would give a record without a value gigabytes of zeros.
void WritePiece(QNK_BLOB& field, Bytes data, int32_t offset) {
    // Must come before the cast, after which -1 would be 4294967295 and no longer look negative.
    Require(offset >= 0, ErrorCode::kEndOfBLOB);
    field.WriteData(data, static_cast<uint32_t>(offset));
}

// QBLOB.

void ConstructBlob(HostObject& self, Text name, uint32_t segmentSize) {
    // The new field is handed over to DeclareField. The constructors of QText and QPicture, which
    // have QBLOB as their superclass, also set replacesDeclaration; this one does not.
    DeclareField(self, std::make_unique<QNK_BLOB>(name, segmentSize));
}

// Only a QPicture holds pictures. A BLOB still reports a value that is too short for a picture's header.
HostObject* GetNoPicture(QNK_BLOB& field) {
    // The bytes are thrown away. The read is made only for the error it can raise, and an empty
    // value skips it and simply gives nil.
    uint8_t header[8];
    if (field.GetDataSize() != 0)
        field.ReadData(header);
    return nullptr;
}

// Accepted and ignored, so the value of the BLOB stays as it was. QPicture declares a method of
// the same signature that does store the picture.
void SetNoPicture(QNK_BLOB& /*field*/, HostObject* /*picture*/) {}

// clang-format off
HostPropertyRecord gBlobProperties[] = {
    Property("SegmentSize",
        Get<"GetSegmentSize...", kReset, &QNK_BLOB::GetSegmentSize>(),
        Set<"SetSegmentSize...", kReset, &QNK_BLOB::SetSegmentSize>()),
    Property("Compressed",
        Get<"BLOB_GetCompressed...", kReset, GetFlag<QNK_BLOB, FieldFlag::kCompressed>>(),
        Set<"BLOB_SetCompressed...", kReset, SetFlag<QNK_BLOB, FieldFlag::kCompressed>>()),
};

HostMethodRecord gBlobMethods[] = {
    Method<"BLOB_Ctor...", kKeep, ConstructBlob>("QBLOB(inName as String, inSegmentSize as integer)"),
    Method<"GetDataSize_BLOB...", kKeep, &QNK_BLOB::GetDataSize>("GetDataSize as Integer"),
    Method<"Delete_BLOB...", kKeep, &QNK_BLOB::DeleteData>("DeleteData"),
    Method<"ReadRawData_BLOB...", kKeep, ReadAll<QNK_BLOB>>("ReadRawData as String"),
    Method<"ReadRawData_BLOB1...", kKeep, ReadPiece>(
        "ReadRawData(inHowMuch as Integer, inOffset as Integer) as String"),
    Method<"WriteRawData_BLOB...", kKeep, WriteAll<QNK_BLOB>>("WriteRawData(inData as String)"),
    Method<"WriteRawData_BLOB1...", kKeep, WritePiece>(
        "WriteRawData(inData as String, inOffset as Integer)"),
    Method<"GetPicture_BLOB...", kReset, GetNoPicture>("GetPicture as Picture"),
    Method<"SetPicture_BLOB...", kReset, SetNoPicture>("SetPicture(Pic as Picture)"),
};
// clang-format on

// QText.

void ConstructText4(HostObject& self, Text name, uint32_t segmentSize, Text language, int32_t hostFlags) {
    // The other two QText constructors end up here, so a change to how a text field is declared
    // belongs in this place.
    DeclareField(self, std::make_unique<QNK_Text>(name, segmentSize, language, FlagsFromHost(hostFlags)),
                 {.replacesDeclaration = true});
}

void ConstructText3(HostObject& self, Text name, uint32_t segmentSize, Text language) {
    ConstructText4(self, name, segmentSize, language, 0);
}

void ConstructText2(HostObject& self, Text name, uint32_t segmentSize) {
    ConstructText4(self, name, segmentSize, {}, 0);
}

// Named because two places need the same entry: the Value property and GetTextValue at the end of
// the file.
constexpr FixedText kGetTextEntry = "Text_GetValue...";
constexpr FixedText kSetTextEntry = "Text_SetValue...";

// clang-format off
HostPropertyRecord gTextProperties[] = {
    Property("Language",
        Get<"Text_GetLanguage...", kKeep, GetLanguageName<QNK_Text>>(),
        Set<"Text_SetLanguage...", kKeep, &QNK_Text::SetLanguage>()),
    Property("Value",
        Get<kGetTextEntry, kKeep, ReadAll<QNK_Text>>(),
        Set<kSetTextEntry, kKeep, WriteAll<QNK_Text>>()),
    Property("IndexByWords",
        Get<"Text_GetByWords...", kKeep, GetFlag<QNK_Text, FieldFlag::kByWords>>(),
        Set<"Text_SetByWords...", kReset, SetFlag<QNK_Text, FieldFlag::kByWords>>()),
};

// GetString and SetString have no code of their own for the value. They go through GetTextValue
// and SetTextValue, which call the entry points of the Value property.
HostMethodRecord gTextMethods[] = {
    Method<"Text_Ctor...", kKeep, ConstructText2>("QText(inName as String, inSegmentSize as integer)"),
    Method<"Text_Ctor2...", kKeep, ConstructText3>(
        "QText(inName as String, inSegmentSize as integer, inLanguage as String)"),
    Method<"Text_Ctor22...", kKeep, ConstructText4>(
        "QText(inName as String, inSegmentSize as integer, inLanguage as String, inFlags as integer)"),
    Method<"Text_GetString...", kKeep, GetTextValue>("GetString() as String"),
    Method<"Text_SetString...", kKeep, SetTextValue>("SetString(inStr as String)"),
};
// clang-format on

// QPicture.

void ConstructPicture(HostObject& self, Text name, uint32_t segmentSize) {
    DeclareField(self, std::make_unique<QNK_Picture>(name, segmentSize), {.replacesDeclaration = true});
}

HostObject* GetPicture(QNK_Picture& field) {
    platform::BitmapBlock bitmap = field.GetPicture();
    // Without a bitmap the host is not called and the result is nil.
    HostObject* picture = bitmap ? REALBuildPictureFromDIB(bitmap.get(), 1) : nullptr;
    // A picture that was built takes over the block, so it must not be freed here as well. If the
    // host built none, the block is still ours and is freed on return.
    if (picture)
        static_cast<void>(bitmap.release());
    return picture;
}

void SetPicture(QNK_Picture& field, HostObject* picture, uint16_t quality) {
    // A nil picture leaves the stored one alone; it does not clear the field.
    if (!picture)
        return;
    HostPictureDescription description = {};
    lockPictureDescription(picture, &description);
    // Set up right after the lock, so the picture is unlocked on each way out, including a failed
    // Require.
    const ScopeGuard unlock([&] { unlockPictureDescription(picture); });
    if (description.bitmap && field.GetStored())
        Require(field.SetPicture(description.bitmap, quality), ErrorCode::kField);
}

constexpr FixedText kSetPictureEntry = "SetPicture_PICT2...";

void SetPictureAtDefaultQuality(HostObject& self, HostObject* picture) {
    constexpr int32_t kDefaultQuality = 50;
    // Goes through the entry point of the two-argument method, which turns the host object into
    // the QNK_Picture that SetPicture needs.
    kEntryPoint<kSetPictureEntry, kReset, SetPicture>(&self, picture, kDefaultQuality);
}

void PutJPG(QNK_Picture& field, HostString* jpeg) {
    if (jpeg)
        field.PutJPG(AsBytes(BytesOf(jpeg)));
}

HostMethodRecord gPictureMethods[] = {
    Method<"Picture_Ctor...", kKeep, ConstructPicture>(
        "QPicture(inName as String, inSegmentSize as integer)"),
    Method<"GetPicture_PICT...", kReset, GetPicture>("GetPicture as Picture"),
    Method<"SetPicture_PICT...", kReset, SetPictureAtDefaultQuality>("SetPicture(Pic as Picture)"),
    Method<kSetPictureEntry, kReset, SetPicture>("SetPicture(Pic as Picture, inQuality as Integer)"),
    Method<"Picture_GetJPG...", kReset, &QNK_Picture::GetJPG>("GetJPG() as String"),
    Method<"Picture_PutJPG...", kReset, PutJPG>("PutJPG(inJPG as String)"),
};

// QBLOB stands before the two classes that name it as their superclass, since the order here is
// the order of registration.
FieldClass gClasses[] = {
    Subclass(FieldType::kBLOB, "QBLOB", "QField", gBlobProperties, gBlobMethods),
    Subclass(FieldType::kText, "QText", "QBLOB", gTextProperties, gTextMethods),
    Subclass(FieldType::kPicture, "QPicture", "QBLOB", {}, gPictureMethods),
};

}  // namespace

std::span<FieldClass> BlobClasses() {
    return gClasses;
}

HostString* GetTextValue(HostObject& self) {
    return kEntryPoint<kGetTextEntry, kKeep, ReadAll<QNK_Text>>(&self);
}

void SetTextValue(HostObject& self, HostString* text) {
    kEntryPoint<kSetTextEntry, kKeep, WriteAll<QNK_Text>>(&self, text);
}

}  // namespace quenlo
