/*
 * Finds a record's partners by comparing two key fields at lookup time. `FindLinked` maps the
 * record to its part that holds the key, and a `KeyMatcher` collects the records with an equal
 * value in the other field. `OpenBranch` keeps a matcher for one direction until `CloseBranches`;
 * without one, each lookup makes its own.
 */
#include "objects/links/rdb_relation.h"

#include "objects/links/key_matcher.h"
#include "objects/table/base_object.h"

namespace quenlo {

ENX_RdbRelation::ENX_RdbRelation(KRT_BaseField& first, KRT_BaseField& second)
    : ENX_Relation(""), mFields{&first, &second} {
    Require(AreKeysAlike(first.GetType(), second.GetType()), ErrorCode::kWrongLink);
    // A Unique first field and a plain second one give branch 1 `kOne` and branch 2 `kMany`.
    for (const KRT_BaseField* const field : mFields)
        AddBranch(ENX_ObjectTable::Of(*field).GetOwner(),
                  {field->HasFlag(FieldFlag::kUnique) ? kOne : kMany});
}

ENX_RdbRelation::~ENX_RdbRelation() = default;

void ENX_RdbRelation::OpenBranch(uint16_t from) {
    mMatchers.at(from - 1) =
        std::make_unique<KeyMatcher>(*mFields[from - 1], *mFields[OtherBranch(from) - 1]);
}

void ENX_RdbRelation::CloseBranches() {
    mMatchers = {};
}

void ENX_RdbRelation::FindLinked(uint16_t from, RecID record, KRT_ArraySet& partners) {
    const KRT_BaseField& key = *mFields.at(from - 1);
    const KRT_BaseField& searched = *mFields[OtherBranch(from) - 1];
    const ENX_BaseObject& table = *GetBranchTable(from);
    partners.SetCount(0);
    const RecID part = table.GetRecordTable().RecordExists(record) ? table.MapRecordUpChain(record, key) : 0;
    if (part == 0)
        return;

    if (const std::unique_ptr<KeyMatcher>& matcher = mMatchers[from - 1])
        matcher->AppendMatches(part, partners);
    else
        KeyMatcher(key, searched).AppendMatches(part, partners);
    // Matches are numbered as in the level that holds the searched field, so for an inherited
    // field they must become the owner's own records.
    if (const auto& level = static_cast<const ENX_ObjectTable&>(*searched.GetTable()); !level.IsOwnersTable())
        partners = level.GetOwner().MapRecordsDownChain(std::move(partners), level);
}

}  // namespace quenlo
