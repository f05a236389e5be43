#pragma once

// What a field needs of its record table and of its database. The tables layer implements both.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "fields/base/compiled_method.h"
#include "fields/base/field_index.h"

namespace quenlo {

class FieldCatalogue;
class KRT_BaseField;
class KRT_DataFile;
class KRT_EmbededFile;
struct KRT_DateFormat;

class FieldDataBase {
public:
    virtual bool IsOpen() const = 0;
    virtual bool IsReadOnly() const = 0;

    virtual KRT_DataFile& GetDescriptionVolume() = 0;
    virtual KRT_DataFile& GetDataVolume() = 0;
    virtual KRT_DataFile& GetBlobVolume() = 0;
    /// The BLOB volume, open, where the database has one; null otherwise. Makes nothing.
    virtual KRT_DataFile* FindBlobVolume() = 0;

    virtual const KRT_DateFormat& GetDateFormat() const = 0;

    /// Null until the catalogue exists.
    virtual FieldCatalogue* GetFieldCatalogue() = 0;

    /// Whether VarChar pages of format 0x189 are being upgraded.
    virtual bool IsUpgradingPages() const = 0;

    /// Zeroes what the volumes hold outside their files, so that no clear text outlives a change of key.
    virtual void ClearUnusedSpace() = 0;

protected:
    ~FieldDataBase() = default;
};

/// What a record map tells of the records that it removes. Each removal gets the next number; those up to
/// a number are stored once the map on the disk no longer names any record that they removed. Till then
/// what such a record held is still the record's for whoever opens the files after a crash.
class RecordRemovals {
public:
    /// The number of the latest removal, 0 before the first.
    virtual uint64_t GetLatestRemoval() const = 0;
    /// Whether the removals up to `removal` are stored.
    virtual bool IsRemovalStored(uint64_t removal) = 0;

protected:
    ~RecordRemovals() = default;
};

class FieldTable {
public:
    virtual FieldDataBase& GetDataBase() const = 0;

    /// The files of the table's fields take their owner number and their kind from it.
    virtual KRT_EmbededFile& GetRecordMap() const = 0;
    /// The map's account of its removals; it lives as long as any field of the table.
    virtual RecordRemovals& GetRecordRemovals() const = 0;

    virtual uint32_t GetRecordCount() const = 0;
    virtual RecID GetHighestRecord() const = 0;
    /// The highest record that the stored map names, also before the table is open.
    virtual RecID ReadHighestRecord() const = 0;
    virtual RecID GetCurrentRecord() const = 0;
    virtual bool RecordExists(RecID record) const = 0;
    /// Whether every member of `records` exists, at a cost in proportion to the members, not the table.
    virtual bool AllExist(const KRT_BitSet& records) const = 0;

    /// Both sets have as many bits as the highest record number.
    virtual KRT_BitSet GetExistingRecords() const = 0;
    KRT_BitSet MakeEmptySet() const { return KRT_BitSet(GetHighestRecord()); }

    /// The place of this very object among the table's fields, counted from 1; 0 when it is not among them.
    virtual uint16_t GetFieldPosition(const KRT_BaseField& field) const = 0;
    /// How many fields the table has, system fields included.
    virtual uint32_t GetFieldCount() const = 0;

    /// Writes the record map and the values back, in the order that keeps every record whole after a crash.
    virtual void Flush() = 0;

    /// The highest catalogue item of the table's fields, which keep the order of their items; 0 when none has
    /// one.
    virtual RecID GetLastFieldItem() const = 0;

    /// For a field that its table inherits through this view: turns the input of that table's formula, which
    /// names one of its own records, into the one for the part of the record that lies here.
    virtual MethodInput MapInheritedInput(const KRT_BaseField& /*field*/, const MethodInput& input) const {
        return input;
    }

    /// An index object for `field`, one of the table's own; no file is touched. `kind` is not `kNone`.
    virtual std::unique_ptr<FieldIndex> MakeIndex(KRT_BaseField& field, IndexKind kind) = 0;

    /// An open sort map filled from the field's index; null for an empty table.
    virtual std::unique_ptr<SortMap> MakeSortMap(KRT_BaseField& field) = 0;
    /// An open sort map of zeros, with an entry for every number up to the highest record's.
    virtual std::unique_ptr<SortMap> MakeBlankSortMap(KRT_BaseField& field) = 0;
    /// Deletes any sort map that an earlier run left on disk for the field. Such a map is never trusted.
    virtual void DeleteStoredSortMap(KRT_BaseField& field) = 0;

    /// The records that meet a search condition on `field`; nothing for an empty condition.
    virtual std::optional<KRT_BitSet> FindBySearchText(KRT_BaseField& field, std::string_view text) = 0;
    /// Those of `records` whose text in `field` contains a match of a regular expression.
    virtual KRT_BitSet FindByPattern(KRT_BaseField& field, std::string_view pattern, bool caseSensitive,
                                     const KRT_BitSet& records) = 0;

protected:
    ~FieldTable() = default;
};

}  // namespace quenlo
