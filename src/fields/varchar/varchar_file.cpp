#include "fields/varchar/varchar_file.h"

#include "core/base/partition_point.h"
#include "core/base/scope_guard.h"
#include "core/io/cache.h"
#include "core/text/number_text.h"

namespace quenlo {
namespace {

// The places of the header's fields.
constexpr uint64_t kInventoryCountAt = 0;
constexpr uint64_t kReservedAt = 2;
constexpr uint64_t kPageSizeAt = 4;

/// The length of a RefFile that ends with the entry of this physical page.
uint64_t RefLength(uint32_t physicalPage) {
    return uint64_t{physicalPage} * sizeof(RecID);
}

}  // namespace

KRT_VarCharFile::KRT_VarCharFile(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord,
                                 KRT_EmbededFile& refFile, uint16_t maxLength)
    : KRT_PageFile(volume, owner, kindWord, false), mRefFile(refFile), mMaxLength(maxLength), mPage(*this) {}

KRT_VarCharFile::~KRT_VarCharFile() {
    IgnoreFailure([this] { StorePendingChanges(); });
}

void KRT_VarCharFile::Create() {
    if (Exists() && !IsEmpty())
        return;
    Require(mMaxLength <= kMaxValueLength, ErrorCode::kInvalidFieldLength);
    SetPageSize(KRT_VarCharPage::GetPageSize(mMaxLength));
    KRT_PageFile::Create();
    mHasCurrentLayout = true;
}

KRT_PageFile::Layout KRT_VarCharFile::ReadHeader() {
    return {ReadNumber<uint16_t>(kInventoryCountAt), ReadNumber<uint32_t>(kPageSizeAt)};
}

void KRT_VarCharFile::WriteHeader() {
    WriteNumber(kInventoryCountAt, GetInventoryPageCount());
    WriteNumber(kReservedAt, uint16_t{0});
    WriteNumber(kPageSizeAt, GetPageSize());
}

RecID KRT_VarCharFile::GetPageFirstRecID(uint32_t physicalPage) const {
    return mRefFile.ReadNumber<RecID>(RefLength(physicalPage - 1));
}

void KRT_VarCharFile::SetPageFirstRecID(uint32_t physicalPage, RecID record) {
    mRefFile.WriteNumber(RefLength(physicalPage - 1), record);
}

void KRT_VarCharFile::PageMoved(uint32_t from, uint32_t to) {
    SetPageFirstRecID(to, GetPageFirstRecID(from));
    SetPageFirstRecID(from, 0);
}

void KRT_VarCharFile::PagesRenumbered(std::span<const uint32_t> oldPages) {
    const KRT_StFileOpen open(mRefFile);
    std::vector<RecID> firstRecords;
    for (const uint32_t oldPage : oldPages)
        firstRecords.push_back(GetPageFirstRecID(oldPage));
    uint32_t physicalPage = GetInventoryPageCount();
    for (const RecID record : firstRecords)
        SetPageFirstRecID(++physicalPage, record);
    // The pages are in their new places on disk already.
    mRefFile.WriteBack();
}

void KRT_VarCharFile::ResetPages() {
    mFirstRecords.clear();
    ForgetPage();
}

std::vector<RecID>& KRT_VarCharFile::GetFirstRecords() {
    if (mFirstRecords.size() != GetLogicalPageCount()) {
        std::vector<RecID> firstRecords(GetLogicalPageCount());
        for (uint32_t page = 1; page <= firstRecords.size(); ++page)
            firstRecords[page - 1] = GetPageFirstRecID(GetInventory().GetPhysicalPage(page));
        mFirstRecords = std::move(firstRecords);
    }
    return mFirstRecords;
}

uint32_t KRT_VarCharFile::SearchFirstRecords(RecID record) const {
    const auto beginsInTime = [&](uint32_t index) { return mFirstRecords[index] <= record; };
    return std::max(PartitionPoint(static_cast<uint32_t>(mFirstRecords.size()), beginsInTime), 1U);
}

void KRT_VarCharFile::FindRecordPage(RecID record) {
    GetFirstRecords();
    // Mostly the record lies on the page that the last operation let go of.
    if (mCurrentPage != 0 && mCurrentPage <= mFirstRecords.size() && record >= mFirstRecord &&
        record <= mLastRecord) {
        SetPage(mCurrentPage);
        if (record >= mFirstRecord && record <= mLastRecord)
            return;
    }
    SetPage(SearchFirstRecords(record));
}

void KRT_VarCharFile::PrefetchRecord(RecID record) {
    if (mFirstRecords.empty() || mFirstRecords.size() != GetLogicalPageCount())
        return;
    const uint32_t physicalPage = GetInventory().GetPhysicalPage(SearchFirstRecords(record));
    Prefetch(GetPageOffset(physicalPage), GetPageSize());
}

void KRT_VarCharFile::SetPage(uint32_t page) {
    const std::vector<RecID>& firstRecords = GetFirstRecords();
    ScopeGuard undo([this] { ForgetPage(); });
    mPage.BindLogical(page);
    mPage.Check();
    undo.Dismiss();
    mCurrentPage = page;
    mFirstRecord = firstRecords[page - 1];
    mLastRecord = page < firstRecords.size() ? firstRecords[page] - 1 : UINT32_MAX;
}

void KRT_VarCharFile::ForgetPage() {
    mPage.Release();
    mCurrentPage = 0;
}

void KRT_VarCharFile::InsertPage(uint32_t page, RecID firstRecord, KRT_VarCharPage& bound) {
    std::vector<RecID>& firstRecords = GetFirstRecords();
    ForgetPage();
    bound.InsertPage(page);
    ScopeGuard undo([&] { FreePage(page); });
    SetPageFirstRecID(bound.GetPageNumber(), firstRecord);
    // The new page's first record is on the disk before the inventory that names the page: the other way
    // round, a crash would leave a named page whose first record is missing or another page's.
    if (&mRefFile.GetCache() == &GetCache())
        GetCache().OrderBefore(mRefFile, *this);
    firstRecords.insert(firstRecords.begin() + (page - 1), firstRecord);
    undo.Dismiss();
}

void KRT_VarCharFile::RemovePage(uint32_t page) {
    std::vector<RecID>& firstRecords = GetFirstRecords();
    ForgetPage();
    FreePage(page);
    firstRecords.erase(firstRecords.begin() + (page - 1));
}

void KRT_VarCharFile::StorePendingChanges() {
    // A write-back of this file by itself, too, goes after what is ordered before it.
    GetCache().WriteBackFilesOrderedBefore(*this);
    KRT_PageFile::StorePendingChanges();
}

void KRT_VarCharFile::PagesCutOff() {
    const KRT_StFileOpen open(mRefFile);
    if (mRefFile.GetLength() > RefLength(GetPageCount()))
        mRefFile.SetLength(RefLength(GetPageCount()));
}

void KRT_VarCharFile::AppendDataPage(RecID firstRecord) {
    KRT_VarCharPage added(*this);
    InsertPage(GetLogicalPageCount() + 1, firstRecord, added);
    SetPage(GetLogicalPageCount());
}

void KRT_VarCharFile::WriteRecord(RecID record, Bytes value) {
    const PageHold hold(mPage);
    if (GetLogicalPageCount() == 0) {
        if (record != 1)
            KRT_VarCharPage::ThrowCorrupted();
        AppendDataPage(record);
    }
    GoToRecord(record);
    if (record - mFirstRecord == mPage.GetCount()) {
        if (mPage.AppendItem(value))
            return;
        // Only the last page takes appends, and every value fits an empty one.
        if (mCurrentPage != GetLogicalPageCount() || mPage.GetCount() == 0)
            KRT_VarCharPage::ThrowCorrupted();
        AppendDataPage(record);
        if (!mPage.AppendItem(value))
            KRT_VarCharPage::ThrowCorrupted();
        return;
    }

    const bool shrinks = value.size() < mPage.GetItem(record - mFirstRecord).size();
    while (!mPage.ReplaceItem(record - mFirstRecord, value)) {
        Split();
        FindRecordPage(record);
    }
    if (shrinks)
        MergeWithPrevious();
}

void KRT_VarCharFile::Split() {
    const uint32_t page = mCurrentPage;
    const uint32_t split = mPage.FindSplitPoint();
    if (split > mLastRecord - mFirstRecord)
        KRT_VarCharPage::ThrowCorrupted();
    // Both pages are at hand before an item moves, so that a failure loses none.
    KRT_VarCharPage lower(*this);
    KRT_VarCharPage upper(*this);
    lower.BindLogical(page);
    InsertPage(page + 1, mFirstRecord + split, upper);
    lower.MoveItems(split, upper);
}

void KRT_VarCharFile::MergeWithPrevious() {
    if (mCurrentPage == 1 || !mPage.IsSparse())
        return;
    KRT_VarCharPage previous(*this);
    previous.BindLogical(mCurrentPage - 1);
    previous.Check();
    const bool adjoins = mFirstRecords[mCurrentPage - 2] + previous.GetCount() == mFirstRecord;
    if (!previous.IsSparse() || !adjoins)
        return;
    mPage.MoveItems(0, previous);
    RemovePage(mCurrentPage);
}

void KRT_VarCharFile::SetRecordCount(uint32_t count, uint32_t held) {
    const PageHold hold(mPage);
    // A crash can leave the inventory without a page whose values had not yet reached its neighbour.
    if (const uint32_t needed = std::min(count, held); needed != 0 && GetLogicalPageCount() != 0) {
        SetPage(GetLogicalPageCount());
        if (mFirstRecord - 1 + uint64_t{mPage.GetCount()} < needed)
            KRT_VarCharPage::ThrowCorrupted();
    }
    while (GetLogicalPageCount() != 0 && GetFirstRecords().back() > count)
        RemovePage(GetLogicalPageCount());
    if (count == 0)
        return;
    if (GetLogicalPageCount() == 0)
        AppendDataPage(1);
    SetPage(GetLogicalPageCount());

    const uint32_t wanted = count - (mFirstRecord - 1);
    if (wanted < mPage.GetCount())
        mPage.Truncate(wanted);
    for (uint32_t missing = wanted - mPage.GetCount(); missing != 0;) {
        missing -= mPage.AppendEmpty(missing);
        if (missing != 0)
            AppendDataPage(count - missing + 1);
    }
}

void KRT_VarCharFile::UpgradePages() {
    if (mHasCurrentLayout)
        return;
    ForgetPage();
    // Pages are rewritten one by one, so an upgrade that stopped leaves some in the present layout already:
    // those stay as they are when it runs again.
    KRT_VarCharPage older(*this);
    const auto isOlder = [&](uint32_t page) {
        older.BindLogical(page);
        if (older.FitsOlderLayout())
            return true;
        older.Check();
        return false;
    };
    for (uint32_t page = 1; page <= GetLogicalPageCount(); ++page)
        isOlder(page);
    for (uint32_t page = 1; page <= GetLogicalPageCount(); ++page) {
        // Asked again, since a damaged inventory may name a page twice.
        if (isOlder(page))
            older.Upgrade();
    }
    mHasCurrentLayout = true;
    Flush();
}

bool KRT_VarCharFile::HasOlderPages() {
    KRT_VarCharPage examined(*this);
    for (uint32_t page = 1; page <= GetLogicalPageCount() && !mHasCurrentLayout; ++page) {
        examined.BindLogical(page);
        if (!examined.FitsOlderLayout())
            return false;
        if (!examined.FitsBothLayouts())
            return true;
    }
    return false;
}

bool KRT_VarCharFile::Diagnose(std::string& report, bool verbose, const KRT_BitSet& existing) {
    bool pagesSound = true;
    bool refFileSound = true;
    RecID expected = 1;
    KRT_VarCharPage checked(*this);
    for (uint32_t page = 1; page <= GetLogicalPageCount(); ++page) {
        checked.BindLogical(page);
        const RecID first = GetPageFirstRecID(checked.GetPageNumber());
        std::string problems;
        if (first != expected) {
            refFileSound = false;
            problems = "(!) FirstRecID is not correct Must be " + IntegerText(expected) + " but it is " +
                       IntegerText(first) + "\n";
        }
        if (!checked.Diagnose(problems, first, existing)) {
            pagesSound = false;
            if (verbose)
                report += "...........Page " + IntegerText(page) + "\n" + problems;
        }
        expected += checked.GetCount();
    }
    if (!refFileSound && verbose)
        report += "(!) RefFile is not correct. Must be rebuilt.\n";
    return pagesSound && refFileSound;
}

}  // namespace quenlo
