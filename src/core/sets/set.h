#pragma once

#include <cstdint>
#include <memory>

#include "core/base/types.h"

namespace quenlo {

/// Walks a set of records without knowing its kind. It does not own the set, and is valid while the set
/// exists unchanged. Every move answers whether it reached a member; after a failed move the walk starts
/// again with First, Last or GoToNth.
class KRT_SetIterator {
public:
    virtual ~KRT_SetIterator() = default;

    /// The record that the last successful move reached.
    virtual RecID GetCurrent() const = 0;

    virtual bool First() = 0;
    virtual bool Last() = 0;
    virtual bool Next() = 0;
    virtual bool Prev() = 0;
    /// Moves to the n-th member, counted from 1.
    virtual bool GoToNth(uint32_t n) = 0;

    /// The same moves, answering with the record reached, or 0.
    RecID FirstValue() { return First() ? GetCurrent() : 0; }
    RecID LastValue() { return Last() ? GetCurrent() : 0; }
    RecID NextValue() { return Next() ? GetCurrent() : 0; }
    RecID PrevValue() { return Prev() ? GetCurrent() : 0; }
};

/// A set of record numbers of one table, held in memory.
class KRT_Set {
public:
    virtual ~KRT_Set() = default;

    virtual bool IsEmpty() const { return Count() == 0; }
    virtual uint32_t Count() const = 0;
    virtual std::unique_ptr<KRT_SetIterator> MakeIterator() const = 0;

protected:
    KRT_Set() = default;
    KRT_Set(const KRT_Set&) = default;
    KRT_Set& operator=(const KRT_Set&) = default;
};

}  // namespace quenlo
