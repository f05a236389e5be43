#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

class ENX_BaseObject;
class KRT_BaseField;

/// A search condition on one field. It belongs to the table that declares the field.
struct ENX_FieldCondition {
    KRT_BaseField* field = nullptr;
    std::string text;
    /// Keeps a search from going round the links between tables for ever.
    bool used = false;
};

/// Conditions that must all hold.
class ENX_SearchGroup {
public:
    /// Replaces the condition on this very field object, if there is one.
    void AddCondition(KRT_BaseField& field, std::string_view text);

    void ClearUsedFlags();
    /// Flags the conditions of `table`. False when it has none, or at the first that is flagged already.
    bool FlagTableConditions(const ENX_BaseObject& table);
    /// Leaves the text of each condition of `table` with its field.
    void PassValues(const ENX_BaseObject& table) const;

private:
    std::vector<ENX_FieldCondition> mConditions;
};

/// A request for `ENX_BaseObject::Search`: groups of conditions, which are alternatives. It starts with one
/// empty group.
class ENX_SearchSet {
public:
    /// A new, empty last group, valid for as long as the set.
    ENX_SearchGroup& AddGroup() { return mGroups.emplace_back(); }

    uint32_t GetGroupCount() const { return static_cast<uint32_t>(mGroups.size()); }
    /// The n-th group, from 1; null when there is none.
    ENX_SearchGroup* GetGroup(uint32_t n) {
        return n >= 1 && n <= GetGroupCount() ? &mGroups[n - 1] : nullptr;
    }

private:
    std::deque<ENX_SearchGroup> mGroups = std::deque<ENX_SearchGroup>(1);
};

}  // namespace quenlo
