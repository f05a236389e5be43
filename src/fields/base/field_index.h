#pragma once

// What a field needs of its index and its sort map. The tables layer implements both.
//
// A key is passed by address and need not be aligned. It is the value in the machine's byte order for the
// types of fixed width, and a count byte and that many characters for the string, binary and Text types.

#include <cstdint>
#include <span>

#include "core/sets/array_set.h"
#include "core/sets/bit_set.h"
#include "core/sets/found_records.h"
#include "core/sets/map_set.h"

namespace quenlo {

class KRT_PageFile;

/// The keys of one record: none for NULL, one for each distinct word in an index by words, else one.
using KeyList = std::span<const void* const>;

enum class IndexKind : uint8_t {
    kNone,
    kUnique,
    kNotUnique,
    kOnByte,
    kString,
    kUniqueString,
};

/// The entries of an index that DIAGNOSE names, each counted once.
struct IndexFaults {
    uint32_t stray = 0;      ///< Name a record that the table does not have.
    uint32_t misplaced = 0;  ///< Name a record under a key that its value does not give.
    uint32_t repeated = 0;   ///< Repeat an entry of the same key and record.

    bool IsEmpty() const { return stray == 0 && misplaced == 0 && repeated == 0; }
};

/// The index of a column. It is made for the column's own field (`KRT_BaseField::GetOriginal`), which
/// outlives it, and asks that field only for the form and order of keys, never for its current value.
///
/// An operation that needs the index loads it first, or builds it when its file is missing or inconsistent.
class FieldIndex {
public:
    virtual ~FieldIndex() = default;

    /// For asking whether it exists, and for creating it empty, opening (which loads or builds), closing,
    /// flushing, deleting, renaming, enciphering and defragmenting it.
    virtual KRT_PageFile& GetFile() = 0;

    /// Builds the index over the table's records, unless its file exists.
    virtual void Build() = 0;
    /// Deletes the file and builds it again.
    virtual void Rebuild() = 0;

    /// Enters a record that is already stored under each of `keys`, and counts it once. Does nothing more
    /// when the index had to be built, since the build has met the record.
    virtual void InsertRecord(RecID record, KeyList keys) = 0;
    /// The reverse. Does nothing when there is no file.
    virtual void RemoveRecord(RecID record, KeyList keys) = 0;

    /// Whether a record has this key. `count`, unless null, receives how many have.
    virtual bool FindKey(const void* key, uint32_t* count) = 0;
    /// Appends the records that have this key, in ascending order. Only `records` may allocate.
    virtual void AppendRecordsOf(const void* key, KRT_ArraySet& records) = 0;
    /// The records with a key in the range, of which a null bound is an open end. The result has `bits` bits,
    /// or for 0 as many as the table's highest record number, and a form that suits its count. An entry of 0
    /// or past those bits, which only a damaged page holds, gives `kIndexCorrupted`.
    virtual FoundRecords FindRange(bool leftInclusive, const void* left, const void* right,
                                   bool rightInclusive, uint32_t bits = 0) = 0;
    /// The same in key order.
    virtual KRT_ArraySet FindRangeAsArraySet(bool leftInclusive, const void* left, const void* right,
                                             bool rightInclusive) = 0;
    /// What is wrong with the entries, as a damaged page may have it. Reads the value of each listed record.
    virtual IndexFaults FindFaults() = 0;
};

/// Collects the keys of an index build.
class KeySink {
public:
    /// `key` is valid during the call only.
    virtual void Push(const void* key, RecID record) = 0;

protected:
    ~KeySink() = default;
};

/// The rank of every record in the order of a column. Entry 0 tells whether ranks repeat.
class SortMap : public RankMap {
public:
    virtual ~SortMap() = default;

    /// The highest record number plus one, as it was when the map was made.
    virtual uint32_t GetEntryCount() const = 0;
    virtual void Write(RecID record, uint32_t rank) = 0;
    virtual void CloseAndDelete() = 0;
};

}  // namespace quenlo
