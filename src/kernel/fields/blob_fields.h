// The kernel fields of values of any length. Their bytes are stored as they are written; the record refers
// to them once it is added or updated.

#pragma once

#include <cstdint>

#include "fields/base/type_names.h"
#include "kernel/fields/field.h"
#include "platform/bitmap.h"

namespace quenlo {

class QNK_BLOB : public QNK_Field {
public:
    static constexpr FieldType kType = FieldType::kBLOB;
    static constexpr bool Covers(FieldType type) { return IsBlobType(type); }

    QNK_BLOB(std::string_view name, uint32_t segmentSize)
        : QNK_BLOB(name, FieldType::kBLOB, 0, segmentSize) {}

    /// As declared until it is set; a bound field then reports what the storage made of it.
    uint32_t GetSegmentSize() const { return mSegmentSize; }
    void SetSegmentSize(uint32_t size);

    /// Whether the current record has a value, be it of no bytes.
    bool HasData() const;
    /// The length of the value, uncompressed.
    uint32_t GetDataSize() const;

    /// Fills `buffer` from `offset` on, and returns the number of bytes read.
    uint32_t ReadData(MutableBytes buffer, uint32_t offset = 0) const;
    /// Offset 0 starts a new value. Any other overwrites and extends the value, and gives `kEndOfBLOB` when
    /// it lies beyond its end.
    void WriteData(Bytes data, uint32_t offset = 0);
    void DeleteData();
    void Truncate(uint32_t size);

    void SaveToDiskFile(std::string_view path) const;
    void LoadFromDiskFile(std::string_view path);

protected:
    QNK_BLOB(std::string_view name, FieldType type, FieldFlags flags, uint32_t segmentSize)
        : QNK_Field(name, type, flags), mSegmentSize(segmentSize) {}

    void ApplyParameters(FieldParameters& parameters) const override;
    void TakeParameters() override;

private:
    uint32_t mSegmentSize;
};

class QNK_Text final : public QNK_BLOB {
public:
    static constexpr FieldType kType = FieldType::kText;
    static constexpr bool Covers(FieldType type) { return type == kType; }

    /// Of `flags` only `kByWords` counts. A language that is empty or not known means the default one.
    QNK_Text(std::string_view name, uint32_t segmentSize, std::string_view language = {},
             FieldFlags flags = 0);

    const KRT_Language& GetLanguage() const;
    void SetLanguage(std::string_view name);

    /// The records whose text contains a match, as LIKE and as REGEX find them.
    std::optional<KRT_BitSet> FindRegEx(std::string_view pattern, bool caseSensitive) const;
    std::optional<KRT_BitSet> FindRegExAll(std::string_view pattern, bool caseSensitive) const;

private:
    void ApplyParameters(FieldParameters& parameters) const override;
    void TakeParameters() override;

    const KRT_Language* mLanguage;
};

class QNK_Picture final : public QNK_BLOB {
public:
    static constexpr FieldType kType = FieldType::kPicture;
    static constexpr bool Covers(FieldType type) { return type == kType; }

    QNK_Picture(std::string_view name, uint32_t segmentSize, FieldFlags flags = 0)
        : QNK_BLOB(name, FieldType::kPicture, flags, segmentSize) {}

    /// A new 24-bit bitmap; null when there is no picture or it cannot be decoded.
    platform::BitmapBlock GetPicture() const;
    /// Stores `bitmap` as a JPEG of that quality, which is limited to 100. False when nothing was stored.
    bool SetPicture(platform::BitmapHandle bitmap, uint16_t quality);

    /// The JPEG data from its start-of-image mark on; empty when the value holds none.
    std::string GetJPG() const;
    /// Stores `jpeg` without looking at it.
    void PutJPG(Bytes jpeg);
};

}  // namespace quenlo
