#pragma once

#include <vector>

#include "core/base/types.h"

namespace quenlo {

class BF_BLOB;
class KRT_BaseField;

/// The chains that the new values of one record replace, held until every chained column of the record is
/// written: so the record keeps all of its old values or takes all of its new ones, however long they are.
///
/// A column that is written through `Write` keeps the chain that its new value replaces, when its old value
/// is loaded. `Commit` releases those chains. Without it the end puts each held column's old chain back into
/// the record, and the new chain is again the pending value of the field that wrote it, changed, for the
/// caller to write again or to discard.
class HeldChains {
public:
    explicit HeldChains(RecID record) : mRecord(record) {}
    HeldChains(const HeldChains&) = delete;
    HeldChains& operator=(const HeldChains&) = delete;
    ~HeldChains();

    /// `field.WriteRecord` of the record; `field` must outlive this.
    void Write(KRT_BaseField& field);

    /// Gives up the replaced chains, which are released when the slots that named them are stored; a
    /// failure among them leaves the others released all the same, and the record with its new values.
    void Commit();

private:
    friend class BF_BLOB;

    struct Swap {
        BF_BLOB* field = nullptr;
        uint32_t replaced = 0;
        uint32_t written = 0;
        bool wasNull = false;  ///< The stored null bit, for a column with a null map.
    };

    /// Called by a column before it stores `written` in place of `replaced`.
    void Hold(BF_BLOB& field, uint32_t replaced, uint32_t written);
    /// Gives the record its old chain again; a column whose slot cannot be read or written back keeps both.
    void PutBack(const Swap& swap) noexcept;

    RecID mRecord;
    std::vector<Swap> mSwaps;
    bool mDone = false;
};

}  // namespace quenlo
