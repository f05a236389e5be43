// The diagnosis of a BLOB column: every block must belong to exactly one record, or to the deleted chain.

#include <unordered_set>

#include "core/base/scope_guard.h"
#include "core/text/number_text.h"
#include "fields/blob/blob_field.h"
#include "fields/blob/blob_file.h"
#include "fields/blob/blob_store.h"

namespace quenlo {
namespace {

std::string BlockLine(uint32_t block) {
    return "\t\t\t\t\tBlock " + IntegerText(block);
}

std::string MustBe(uint32_t expected, uint32_t actual) {
    return IntegerText(expected) + " in fact " + IntegerText(actual) + "\n";
}

void CheckOrphans(std::string& report, const KRT_BitSet& used) {
    if (const uint32_t orphans = used.BitCount() - used.Count(); orphans != 0) {
        report += "(!) Minor problem: exists " + IntegerText(orphans) +
                  " orphan segments.(indicate mistake in algorithm.)\n";
    }
}

/// Gives the lines found to the report when it is verbose, and whether there were none.
bool Report(std::string& problems, const std::string& found, bool verbose) {
    if (verbose)
        problems += found;
    return found.empty();
}

}  // namespace

bool KRT_BLOBFile::CheckBlockBounds(std::string& report, uint32_t block) const {
    const uint64_t start = PositionOf(block);
    const uint64_t end = start + mBlockSize - 1;
    const std::string length = "file length is " + IntegerText(GetLength());
    if (start > GetLength())
        report += BlockLine(block) + " has beging after EOF " + length + " but block beging is " +
                  IntegerText(start) + "\n";
    if (end > GetLength())
        report += BlockLine(block) + " has end after EOF " + length + " but block end is " +
                  IntegerText(end) + "\n";
    return end <= GetLength();
}

bool KRT_BLOBFile::CheckChain(std::string& report, uint32_t first, KRT_BitSet& used) {
    const size_t reportSize = report.size();
    std::unordered_set<uint32_t> visited;
    uint32_t index = 1;
    for (uint32_t number = first; number != 0 && CheckBlockBounds(report, number); ++index) {
        const Block block = LoadBlock(number);
        if (used.Include(number)) {
            report += BlockLine(number) +
                      " already belong to OTHER record.Probably developer forget call SetBlank() before "
                      "AddRecord().\n";
        }
        used.Add(number);
        if (!visited.insert(number).second)
            return false;
        if (block.bytes > GetRoom())
            report +=
                BlockLine(number) + " has wrong mBytesInBlock must be <= " + MustBe(GetRoom(), block.bytes);
        if (block.index != index)
            report += BlockLine(number) + " has wrong mIndex must be " + MustBe(index, block.index);
        if (block.first != first)
            report += BlockLine(number) + " has wrong mFirstBlock must be " + MustBe(first, block.first);
        number = block.next;
    }
    return report.size() == reportSize;
}

bool KRT_BLOBFile::CheckDeletedChain(std::string& report, KRT_BitSet& used) {
    const size_t reportSize = report.size();
    std::unordered_set<uint32_t> visited;
    uint32_t previous = 0;
    for (uint32_t number = mDeleteBlock; number != 0 && CheckBlockBounds(report, number);) {
        const Block block = LoadBlock(number);
        used.Add(number);
        if (block.first != previous) {
            report += "\t\t\t\t\tDeleted block " + IntegerText(number) + " has wrong mPrevBlock must be " +
                      MustBe(previous, block.first);
        }
        if (!visited.insert(number).second)
            return false;
        previous = std::exchange(number, block.next);
    }
    return report.size() == reportSize;
}

bool BF_BLOB::DiagnoseEmptyTable(std::string& problems, bool verbose) {
    // Chains that records gave up may still wait for their release.
    if (const BlobStore* const store = GetStore();
        store && (!store->GetReleasedWhenStored().empty() || !store->GetReleasedWithRecords().empty()))
        return DiagnoseFileSize(problems, verbose);
    const bool sizeFits = BF_ULONG::DiagnoseFileSize(problems, verbose);
    KRT_BLOBFile& file = *GetBlobFile();
    std::string found;
    if (!file.OpenChecked(found))
        return Report(problems, found, verbose);
    const ScopeGuard close([&] { file.Close(); });
    if (!file.IsEmpty())
        found += "(!) Table is empty but BLOB file is not.\n";
    if (file.GetFirstDeletedBlock() != 0)
        found += "(!) Table is empty but DeleteBlock is not ZERO.\n";
    return Report(problems, found, verbose) && sizeFits;
}

// The BLOB file goes after the value file and comes back after it, with its header in the write that gives
// it a length. A header that is there but impossible is damage, which DIAGNOSE reports, and no sign of an
// emptying that stopped.
bool BF_BLOB::HoldsNoValues() {
    return GetValueFile()->GetLength() == 0 && GetBlobFile()->GetLength() != 0;
}

bool BF_BLOB::DiagnoseFileSize(std::string& problems, bool verbose) {
    KRT_BLOBFile& file = *GetBlobFile();
    std::string found;
    if (!file.OpenChecked(found))
        return Report(problems, found, verbose);
    const ScopeGuard close([&] { file.Close(); });
    KRT_BitSet used(file.GetBlockCount());

    const uint64_t slots = GetValueFile()->GetLength() / GetValueSize();
    GetTable()->GetExistingRecords().ForEach([&](RecID record) {
        const auto line = [&] { return "............Record " + IntegerText(record); };
        if (record > slots) {
            found += line() + " is after EOF.\n";
            return;
        }
        uint32_t first = 0;
        ReadRecord(record, &first);
        if (std::string faults; !file.CheckChain(faults, first, used))
            found += line() + " has the following problems.\n" + faults;
    });
    // A chain that a record has given up is still its own until the slot is stored.
    if (const BlobStore* const store = GetStore()) {
        for (const uint32_t first : store->GetReleasedWhenStored()) {
            if (std::string faults; !file.CheckChain(faults, first, used))
                found += "............Replaced chain " + IntegerText(first) +
                         " has the following problems.\n" + faults;
        }
        // And a deleted record's, until the map without the record is stored.
        for (const uint32_t first : store->GetReleasedWithRecords()) {
            if (std::string faults; !file.CheckChain(faults, first, used))
                found += "............Chain " + IntegerText(first) +
                         " of a deleted record has the following problems.\n" + faults;
        }
    }
    if (std::string faults; !file.CheckDeletedChain(faults, used))
        found += "(!) Problem in the chain of deleted blocks:\n" + faults;
    CheckOrphans(found, used);
    return Report(problems, found, verbose);
}

}  // namespace quenlo
