/*
 * Turns a key value into the records of another field that hold it. AppendMatches loads the key
 * into a private copy and then asks the index of the searched field or, for values that the index
 * cannot tell apart, a map that a single scan fills. The constructor has the index made first,
 * since IndexFinds chooses between the two ways by it.
 */
#include "objects/links/key_matcher.h"

#include "fields/base/type_names.h"
#include "fields/string/string_field.h"

namespace quenlo {
namespace {

bool IsRecordNumberType(FieldType type) {
    using enum FieldType;
    return type == kRecID || type == kLong || type == kULong || type == kObjectPtr;
}

std::string_view ValueOf(const KRT_BaseField& field) {
    if (IsStringType(field.GetType()))
        return BF_STRING::TextOf(field);
    // The view lies on the field's own buffer, so loading another record changes what it shows.
    // AppendByScan copies it into a string for that reason.
    return AsText(
        {field.GetBuffer(), IsBinaryType(field.GetType()) ? field.GetLength() : field.GetValueSize()});
}

}  // namespace

bool AreKeysAlike(FieldType a, FieldType b) {
    return (a == b && !IsBlobType(a)) || (IsStringType(a) && IsStringType(b)) ||
           (IsRecordNumberType(a) && IsRecordNumberType(b));
}

KeyMatcher::KeyMatcher(const KRT_BaseField& key, const KRT_BaseField& searched)
    : mKey(key.MakeCopy()), mSearched(searched.MakeCopy()) {
    // Unlike `SetFlags`, a search makes the index on a read-only database too.
    if (searched.GetType() != FieldType::kRecID)
        mSearched->CountValue();
}

// An index holds only the start of a long text, and of a binary value only what precedes a zero byte.
bool KeyMatcher::IndexFinds(std::string_view value) const {
    return mSearched->GetIndex() && !mSearched->HasFlag(FieldFlag::kByWords) &&
           !IsBinaryType(mSearched->GetType()) && value.size() < kMaxKeyLength;
}

void KeyMatcher::AppendMatches(RecID record, KRT_ArraySet& matches) {
    mKey->LoadRecord(record);
    if (mKey->IsNull() || (mKey->IsMethod() && mKey->GetNullFlag()))
        return;

    const std::string_view value = ValueOf(*mKey);
    if (mSearched->GetType() == FieldType::kRecID) {
        // The key is itself the record number here, so all that is left is to check that the
        // record exists.
        if (const auto number = mKey->Get<RecID>(); mSearched->GetTable()->RecordExists(number))
            matches.Append(number);
    } else if (!IndexFinds(value)) {
        AppendByScan(value, matches);
    } else if (!IsStringType(mSearched->GetType())) {
        mSearched->AppendRecordsOfKey(value.data(), matches);
    } else if (auto& searched = static_cast<BF_STRING&>(*mSearched);
               value.size() <= searched.GetMaxLength()) {
        // A longer value matches nothing, as with 30 characters against a maximum of 20.
        searched.SetString(value);
        for (const void* const key : searched.GetKeys())
            searched.AppendRecordsOfKey(key, matches);
    }
}

void KeyMatcher::AppendByScan(std::string_view value, KRT_ArraySet& matches) {
    if (!mRecordsByValue) {
        auto& recordsByValue = mRecordsByValue.emplace();
        mSearched->Scan(mSearched->GetTable()->GetExistingRecords(),
                        [&](RecID record, const KRT_BaseField& copy) {
                            // Leaves out what the index finds, by the same test as AppendMatches.
                            // The two have to agree, or a value would be looked for where it was
                            // not put.
                            if (!copy.IsNull() && !IndexFinds(ValueOf(copy)))
                                recordsByValue[std::string(ValueOf(copy))].push_back(record);
                        });
    }
    if (const auto found = mRecordsByValue->find(std::string(value)); found != mRecordsByValue->end())
        matches.Append(found->second);
}

}  // namespace quenlo
