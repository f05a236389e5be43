#pragma once

#include "fields/string/string_field.h"

namespace quenlo {

class KRT_VarCharFile;

/// A string column whose values take only their own length on disk. Its value file is a `KRT_VarCharFile`,
/// and its second file that file's `RefFile`, which is never enciphered.
class BF_VarChar : public BF_STRING {
public:
    /// The greatest maximum length of a stored column. Creating, resizing or converting to more gives
    /// `kInvalidFieldLength`.
    static constexpr uint16_t kMaxStoredLength = 32764;

    BF_VarChar(FieldSeed seed, uint16_t maxLength, FieldFlags flags = 0);

    /// Rewrites pages of the older layout, which the caller knows the file to have. It does so once for a
    /// file; a locked column puts it off until its key is given.
    void UpgradePages();

    /// Also gives the value's room back, and leaves the current value empty.
    void Prefetch(RecID record) const override;
    void DeleteRecord(RecID record) override;
    /// Puts the pages of the values in order as well, unless the column is locked.
    void CompactIndex() override;

protected:
    BF_VarChar(FieldSeed seed, FieldType type, uint16_t maxLength, FieldFlags flags);

    uint32_t ReadValue(RecID record, void* out) override;
    void WriteValue(RecID record) override;

    /// Reads the stored bytes as they are into `out`, a buffer of this field, and zeroes the rest of it.
    uint32_t ReadItem(RecID record, void* out);
    void WriteItem(RecID record, Bytes item);

private:
    void MakeFiles(KRT_DataFile& volume, const FileId& valueId, const FileId& secondId) override;
    uint16_t GetSecondFileKind() const override;
    void ResizeValueFile(uint32_t count) override;
    void OnCipherSet() override;
    void RequireStorable() const override;
    bool DiagnoseEmptyTable(std::string& problems, bool verbose) override;
    bool DiagnoseFileSize(std::string& problems, bool verbose) override;
    bool DiagnosesContents() const override { return true; }

    KRT_VarCharFile& GetPages() const;
};

}  // namespace quenlo
