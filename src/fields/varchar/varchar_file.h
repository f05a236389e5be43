#pragma once

// A VarChar file is a page file whose logical pages hold the values of consecutive records, from record 1 on
// (see varchar_page.h). Its header, and the RefFile beside it, are in the volume's byte order:
//
//   header    | inventory pages (2) | 0 (2) | page size (4) |
//   RefFile   | for each physical page its first record (4), and 0 for an inventory page |

#include <string>
#include <vector>

#include "fields/varchar/varchar_page.h"

namespace quenlo {

/// The values of a column, each taking only its own length. Both files are open for every operation on
/// records. A record that the file lacks gives `xKRT_CorruptedVarChar`, or `xKRT_InvPageVarChar` when there
/// is no data page at all.
class KRT_VarCharFile final : public KRT_PageFile {
public:
    /// The 16-bit words of a page cannot address the pages of longer values.
    static constexpr uint16_t kMaxValueLength = 32764;

    /// `refFile` outlives this object. `maxLength` decides the page size of a file that is created.
    KRT_VarCharFile(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord, KRT_EmbededFile& refFile,
                    uint16_t maxLength);
    ~KRT_VarCharFile() override;

    /// Leaves the RefFile alone. A length above `kMaxValueLength` gives `kInvalidFieldLength`.
    void Create() override;

    /// The value of `record`, in place: valid until the next operation on any file.
    Bytes ReadRecord(RecID record) {
        const PageHold hold(mPage);
        GoToRecord(record);
        return mPage.GetItem(record - mFirstRecord);
    }
    /// A hint that `record` will soon be read. It loads nothing.
    void PrefetchRecord(RecID record);
    /// Replaces a value, or appends that of the record after the last.
    void WriteRecord(RecID record, Bytes value);

    /// Makes the file hold the records 1 to `count`. New values are empty. A file with pages that holds
    /// fewer than the first `held` records has lost values, which empty ones must not replace: that gives
    /// `xKRT_CorruptedVarChar`, before anything changes.
    void SetRecordCount(uint32_t count, uint32_t held = 0);

    /// Rewrites the pages, which have the older layout unless this object has created or upgraded them. Pages
    /// in the present layout, which an upgrade that stopped has left, stay as they are. When one fits neither
    /// layout none is rewritten.
    void UpgradePages();
    /// Whether the pages have the older layout, as the first one shows that can tell.
    bool HasOlderPages();

    /// Whether the pages and the RefFile fit each other and the table's `existing` records. With `verbose`
    /// the findings are appended to `report`.
    bool Diagnose(std::string& report, bool verbose, const KRT_BitSet& existing);

private:
    /// Holds the current page's block for the length of an operation only. Between operations the page is
    /// idle, so that the cache may take its block: a session that has used many tables would otherwise keep
    /// the cache full of locked blocks, and every load would search it in vain for one to evict. A page
    /// taken so is found again without a search.
    struct [[nodiscard]] PageHold {
        explicit PageHold(KRT_VarCharPage& page) : page(page) { page.SetIdle(false); }
        PageHold(const PageHold&) = delete;
        PageHold& operator=(const PageHold&) = delete;
        ~PageHold() { page.SetIdle(true); }
        KRT_VarCharPage& page;
    };

    Layout ReadHeader() override;
    void WriteHeader() override;
    void PageMoved(uint32_t from, uint32_t to) override;
    void PagesRenumbered(std::span<const uint32_t> oldPages) override;
    void ResetPages() override;
    void PagesCutOff() override;
    void StorePendingChanges() override;

    RecID GetPageFirstRecID(uint32_t physicalPage) const;
    void SetPageFirstRecID(uint32_t physicalPage, RecID record);
    std::vector<RecID>& GetFirstRecords();

    /// Makes the last page current whose first record is not above `record`, and binds it.
    void GoToRecord(RecID record) {
        if (record < mFirstRecord || record > mLastRecord || !mPage.IsBound())
            FindRecordPage(record);
    }
    void FindRecordPage(RecID record);
    uint32_t SearchFirstRecords(RecID record) const;
    void SetPage(uint32_t page);
    void ForgetPage();

    /// Both leave no page current. The new page is bound to `bound`.
    void InsertPage(uint32_t page, RecID firstRecord, KRT_VarCharPage& bound);
    void RemovePage(uint32_t page);
    /// Adds an empty last page and makes it current.
    void AppendDataPage(RecID firstRecord);
    void Split();
    void MergeWithPrevious();

    KRT_EmbededFile& mRefFile;
    uint16_t mMaxLength;
    bool mHasCurrentLayout = false;

    /// The RefFile in logical order, read when it is first needed, so that finding a page reads nothing.
    std::vector<RecID> mFirstRecords;

    KRT_VarCharPage mPage;
    uint32_t mCurrentPage = 0;
    /// The records that belong on the current page: up to the next page's first.
    RecID mFirstRecord = 0;
    RecID mLastRecord = 0;
};

}  // namespace quenlo
