#pragma once

// A sort map is a file of the index volume, in that volume's byte order and never enciphered:
//
//   | u32 tie flag | u32 rank of record 1 | ... | u32 rank of the highest record |      0 for no rank

#include <memory>
#include <span>
#include <vector>

#include "fields/base/field_index.h"

namespace quenlo {

class KRT_BaseField;
class KRT_DataFile;
class KRT_EmbededFile;

/// The rank of every record in the order of a column. The ranks are held in memory. The file is written but
/// never read back, since nothing in it would show that it is still true.
///
/// An entry beyond the map gives `kEndOfFile`.
class KRT_SM final : public SortMap {
public:
    /// A map of zeros for a column, whose file `Create` makes. `volume` is the index volume.
    KRT_SM(KRT_DataFile& volume, const KRT_BaseField& field, uint32_t entryCount);
    /// A map of zeros that belongs to no column, and never has a file.
    explicit KRT_SM(uint32_t entryCount);
    /// The file stays.
    ~KRT_SM() override;

    /// Deletes the file that an earlier map of the column has left, if any.
    static void DeleteStored(KRT_DataFile& volume, const KRT_BaseField& field);

    /// Writes the map to a new file, in the temporary volume when the index volume is read-only. From then on
    /// `Write` changes the file too. After a failure there is no file.
    void Create();
    void CloseAndDelete() override;

    uint32_t GetEntryCount() const override { return static_cast<uint32_t>(mRanks.size()); }
    uint32_t Read(RecID record) override;
    void Write(RecID record, uint32_t rank) override;
    /// For filling the map before `Create`.
    std::span<uint32_t> Ranks() { return mRanks; }

private:
    std::vector<uint32_t> mRanks;
    std::unique_ptr<KRT_EmbededFile> mFile;
};

}  // namespace quenlo
