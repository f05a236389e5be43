#pragma once

// The value file of a BLOB is that of a ULong: for each record the first block of its chain in the column's
// BLOB file (see blob_file.h), or 0 for NULL. In a Compressed column every chain holds a zlib stream.

#include <vector>

#include "fields/numeric/numeric_field.h"

namespace quenlo {

class BlobStore;
class ChainSlots;
class HeldChains;
class KRT_BLOBFile;

/// A column of byte strings of any length. The buffer holds only the number of the value's first block; the
/// bytes go to the BLOB file as they are written. Lengths and offsets count bytes before compression. The
/// data of a method field is its formula's text, computed whenever it is asked for.
///
/// A chain belongs to one record. A new one is *pending* until a record is written with it; if none ever is,
/// its blocks stay as orphans. Writing a record whose old value is loaded releases the chain that it
/// replaces, and copies a chain that another record holds; through `HeldChains` it keeps the replaced chain
/// until the record's other columns are written. Before a record is added, call `DetachValue`.
class BF_BLOB : public BF_ULONG {
public:
    static constexpr uint32_t kDefaultSegmentSize = 1024;
    static constexpr uint32_t kMinSegmentSize = 128;

    explicit BF_BLOB(FieldSeed seed, FieldFlags flags = 0) : BF_BLOB(seed, FieldType::kBLOB, flags) {}

    /// `field` as a column whose values have chains: a stored BLOB, Text or Picture field; else null.
    static BF_BLOB* StoredIn(KRT_BaseField& field);

    /// The length of the current value; 0 for NULL.
    uint32_t GetDataSize() const;

    /// Fills `buffer` from `offset` on and returns its size. Bytes beyond the value give `kEndOfBLOB`, and
    /// NULL reads as zeros. A method field copies what there is and returns how much that was.
    virtual uint32_t ReadData(MutableBytes buffer, uint32_t offset = 0) const;
    /// The first `maxLength` bytes of the value, or all that it has.
    std::string ReadAll(uint32_t maxLength = UINT32_MAX) const;

    /// At offset 0, `data` becomes the value. Elsewhere it overwrites or extends the value, where it lies; a
    /// gap behind the value gives `kEndOfBLOB`, except that NULL counts as zeros. After a failure the field
    /// has its earlier chain and length. A compressed value that is changed in pieces is compressed once,
    /// when its record is written.
    virtual void WriteData(Bytes data, uint32_t offset = 0);
    /// Cuts the value, or extends it with zeros. NULL stays NULL.
    void Truncate(uint32_t length);
    /// Makes the value NULL.
    void DeleteData() { SetNull(); }

    /// Write the value to a file of the system, unless it is NULL; take such a file's bytes as the value.
    void SaveToDiskFile(const std::string& path) const;
    void LoadFromDiskFile(const std::string& path);

    /// Makes the value fit for a new record: a chain that a stored record holds is copied.
    void DetachValue();
    /// Makes the value NULL, and releases its chain when that is pending, for all copies of the field.
    void DiscardValue();
    /// The same, but a pending chain that another copy of the field holds too stays as that copy's value.
    void DiscardOwnValue();
    /// After a record failed to take the value: the chain, which no record holds, is pending again.
    void KeepValuePending();

    /// The size of the blocks of a BLOB file that is created from now on.
    uint32_t GetSegmentSize() const { return GetSettings().segmentSize; }
    void SetSegmentSize(uint32_t size, bool save);
    /// Null in a method field and until the column is in a table.
    KRT_BLOBFile* GetBlobFile() const;

    /// A change of Compressed rewrites every value, or after a failure none.
    void SetFlags(FieldFlags flags, bool save) override;
    void ClearFlags(FieldFlags flags, bool save) override;

    bool IsNull() const override;
    /// A cleared value has no data, whatever the flags; a formula's result is its own.
    bool IsNullOnceCleared() const override { return !IsMethod() || KRT_BaseField::IsNullOnceCleared(); }
    uint32_t GetMaxTextLength() const override { return UINT32_MAX; }
    /// At most `maxLength` bytes in hexadecimal; NULL gives the empty text.
    std::optional<std::string> GetValueAsString(uint32_t maxLength = UINT32_MAX) override;
    std::optional<std::string> GetValueAsXML(uint32_t depth) override;
    /// The text becomes the data.
    void SetValueFromText(std::string_view text) override { WriteData(AsBytes(text)); }
    /// An empty text leaves the value as it is.
    void SetValueFromXML(std::string_view text) override;

