#pragma once

#include <memory>

#include "core/base/task.h"
#include "core/sets/bit_set.h"

namespace quenlo {

class KRT_BaseField;

/// Looks at the value of each record.
class KRT_ConstFormula {
public:
    virtual ~KRT_ConstFormula() = default;

    /// `value` is the field's buffer or the data of a BLOB kind, and is valid during the call only.
    virtual void Visit(RecID record, Bytes value, bool isNull) = 0;
};

/// A visitor that collects records in a set of the caller's.
class KRT_SearchByFormula : public KRT_ConstFormula {
protected:
    explicit KRT_SearchByFormula(KRT_BitSet& result) : mResult(result) {}

    KRT_BitSet& mResult;
};

/// Shows a visitor the value of a field for each record of a set, in ascending order. The field itself does
/// not move.
class KRT_UseFormula final : public KRT_Task {
public:
    /// Copies the set. With `useData` a stored BLOB kind shows its data, not the number of its chain; a
    /// method field always does. A record without data is then not visited.
    KRT_UseFormula(KRT_BaseField& field, std::unique_ptr<KRT_ConstFormula> formula, const KRT_Set& records,
                   bool useData, std::string_view name = "UseFormula");

    void Run() override;

private:
    void RunByKind();

    KRT_BaseField& mField;
    std::unique_ptr<KRT_ConstFormula> mFormula;
    KRT_BitSet mRecords;
    bool mUseData;
};

}  // namespace quenlo
