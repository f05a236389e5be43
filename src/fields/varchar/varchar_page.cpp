/*
 * Stores variable-length items on one page: their bytes grow from the front, the count and the
 * offsets grow from the back, and the gap between them is the free space. Apart from `Upgrade`,
 * the changing methods measure that space or check the offsets before they write, and they mark
 * the page dirty at the end. `FindSplitPoint` gives an index that suits `MoveItems`, which carries
 * the upper items to a second page. `FitsOlderLayout` must have answered true before
 * `FitsBothLayouts` or `Upgrade` follows the older count and offsets.
 */
#include "fields/varchar/varchar_page.h"

#include <cstring>

#include "core/sets/bit_set.h"
#include "core/text/number_text.h"

namespace quenlo {
namespace {

/// The words of a page with two items.
constexpr uint32_t kTwoItemOverhead = 8;
/// An append asks for this much besides the item's bytes. It decides where stored pages end.
constexpr uint32_t kAppendReserve = 4;

}  // namespace

uint32_t KRT_VarCharPage::GetPageSize(uint16_t maxLength) {
    return static_cast<uint32_t>(RoundUpToUnit(2U * maxLength + kTwoItemOverhead));
}

void KRT_VarCharPage::ThrowCorrupted() {
    throw xKRT_CorruptedVarChar();
}

void KRT_VarCharPage::Check() const {
    // The count comes first because `GetLimit` subtracts unsigned numbers: too large a count would
    // wrap around and let a bad end pass.
    if (GetCount() > GetMaxItems() || GetEnd() > GetLimit(GetCount()))
        ThrowCorrupted();
}

void KRT_VarCharPage::CheckOffsetsFrom(uint32_t index) const {
    for (const uint32_t count = GetCount(); index < count; ++index) {
        if (GetOffset(index) > GetOffset(index + 1))
            ThrowCorrupted();
    }
}

bool KRT_VarCharPage::AppendItem(Bytes item) {
    const uint32_t count = GetCount();
    // The reserve covers the 2 bytes of the new offset and 2 more. With 10 bytes free, an item of
    // 6 goes in and one of 7 is refused.
    if (item.size() + kAppendReserve > GetFreeSpace())
        return false;
    const uint32_t start = GetOffset(count);
    std::copy(item.begin(), item.end(), GetData() + start);
    SetOffset(count + 1, start + static_cast<uint32_t>(item.size()));
    SetCount(count + 1);
    MarkPageDirty();
    return true;
}

bool KRT_VarCharPage::ReplaceItem(uint32_t index, Bytes item) {
    const size_t oldLength = GetItem(index).size();
    if (item.size() > oldLength + GetFreeSpace())
        return false;
    const uint32_t start = GetOffset(index);
    if (item.size() != oldLength) {
        // Checked before the first write, since the tail's length and the shifted offsets below
        // are unsigned differences.
        CheckOffsetsFrom(index + 1);
        const uint32_t oldNext = GetOffset(index + 1);
        const uint32_t newNext = start + static_cast<uint32_t>(item.size());
        const uint32_t oldEnd = GetEnd();
        // The tail can overlap its new place, hence `memmove`. With offsets 0, 5, 9 and a new item
        // 0 of 3 bytes, 4 bytes move from 5 to 3, the offsets become 0, 3, 7, and bytes 7 and 8
        // are cleared.
        std::memmove(GetData() + newNext, GetData() + oldNext, oldEnd - oldNext);
        for (uint32_t later = index + 1, count = GetCount(); later <= count; ++later)
            SetOffset(later, GetOffset(later) - oldNext + newNext);
        if (newNext < oldNext)
            std::fill(GetData() + GetEnd(), GetData() + oldEnd, uint8_t{0});
    }
    std::copy(item.begin(), item.end(), GetData() + start);
    MarkPageDirty();
    return true;
}

uint32_t KRT_VarCharPage::AppendEmpty(uint32_t count) {
    const uint32_t first = GetCount();
    // An empty item costs one offset word and no data, so 7 free bytes hold 3 of them.
    const uint32_t added = std::min({count, GetFreeSpace() / kWordSize, GetMaxItems() - first});
    for (uint32_t index = first + 1; index <= first + added; ++index)
        SetOffset(index, GetOffset(first));
    SetCount(first + added);
    MarkPageDirty();
    return added;
}

void KRT_VarCharPage::Truncate(uint32_t count) {
    // The offset at `count` becomes the new end, so it must not lie beyond the old one.
    CheckOffsetsFrom(count);
    SetCount(count);
    MarkPageDirty();
}

uint32_t KRT_VarCharPage::FindSplitPoint() const {
    CheckOffsetsFrom(0);
    if (GetCount() < 2)
        ThrowCorrupted();
    const uint32_t half = (GetSize() - kTwoItemOverhead) / 2;
    uint32_t split = GetCount() - 1;
    // Each item below the split counts with its bytes and one word. With a half of 100 and offsets
    // 0, 40, 80, 120, 160, split 3 needs 126 and split 2 needs 84, so the answer is 2. Both sides
    // keep at least one item.
    while (split > 1 && GetOffset(split) + split * kWordSize > half)
        --split;
    return split;
}

void KRT_VarCharPage::MoveItems(uint32_t first, KRT_VarCharPage& target) {
    CheckOffsetsFrom(first);
    const uint32_t moved = GetCount() - first;
    const uint32_t start = GetOffset(first);
    const uint32_t length = GetEnd() - start;
    const uint32_t targetCount = target.GetCount();
    const uint32_t targetStart = target.GetEnd();

    std::memcpy(target.GetData() + targetStart, GetData() + start, length);
    std::memset(GetData() + start, 0, length);
    // The target's old end already marks the first moved item, so offsets are written from 1 on.
    // With a start of 80 and a target end of 10, offset 120 becomes 50.
    for (uint32_t i = 1; i <= moved; ++i) {
        target.SetOffset(targetCount + i, GetOffset(first + i) - start + targetStart);
        SetOffset(first + i, 0);
    }
    target.SetCount(targetCount + moved);
    SetCount(first);
    target.MarkPageDirty();
    MarkPageDirty();
}

bool KRT_VarCharPage::FitsOlderLayout() const {
    const uint32_t count = LoadOlderWord(0);
    // Keeps the subtraction for `limit` from wrapping and the words read below inside the page.
    if (count > GetSize() / kOlderWordSize - 2)
        return false;
    uint32_t limit = std::min<uint32_t>(GetSize() - (count + 2) * kOlderWordSize, UINT16_MAX);
    for (uint32_t word = count + 1; word > 0; --word) {
        if (LoadOlderWord(word) > limit)
            return false;
        limit = LoadOlderWord(word);
    }
    return true;
}

// Read in the older layout, a little-endian page of the present one has 65,536 items or more. A big-endian
// one keeps its count, but its offsets make sense only when all items are empty, and then it holds only
// zeros.
bool KRT_VarCharPage::FitsBothLayouts() const {
    const uint32_t count = LoadOlderWord(0);
    const Bytes items(GetData(), LoadOlderWord(count + 1));
    // A count of 3 ends in the bytes 00 03 when big-endian, so both widths read 3. Little-endian
    // it ends in 00 00, and the narrow count is 0.
    return count == GetCount() &&
           std::all_of(items.begin(), items.end(), [](uint8_t byte) { return byte == 0; });
}

void KRT_VarCharPage::Upgrade() {
    // In ascending order a new word never lands on an old one that is still to be read.
    const uint32_t lastWord = LoadOlderWord(0) + 1;
    for (uint32_t word = 0; word <= lastWord; ++word)
        StoreWord(word, LoadOlderWord(word));
    // The new table takes half the room of the old one. With 2 items, 16 bytes shrink to 8, and
    // the other 8 are cleared as free space.
    std::fill(WordAt(lastWord, kOlderWordSize), WordAt(lastWord, kWordSize), uint8_t{0});
    MarkPageDirty();
}

bool KRT_VarCharPage::Diagnose(std::string& problems, RecID firstRecord, const KRT_BitSet& existing) const {
    const uint32_t count = GetCount();
    if (count > GetMaxItems()) {
        problems += "(!) ItemCount =" + IntegerText(count) +
                    " is bigger of max possible value =" + IntegerText(GetMaxItems()) + "\n";
        return false;
    }
    const size_t lengthBefore = problems.size();
    const uint32_t limit = GetLimit(count);
    for (uint32_t index = 0; index <= count; ++index) {
        const RecID record = firstRecord + index;
        const uint32_t offset = GetOffset(index);
        const uint32_t next = index < count ? GetOffset(index + 1) : offset;
        // An offset beyond the limit is measured against the limit, any other against its
        // successor. With a limit of 100, an offset of 120 is reported with maximum 100, and 50
        // before 40 with maximum 40.
        const uint32_t maximum = offset > limit ? limit : next;
        if (offset > maximum) {
            // The last word is no record's start but where the data end.
            problems += (index < count ? "(!) Offset of record " + IntegerText(record)
                                       : std::string("(!) End offset of the page")) +
                        " is wrong. It is = " + IntegerText(offset) +
                        " but can be maximum = " + IntegerText(maximum) + "\n";
        }
        if (next != offset && !existing.Include(record))
            problems += "(!) Length of deleted " + IntegerText(record) + " record is NOT zero\n";
    }
    return problems.size() == lengthBefore;
}

}  // namespace quenlo
