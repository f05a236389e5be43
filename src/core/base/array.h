#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quenlo {

/// A list of pointers with positions counted from 1; 0 means none. `Slot` says whether the list owns its
/// items: use `KRT_Array` or `OwningArray`. Items may be null.
template <class T, class Slot>
class PointerArray {
public:
    PointerArray() = default;
    PointerArray(const PointerArray&) = default;
    PointerArray(PointerArray&&) noexcept = default;
    PointerArray& operator=(const PointerArray&) = default;
    PointerArray& operator=(PointerArray&&) noexcept = default;
    ~PointerArray() { DeleteAll(); }

    /// The same items in the same order. A copy never owns them.
    template <class OtherSlot>
    explicit PointerArray(const PointerArray<T, OtherSlot>& other) {
        for (const OtherSlot& item : other)
            Append(std::to_address(item));
    }

    uint32_t Count() const { return static_cast<uint32_t>(mItems.size()); }
    bool IsEmpty() const { return mItems.empty(); }

    /// The item at `position`; null when there is no such position.
    T* Get(uint32_t position) const {
        return Has(position) ? std::to_address(mItems[position - 1]) : nullptr;
    }

    /// The first position that holds `item`; 0 when none does.
    uint32_t IndexOf(const T* item) const {
        for (uint32_t position = 1; position <= Count(); ++position) {
            if (Get(position) == item)
                return position;
        }
        return 0;
    }

    /// Adds `item` at the end and returns it.
    T* Append(Slot item) { return InsertAfter(std::move(item), Count()); }

    /// Adds `item` behind `position` (0: at the front; beyond the count: at the end) and returns it.
    T* InsertAfter(Slot item, uint32_t position) {
        return std::to_address(*mItems.insert(mItems.begin() + std::min(position, Count()), std::move(item)));
    }

    /// Takes the item at `position` out and returns it, so that an owned one dies unless the caller keeps it.
    /// Null when there is no such position.
    Slot RemoveAt(uint32_t position) {
        if (!Has(position))
            return nullptr;
        Slot item = std::move(mItems[position - 1]);
        mItems.erase(mItems.begin() + (position - 1));
        return item;
    }

    /// `RemoveAt` the position of `item`.
    Slot Remove(const T* item) { return RemoveAt(IndexOf(item)); }

    /// Empties the list, first item first. A dying item finds the list empty, so it may try to remove itself.
    void DeleteAll() {
        for (Slot& item : std::exchange(mItems, {}))
            item = nullptr;
    }

    void SetCapacity(uint32_t capacity) { mItems.reserve(capacity); }

    auto begin() const { return mItems.begin(); }
    auto end() const { return mItems.end(); }

private:
    bool Has(uint32_t position) const { return position >= 1 && position <= Count(); }

    std::vector<Slot> mItems;
};

/// A list of objects that others own.
template <class T>
using KRT_Array = PointerArray<T, T*>;

/// A list that owns its items.
template <class T>
using OwningArray = PointerArray<T, std::unique_ptr<T>>;

}  // namespace quenlo
