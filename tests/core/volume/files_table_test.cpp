#include "core/volume/files_table.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace quenlo {
namespace {

constexpr uint32_t kOwner = 7;
constexpr uint32_t kRecordSize = KRT_FilesTableRecord::kSize;

uint32_t ValueFile(uint32_t position) {
    return MakeKindWord(FileKind::kTable, position);
}

/// A files table whose records, as stored, name the value files of the positions in `positions`, in that
/// order of records, after the table's own record; and the image of it on disk, which `Store` follows.
class FilesTableOrder : public testing::Test {
protected:
    void Load(const std::vector<uint32_t>& positions) {
        KRT_FilesTableRecord own;
        own.length = uint64_t{positions.size() + 1} * kRecordSize;
        table.AddLoaded(own);
        disk.push_back(own);
        for (const uint32_t position : positions) {
            KRT_FilesTableRecord record;
            record.owner = kOwner;
            record.kindWord = ValueFile(position);
            record.segmentCount = 1;
            table.AddLoaded(record);
            disk.push_back(record);
        }
    }

    /// Stores the changes as a crash could cut them short after any write: after each one, no two records on
    /// disk may name the same file. Gives the count of rounds.
    int Store() {
        int rounds = 1;
        table.StoreChanges(
            kRecordSize, ByteOrder::kLittleEndian,
            [&](uint64_t offset, Bytes bytes) {
                for (size_t done = 0; done < bytes.size(); done += kRecordSize) {
                    const auto index = static_cast<size_t>((offset + done) / kRecordSize);
                    disk.resize(std::max(disk.size(), index + 1));
                    disk[index] = KRT_FilesTableRecord::Decode(bytes.subspan(done, kRecordSize),
                                                               ByteOrder::kLittleEndian);
                }
                std::set<uint64_t> ids;
                for (const KRT_FilesTableRecord& record : disk)
                    EXPECT_TRUE(!record.IsInUse() || ids.insert(record.GetID()).second)
                        << "two records name owner " << record.owner << ", kind word " << record.kindWord;
            },
            [&] { ++rounds; });
        for (uint32_t index = 0; index < table.GetSize(); ++index)
            EXPECT_EQ(disk[index].GetID(), table.ReadRecord(index).GetID()) << index;
        return rounds;
    }

    /// Renames the file of each of `from` to the position before it, in that order.
    void MoveBack(const std::vector<uint32_t>& from) {
        for (const uint32_t position : from)
            table.Rename(*table.FindRecord(MakeFileID(kOwner, ValueFile(position))), kOwner,
                         ValueFile(position - 1));
    }

    KRT_FilesTableEmb table;
    std::vector<KRT_FilesTableRecord> disk;
};

// The files of the fields after a dropped one take the numbers before theirs, each one that the previous one
// has just left: whatever order their records lie in, none reaches the disk before the one it follows. The
// record of another table's file parts them into series that are written apart.
TEST_F(FilesTableOrder, AFileTakesANameOnlyOnceTheDiskNoLongerGivesItToAnother) {
    Load({5, 2, 100, 6, 3, 4});
    table.Rename(*table.FindRecord(MakeFileID(kOwner, ValueFile(2))), kOwner, ValueFile(0x8002));
    MoveBack({3, 4, 5, 6});
    EXPECT_EQ(Store(), 5);

    // And back again, the last one first, as an open that finds such a drop undoes it.
    for (const uint32_t position : {6, 5, 4, 3})
        table.Rename(*table.FindRecord(MakeFileID(kOwner, ValueFile(position - 1))), kOwner,
                     ValueFile(position));
    table.Rename(*table.FindRecord(MakeFileID(kOwner, ValueFile(0x8002))), kOwner, ValueFile(2));
    EXPECT_EQ(Store(), 5);
}

// Changes that take no name that another record holds on disk need no order among them: one round.
TEST_F(FilesTableOrder, IndependentChangesGoTogether) {
    Load({1, 2, 3});
    for (const uint32_t position : {1, 2, 3})
        table.EditRecord(*table.FindRecord(MakeFileID(kOwner, ValueFile(position)))).length = 100;
    table.Rename(*table.FindRecord(MakeFileID(kOwner, ValueFile(3))), kOwner, ValueFile(9));
    EXPECT_EQ(Store(), 1);
}

}  // namespace
}  // namespace quenlo
