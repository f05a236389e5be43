/*
 * Gathers the field conditions of a search group and hands them over one table at a time, picked
 * by the owner of each field. Flags set for one table stay set while others are visited, until
 * ClearUsedFlags resets them all.
 */
#include "objects/table/search_set.h"

#include "objects/table/base_object.h"

namespace quenlo {

void ENX_SearchGroup::AddCondition(KRT_BaseField& field, std::string_view text) {
    for (ENX_FieldCondition& condition : mConditions) {
        if (condition.field == &field) {
            condition.text = text;
            return;
        }
    }
    mConditions.push_back({&field, std::string(text)});
}

void ENX_SearchGroup::ClearUsedFlags() {
    for (ENX_FieldCondition& condition : mConditions)
        condition.used = false;
}

bool ENX_SearchGroup::FlagTableConditions(const ENX_BaseObject& table) {
    bool flaggedOne = false;
    for (ENX_FieldCondition& condition : mConditions) {
        if (condition.field->GetOwner() != &table)
            continue;
        // Conditions flagged earlier in this loop stay flagged when this returns.
        if (std::exchange(condition.used, true))
            return false;
        flaggedOne = true;
    }
    return flaggedOne;
}

void ENX_SearchGroup::PassValues(const ENX_BaseObject& table) const {
    for (const ENX_FieldCondition& condition : mConditions) {
        if (condition.field->GetOwner() == &table)
            condition.field->SetSearchText(condition.text);
    }
}

}  // namespace quenlo
