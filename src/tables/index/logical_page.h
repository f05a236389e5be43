#pragma once

// The pages of an index are the leaves of a B+-tree, in key order, and nothing above them is stored. The
// level above lives in memory instead: one fence for each page, a digest of where the page begins,
// taken when the page is first read. A search goes through the fences of its bucket and reads a page only
// where a fence is still missing or too coarse to decide.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/pages/physical_page.h"
#include "tables/index/bucket_table.h"
#include "tables/index/key_format.h"
#include "tables/index/record_list.h"

namespace quenlo {

/// The place between two entries of an index: before the record at `item`, counted from 0, of a logical page.
/// The item may be the page's record count, and the page the one after the last. Valid until the index
/// changes.
struct KRT_IndexPos {
    uint32_t page = 1;
    uint32_t item = 0;
};

/// A key as its page stores it, and how many of the page's records, in order, are its own.
struct PageKey {
    const uint8_t* stored;
    uint32_t count;
};

/// The pages of one loaded index, of which it holds one at a time, and all that can be done with them without
/// knowing their layout. Pages stay in the byte order of their volume.
///
/// A page is checked when it is first read, and gives 370 unless all that it claims to hold fits in it. The
/// operations of a layout may rely on that, but not on the order of a page's keys, nor on its having any.
class KRT_LogicalPage {
public:
    /// `file` is open, and `buckets` describes it. Both outlive this object.
    KRT_LogicalPage(KRT_PageFile& file, KRT_BucketTable& buckets, const KeyFormat& format);
    virtual ~KRT_LogicalPage() = default;

    const KeyFormat& GetFormat() const { return mFormat; }
    uint32_t GetPageCount() const { return static_cast<uint32_t>(mFences.size()); }

    void Insert(const IndexEntry& entry);
    /// A faster `Insert` for an entry that no other of its bucket sorts after. Calls come in a series, on an
    /// index that was empty, with nothing else in between.
    void Append(const IndexEntry& entry);
    void Remove(const IndexEntry& entry);

    /// Whether a record has `key`. `count`, unless null, receives how many have.
    bool FindKey(const void* key, uint32_t* count);
    /// Appends the records of `key` in ascending order.
    void AppendRecordsOf(const void* key, KRT_ArraySet& records);
    /// The place before the records of `key`, or after them; the same place when it has none.
    KRT_IndexPos GetPosition(const void* key, bool after);

    /// Makes a logical page the current one.
    void GoTo(uint32_t page) {
        if (page != mPage)
            Bind(page);
    }
    /// Lets the cache have the current page back.
    void Release();

    /// The records of the current page, and its keys. The keys of a Byte index are null.
    virtual RecordList GetRecords() const = 0;
    virtual void ListKeys(std::vector<PageKey>& keys) const = 0;
    /// Whether a page goes on with the records of the key that ends the page before it.
    virtual bool ContinuesKey(uint32_t /*page*/) const { return false; }

protected:
    static constexpr uint32_t kRecordSize = sizeof(RecID);

    /// The records that the current page has for a key, or where they belong.
    struct Place {
        uint32_t slot = 0;
        uint32_t count = 0;
        uint32_t item = 0;  ///< For the layout's own use.
    };

    // What a layout supplies. It all concerns the current page, and a change ends in `PageChanged`.

    virtual bool IsSound() const = 0;
    /// Of a page that is not empty. Null when the layout stores no keys.
    virtual const uint8_t* GetFirstKey() const = 0;
    virtual Place SearchInPage(const IndexEntry& entry) const = 0;
    virtual uint32_t GetFreeBytes() const = 0;
    /// How many free bytes the entry needs.
    virtual uint32_t GetEntryWidth(const IndexEntry& entry, const Place& place) const = 0;
    virtual void InsertEntry(const IndexEntry& entry, const Place& place) = 0;
    virtual void RemoveEntry(const IndexEntry& entry) = 0;
    /// Of a page that is not empty.
    virtual bool SortsAfterPage(const IndexEntry& entry) const = 0;

    // In these three the caller sees to `PageChanged`.

    /// Adds the entry behind the page's own, of which there are some, unless more is needed than room.
    virtual bool TryAppend(const IndexEntry& /*entry*/) { return false; }
    /// Moves the upper part of `full`, a copy of the page before, to the current page, which is new.
    virtual void SplitInto(uint8_t* full) = 0;
    /// Appends the entries of `next`, a copy of the page behind. They fit.
    virtual void MergeFrom(const uint8_t* next) = 0;

    // What a layout may refine.

    virtual void LocateForInsert(const IndexEntry& entry) { LocatePage(entry); }
    /// Makes more room for the entry, and goes to the page where it then belongs.
    virtual void Split(const IndexEntry& entry);
    virtual bool IsUnderfull() const;
    virtual void FreePage(uint32_t page);
    /// How many records a key has, given its place on its first page.
    virtual uint32_t CountKeyRecords(const Place& place);

    // What a layout may use.

    uint32_t GetPage() const { return mPage; }
    uint8_t* Data() const { return mData; }
    void PageChanged();
    /// A copy of the current page, good until the next one is made.
    uint8_t* CopyPage();

    template <class Number>
    Number Read(const uint8_t* source) const {
        return Load<Number>(source, mOrder);
    }
    template <class Number>
    void Write(uint8_t* target, Number value) const {
        Store(target, value, mOrder);
    }

    /// Goes to the last page of the bucket that does not begin after the entry, or else to its first.
    void LocatePage(const IndexEntry& entry);
    /// Gives the bucket a page of zeros with this number, and goes to it.
    void NewPage(uint32_t page);
    /// The `Split` that shares the entries of the current page with a new one.
    void Halve(const IndexEntry& entry);

    /// `SplitInto` and `MergeFrom` for a page that begins with a u32 count of entries of one width.
    void SplitArray(uint8_t* full, uint32_t headerSize, uint32_t width);
    void MergeArray(const uint8_t* next, uint32_t headerSize, uint32_t width);

    KRT_PageFile& mFile;
    KRT_BucketTable& mBuckets;
    const KeyFormat mFormat;
    const ByteOrder mOrder;
    const uint32_t mPageSize;
    /// The bucket of the entry at hand.
    KRT_BucketScope mScope;

private:
    void Bind(uint32_t page);
    void TakeFence();
    bool BeginsAfter(const IndexEntry& entry) const;
    /// False when the entry's bucket has no page. Else goes to the page where the entry belongs.
    bool Locate(const IndexEntry& entry);
    /// Goes to the next page if that has more records of the key at `place`.
    bool NextPageOfKey(const Place& place);
    void MergeOrFree();

    KRT_PhysicalPage mPhysical;
    uint32_t mPage = 0;
    uint32_t mLocated = 0;  // Where the last search ended: only a guess for the next.
    uint8_t* mData = nullptr;
    std::unique_ptr<uint8_t[]> mCopy;
    /// The coarse half of each page's fence. `kUnread` until the page has been checked.
    std::vector<uint64_t> mFences;
    /// Their fine halves, where the keys have any. They lie apart because a search seldom needs them.
    std::vector<uint64_t> mFineFences;
};

}  // namespace quenlo
