#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/base/types.h"
#include "core/volume/volume_format.h"

namespace quenlo {

/// The files table of a volume, in memory. A record keeps its index for as long as it is in use.
class KRT_FilesTableEmb {
public:
    /// The index of the record that describes the table itself.
    static constexpr uint32_t kOwnRecord = 0;

    /// Adds a record as it is stored.
    void AddLoaded(const KRT_FilesTableRecord& record);

    /// The number of records, free ones included, and of those in use.
    uint32_t GetSize() const { return static_cast<uint32_t>(mRecords.size()); }
    uint32_t GetFileCount() const { return GetSize() - static_cast<uint32_t>(mFree.size()); }

    const KRT_FilesTableRecord& ReadRecord(uint32_t index) const { return mRecords[index]; }

    /// For changing anything but the identity.
    KRT_FilesTableRecord& EditRecord(uint32_t index);

    std::optional<uint32_t> FindRecord(uint64_t id) const;

    /// The index that the next file takes: the first free record, else a new one.
    uint32_t FindFreeRecord() const { return mFree.empty() ? GetSize() : *mFree.begin(); }

    /// Takes that record for an identity that is not in use.
    uint32_t Add(uint32_t owner, uint32_t kindWord);
    void Rename(uint32_t index, uint32_t owner, uint32_t kindWord);

    /// Frees a record. The last one leaves the table.
    void Remove(uint32_t index);

    /// Calls `write(offset, bytes)` for each series of changed records, and `settle()` where the writes so
    /// far must reach the disk before the next ones. A record that takes an identity that another one still
    /// has on disk goes only after that one, in a later round, so that no two records on disk ever name the
    /// same file, whichever write a crash stops at. The table's own record, whose length makes new ones
    /// count, comes last.
    void StoreChanges(uint32_t recordSize, ByteOrder order, const std::function<void(uint64_t, Bytes)>& write,
                      const std::function<void()>& settle);

private:
    /// Notes the identity that the disk gives a record, before it takes another one or is freed.
    void KeepStoredID(uint32_t index);
    /// The changed records in the rounds in which they can be written.
    std::vector<std::vector<uint32_t>> OrderChanges() const;

    std::vector<KRT_FilesTableRecord> mRecords;
    std::unordered_map<uint64_t, uint32_t> mIndexByID;
    std::set<uint32_t> mFree;
    std::set<uint32_t> mChanged;
    /// For each record whose identity changed since it was last stored, the one that it has on disk (0 for
    /// none), and for each such identity that record.
    std::unordered_map<uint32_t, uint64_t> mStoredIDs;
    std::unordered_map<uint64_t, uint32_t> mStoredHolders;
};

}  // namespace quenlo
