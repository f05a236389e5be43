#pragma once

// A data page of a VarChar file. Its words have 16 bits, in the volume's byte order:
//
//   | item 0 | item 1 | ... | free space | o[n] | ... | o[1] | o[0] | n |
//
// Item i lies from offset o[i] to o[i + 1]. The older layout is the same with words of 32 bits.

#include <algorithm>
#include <string>

#include "core/pages/physical_page.h"

namespace quenlo {

class KRT_BitSet;

/// The items of the bound page. What does not fit the layout gives `xKRT_CorruptedVarChar`, before anything
/// changes. Except for `Diagnose` and the upgrade, the operations are for a page that has passed `Check`.
class KRT_VarCharPage final : public KRT_PhysicalPage {
public:
    using KRT_PhysicalPage::KRT_PhysicalPage;

    /// The size of the pages for values of up to `maxLength` bytes. Any two of them fit one page.
    static uint32_t GetPageSize(uint16_t maxLength);

    [[noreturn]] static void ThrowCorrupted();

    /// Checks the count and the end of the items.
    void Check() const;

    uint32_t GetCount() const { return LoadWord(0); }
    uint32_t GetFreeSpace() const { return GetLimit(GetCount()) - GetEnd(); }
    /// Whether four fifths are free, so that the items of two such pages belong on one.
    bool IsSparse() const { return 5 * uint64_t{GetFreeSpace()} >= 4 * uint64_t{GetSize()}; }

    /// Valid until the page changes or is released.
    Bytes GetItem(uint32_t index) const {
        if (index >= GetCount())
            ThrowCorrupted();
        const uint32_t start = GetOffset(index);
        const uint32_t end = GetOffset(index + 1);
        if (start > end || end > GetEnd())
            ThrowCorrupted();
        return {GetData() + start, end - start};
    }

    /// Both answer false, with nothing changed, when there is no room.
    bool AppendItem(Bytes item);
    bool ReplaceItem(uint32_t index, Bytes item);

    /// Appends as many of `count` empty items as fit, and returns how many that was.
    uint32_t AppendEmpty(uint32_t count);
    /// Keeps the first `count` items. The bytes of the others stay behind as free space.
    void Truncate(uint32_t count);

    /// The first item of the upper half; at least 1. The page needs two items.
    uint32_t FindSplitPoint() const;
    /// Moves the items from `first` on to the end of `target`, which has room for them.
    void MoveItems(uint32_t first, KRT_VarCharPage& target);

    /// Whether the page is sound when read in the older layout.
    bool FitsOlderLayout() const;
    /// Of a page that fits the older layout: whether it might have the present one all the same.
    bool FitsBothLayouts() const;
    /// Rewrites a page that fits the older layout.
    void Upgrade();

    /// Whether the page is sound, given the record of its first item. Faults are appended to `problems`.
    bool Diagnose(std::string& problems, RecID firstRecord, const KRT_BitSet& existing) const;

private:
    static constexpr uint32_t kWordSize = 2;
    static constexpr uint32_t kOlderWordSize = 4;

    uint32_t GetSize() const { return GetFile().GetPageSize(); }
    uint32_t GetMaxItems() const { return std::min<uint32_t>(GetSize() / kWordSize - 2, UINT16_MAX); }
    /// How far the items may reach when there are `count` of them.
    uint32_t GetLimit(uint32_t count) const {
        return std::min<uint32_t>(GetSize() - (count + 2) * kWordSize, UINT16_MAX);
    }

    /// Words are counted from 0 at the end of the page.
    uint8_t* WordAt(uint32_t word, uint32_t width) const {
        return GetData() + GetSize() - (word + 1) * width;
    }
    uint32_t LoadWord(uint32_t word) const {
        return Load<uint16_t>(WordAt(word, kWordSize), GetFile().GetByteOrder());
    }
    void StoreWord(uint32_t word, uint32_t value) {
        Store(WordAt(word, kWordSize), static_cast<uint16_t>(value), GetFile().GetByteOrder());
    }
    uint32_t LoadOlderWord(uint32_t word) const {
        return Load<uint32_t>(WordAt(word, kOlderWordSize), GetFile().GetByteOrder());
    }

    void SetCount(uint32_t count) { StoreWord(0, count); }
    uint32_t GetOffset(uint32_t index) const { return LoadWord(index + 1); }
    void SetOffset(uint32_t index, uint32_t offset) { StoreWord(index + 1, offset); }
    uint32_t GetEnd() const { return GetOffset(GetCount()); }
    void CheckOffsetsFrom(uint32_t index) const;
};

}  // namespace quenlo
