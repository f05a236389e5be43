#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text/ascii.h"

namespace quenlo {

/// Named things by name, as `EqualsNoCase` matches names, in the order in which they entered: a statement
/// finds its table in constant time however many tables a session has. Its owner keeps it in step with the
/// list that it indexes, and with every change of a name.
template <class Item>
class NameIndex {
public:
    /// `item` enters under `name`, after every item already there.
    void Add(std::string_view name, Item* item) { mItems[std::string(name)].push_back({mNextOrder++, item}); }

    /// `item` leaves `name`; nothing when it is not there.
    void Remove(std::string_view name, const Item* item) {
        const auto found = mItems.find(name);
        if (found == mItems.end())
            return;
        std::erase_if(found->second, [&](const Entry& entry) { return entry.item == item; });
        if (found->second.empty())
            mItems.erase(found);
    }

    /// `item` moves from `oldName` to `newName` and keeps its place in the order of entry; nothing when it
    /// is not under `oldName`.
    void Rename(std::string_view oldName, std::string_view newName, Item* item) {
        const auto found = mItems.find(oldName);
        if (found == mItems.end())
            return;
        const auto entry = std::find_if(found->second.begin(), found->second.end(),
                                        [&](const Entry& candidate) { return candidate.item == item; });
        if (entry == found->second.end())
            return;
        const uint64_t order = entry->order;
        Remove(oldName, item);
        std::vector<Entry>& entries = mItems[std::string(newName)];
        const auto place = std::find_if(entries.begin(), entries.end(),
                                        [&](const Entry& candidate) { return candidate.order > order; });
        entries.insert(place, {order, item});
    }

    /// The first item under `name`, in the order of entry, that `accept` takes; null when there is none.
    template <class Accept>
    Item* Find(std::string_view name, Accept&& accept) const {
        const auto found = mItems.find(name);
        if (found == mItems.end())
            return nullptr;
        for (const Entry& entry : found->second) {
            if (accept(*entry.item))
                return entry.item;
        }
        return nullptr;
    }

    Item* Find(std::string_view name) const {
        return Find(name, [](const Item&) { return true; });
    }

    void Clear() { mItems.clear(); }

private:
    struct Entry {
        uint64_t order;
        Item* item;
    };

    /// FNV-1a over the bytes in upper case, so that names that `EqualsNoCase` matches hash alike.
    struct FoldedHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const {
            uint64_t hash = 14695981039346656037ULL;
            for (const char c : name)
                hash = (hash ^ static_cast<unsigned char>(ToUpper(c))) * 1099511628211ULL;
            return static_cast<size_t>(hash);
        }
    };

    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return EqualsNoCase(a, b); }
    };

    std::unordered_map<std::string, std::vector<Entry>, FoldedHash, FoldedEqual> mItems;
    uint64_t mNextOrder = 0;
};

}  // namespace quenlo
