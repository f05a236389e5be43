#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/sets/array_set.h"
#include "core/sets/bit_set.h"
#include "objects/links/deletion_control.h"

namespace quenlo {

class ENX_Link;
class QNK_BaseObject;

/// A link between the records of two tables, its branches 1 and 2. Whatever needs the stored link answers 0,
/// false or nothing while the link or one of the given tables is only declared.
class QNK_Link {
public:
    struct BranchInfo {
        /// Whether a record of the other branch has at most one partner in this one.
        bool unique;
        /// What deleting a record of this branch does to its partners.
        DeletionControl control;
    };

    virtual bool IsRelation() const = 0;
    virtual const std::string& GetLinkName() const = 0;

    virtual uint16_t GetBranchCount() const = 0;
    virtual QNK_BaseObject* GetBranchTable(uint16_t branch) const = 0;
    virtual BranchInfo GetBranchInfo(uint16_t branch) const = 0;
    virtual void SetBranchUnique(uint16_t branch, bool unique) = 0;

    /// Does nothing: a link has its tables from the start.
    void LinkTables(QNK_BaseObject& /*first*/, QNK_BaseObject& /*second*/) {}

    /// Whether the link lets the current record of `table` be deleted.
    virtual bool CanDeleteRecords(const QNK_BaseObject& table) const = 0;

    /// Join and part a record of branch 1 and one of branch 2. False when the link refuses the pair.
    virtual bool LinkRecord(RecID first, RecID second) = 0;
    virtual void UnlinkRecord(RecID first, RecID second) = 0;

    /// The records of `to` that are linked to a record of `from`, to any of a set, and to any at all.
    /// `FindLinked` gives nothing instead of failing.
    uint32_t CountLinked(const QNK_BaseObject& from, RecID record, const QNK_BaseObject& to) const;
    std::optional<KRT_ArraySet> FindLinked(const QNK_BaseObject& from, RecID record,
                                           const QNK_BaseObject& to) const;
    std::optional<KRT_ArraySet> FindLinkedToSet(const QNK_BaseObject& from, const KRT_ArraySet& records,
                                                const QNK_BaseObject& to) const;
    std::optional<KRT_BitSet> FindAllLinked(const QNK_BaseObject& from, const QNK_BaseObject& to) const;

protected:
    ~QNK_Link() = default;

    /// Null while declared.
    virtual ENX_Link* GetStoredLink() const = 0;

private:
    ENX_Link* GetStoredLinkBetween(const QNK_BaseObject& from, const QNK_BaseObject& to) const;
};

}  // namespace quenlo