    /// Frees the chains of deleted records that the stored record map no longer names.
    void ReleaseChainsOfGoneRecords();
    void DeleteRecord(RecID record) override;
    /// Every copy that held a chain, stored or pending, is NULL, as after the deletion of its record.
    void ForgetAllRecords() override;
    bool HasNumberSlots() const override { return false; }
    KRT_BitSet FindNulls() override;

    void LoadProperties(FieldCatalogue& catalogue) override;
    /// Takes the flag that the slots found were written for, where a change of Compressed was cut short.
    void SettleSettingChange() override;
    RecID SaveProperties() override;
    void ReadFromStream(KRT_FileStream& stream, uint32_t formatVersion) override;
    void WriteToStream(KRT_FileStream& stream) const override;

protected:
    BF_BLOB(FieldSeed seed, FieldType type, FieldFlags flags);

    /// Whether there is a BLOB file that may be written. A locked column throws.
    bool IsWritable() const;
    /// The byte order of the value file, which texts and pictures follow.
    ByteOrder GetValueOrder() const;

    /// The existing records for which `test` holds, given a copy of this field that has loaded the record.
    KRT_BitSet FindWhere(bool (*test)(const BF_BLOB& copy)) const;

private:
    friend class HeldChains;

    static constexpr FieldFlags kRefusedFlags =
        FieldFlag::kIndexed | FieldFlag::kUnique | FieldFlag::kNullable;

    /// A chain, and the one that takes its place when the compression changes.
    struct Rewrite {
        RecID record = 0;  ///< 0 for a pending chain.
        uint32_t from = 0;
        uint32_t to = 0;
    };

    void WriteValue(RecID record) override;
    void ConvertValue(KRT_BaseField& source) override;
    bool Evaluate(CompiledMethod& method, const MethodInput& input) override;
    FlagRules GetFlagRules() const override { return {.refused = kRefusedFlags}; }
    bool HasSortMap() const override { return false; }
    bool UsesNullMap() const override { return false; }
    void MakeFiles(KRT_DataFile& volume, const FileId& valueId, const FileId& secondId) override;
    uint16_t GetSecondFileKind() const override;
    KRT_EmbededFile* GetEncipheredFile() const override { return GetSecondFile(); }
    bool DiagnoseEmptyTable(std::string& problems, bool verbose) override;
    bool HoldsNoValues() override;
    bool DiagnoseFileSize(std::string& problems, bool verbose) override;
    bool DiagnosesContents() const override { return true; }

    uint32_t GetFirstBlock() const { return Get<uint32_t>(); }
    /// Null where `GetBlobFile` is.
    BlobStore* GetStore() const;
    /// The value file, which a stored column has.
    ChainSlots& GetSlots() const;
    /// Null unless the column is Compressed.
    KRT_Compressor* GetCompressor() const;
    std::optional<std::string> ComputeText(uint32_t maxLength) const;

    /// Whether an update has to see the stored value beside the new one.
    bool NeedsOldValue() const;
    void PrepareChangeInPlace();
    /// Makes the copies of the field that hold the chain `first` hold `successor`.
    void RedirectCopies(uint32_t first, uint32_t successor);
    void ReleaseChain(uint32_t first, uint32_t successor);
    /// The same for the chain that a record's slot named before its new value.
    void ReleaseReplacedChain(uint32_t first, uint32_t successor);
    /// Stores the value's chain in the slot of `record`, which named `replaced`.
    void WriteSlot(RecID record, uint32_t replaced);
    /// Stores `replaced` in the slot of `record` again where it names `written`, and restores the null bit;
    /// `written` is then pending again. A slot that names neither is left alone.
    void PutBackChain(RecID record, uint32_t replaced, uint32_t written, bool wasNull);

    /// Rewrites all values for `compressor`, or as they are for null, and makes flag and catalogue follow.
    void SetCompression(std::shared_ptr<KRT_Compressor> compressor, bool save);
    void SaveCompressionLevel();
    std::vector<Rewrite> ListChains();
    /// Writes the new chains and stores their numbers; after a failure the records have the old ones. With
    /// `throughCopy` the slots that name the new chains are written whole to a copy, which takes the place of
    /// the value file under a mark in the catalogue; see `SettleSettingChange`.
    /// `placed` tells, also after a failure, whether the slots name the new chains.
    void RewriteChains(std::vector<Rewrite>& chains, KRT_Compressor* compressor, bool throughCopy,
                       bool& placed);
    /// Gives the value file, through a copy, the slots that name the new chains; sets `placed` once they do.
    void ReplaceSlots(const std::vector<Rewrite>& chains, bool& placed);

    /// What a method field was last computed on.
    MethodInput mMethodInput;
    /// While set, a write keeps the chain that it replaces there.
    HeldChains* mHolder = nullptr;
};

}  // namespace quenlo
