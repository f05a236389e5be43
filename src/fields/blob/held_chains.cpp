/*
 * Replaces the chains of a record's BLOB columns so that it can be undone: a column stored through
 * Write reports to Hold, and then Commit releases the old chains or the destructor restores them.
 */
#include "fields/blob/held_chains.h"

#include "core/base/first_failure.h"
#include "core/base/scope_guard.h"
#include "fields/blob/blob_field.h"

namespace quenlo {

HeldChains::~HeldChains() {
    if (mDone)
        return;
    // Newest first: if a column went from chain 5 to 8 and then to 9, undoing both in this order
    // ends at 5.
    for (auto swap = mSwaps.rbegin(); swap != mSwaps.rend(); ++swap)
        PutBack(*swap);
}

void HeldChains::Write(KRT_BaseField& field) {
    BF_BLOB* const blob = BF_BLOB::StoredIn(field);
    if (!blob) {
        field.WriteRecord(mRecord);
        return;
    }
    const ScopedValue holding(blob->mHolder, this);
    blob->WriteRecord(mRecord);
}

void HeldChains::Hold(BF_BLOB& field, uint32_t replaced, uint32_t written) {
    mSwaps.push_back({&field, replaced, written, field.IsStoredNull(mRecord)});
}

void HeldChains::Commit() {
    // Set first, so that a failure rethrown below cannot make the destructor restore chains
    // already released.
    mDone = true;
    FirstFailure failure;
    for (const Swap& swap : mSwaps) {
        if (swap.replaced != 0)
            failure.Run([&] { swap.field->ReleaseReplacedChain(swap.replaced, swap.written); });
    }
    failure.Rethrow();
}

void HeldChains::PutBack(const Swap& swap) noexcept {
    IgnoreFailure([&] { swap.field->PutBackChain(mRecord, swap.replaced, swap.written, swap.wasNull); });
}

}  // namespace quenlo
