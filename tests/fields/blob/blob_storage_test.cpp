/*
 * Tests how BLOB and Text values are kept as chains of blocks in a file of their own. Values go in
 * through the field and its table, and the tests then read or damage the block file directly to
 * check layout, reuse of freed blocks, compression and reports of damage. The plain tests count on
 * blocks of 1024 bytes: block n starts at n * 1024, behind a head block that takes the first 1024
 * bytes.
 */
#include <random>

#include <zlib.h>

#include "fields/blob/blob_file.h"
#include "fields/blob/old_blob_file.h"
#include "fields/blob/text_field.h"
#include "fields/column_fixture.h"

namespace quenlo {
namespace {

// Blob() casts without a check, so a test must have created a BLOB or Text column before it uses
// Blob(), File() or AddData().
class BlobStorageTest : public ColumnTest {
protected:
    BF_BLOB& Blob() { return static_cast<BF_BLOB&>(Field()); }
    KRT_BLOBFile& File() { return *Blob().GetBlobFile(); }

    // Adds a record with this value and returns its number. The record stays current, so that a
    // test can read the value back at once.
    RecID AddData(std::string_view data) {
        mTable->SetBlank();
        Blob().WriteData(AsBytes(data));
        return mTable->AddRecord(true);
    }

    std::string Report() {
        std::string report;
        Field().Diagnose(report, true);
        return report;
    }

    // Random bytes hardly compress, so the stored size stays close to `size` with compression as
    // well. The fixed seed makes each run of a test see the same bytes.
    std::string Noise(size_t size) {
        std::string bytes(size, 0);
        for (char& byte : bytes)
            byte = static_cast<char>(mRandom());
        return bytes;
    }

    std::mt19937 mRandom{7};
};

TEST_F(BlobStorageTest, ARandomRunAgreesWithAMapOfStrings) {
    const struct {
        FieldType type;
        uint32_t segmentSize;
        ByteOrder order;
    } cases[] = {{FieldType::kBLOB, 128, ByteOrder::kLittleEndian},
                 {FieldType::kText, 300, ByteOrder::kBigEndian}};
    for (const auto& c : cases) {
        Create(c.type, FieldFlag::kIndexed, {}, c.order);
        Blob().SetSegmentSize(c.segmentSize, true);
        mTable->DeleteAllRecords();
        std::map<RecID, std::string> model;
        KeyPtr key;
        for (int step = 0; step < 1500; ++step) {
            // An empty model forces an add, because the other actions need a record to work on.
            // Otherwise 5 of 20 actions add, 6 delete and 1 copies, so the table stays small and
            // its blocks are reused often.
            const uint32_t action = model.empty() ? 0 : mRandom() % 20;
            const std::string data = Noise(mRandom() % 700);
            // An add goes straight on to the next step, past the check at the end of the loop.
            if (action < 5) {
                model[AddData(data)] = data;
                continue;
            }
            const RecID record = std::next(model.begin(), mRandom() % model.size())->first;
            std::string& value = model[record];
            ASSERT_TRUE(mTable->GoTo(record));
            ASSERT_EQ(Blob().ReadAll(), value) << step;
            if (action < 11) {
                mTable->DeleteRecord(false);
                model.erase(record);
            } else if (action == 11) {
                // The buffer still holds the current record, so adding it again makes a copy. The
                // reference `value` stays valid, since inserting into a map moves no elements.
                model[mTable->AddRecord(true)] = value;
            } else if (action < 16) {
                // The offset may equal the size, which appends.
                const auto offset = static_cast<uint32_t>(action == 12 ? 0 : mRandom() % (value.size() + 1));
                Blob().WriteData(AsBytes(data), offset);
                // A write at offset 0 replaces the whole value; one further in overwrites and,
                // where needed, extends it. With 10 bytes, offset 8 and 5 new bytes, `replace`
                // drops the last 2 and the value ends up with 13.
                value.replace(offset, offset == 0 ? value.size() : data.size(), data);
                mTable->UpdateRecord(false);
            } else if (action == 16) {
                Blob().Truncate(static_cast<uint32_t>(data.size()));
                // Truncate also lengthens: `resize` fills up with NULs, and the field must do the
                // same.
                value.resize(data.size());
                mTable->UpdateRecord(false);
            } else if (action == 17 && Field().HasFlag(FieldFlag::kCompressed)) {
                Field().ClearFlags(FieldFlag::kCompressed, true);
            } else if (action == 17) {
                Field().SetFlags(FieldFlag::kCompressed, true);
            } else if (action == 18 && step % 4 == 0) {
                // The old key is needed to read what is stored, so `exchange` hands it out while
                // the new one takes its place. Steps divisible by 12 take the key away.
                const KeyPtr oldKey =
                    std::exchange(key, step % 3 == 0 ? nullptr : MakeKey(std::to_string(step)));
                Field().ChangeEncryptionKey(oldKey, key);
            } else if (action == 19) {
                // The reopened field does not know its key, so it is given again before the next
                // read.
                Reopen();
                if (key)
                    Field().UseEncryptionKey(key);
            }
            ASSERT_TRUE(IsSound()) << step << Report();
        }
        EXPECT_EQ(File().GetBlockSize(), c.segmentSize);
    }
}

TEST_F(BlobStorageTest, BlocksAreLaidOutAndReusedInChainOrder) {
    // A size of 1024 leaves 992 bytes for data in each block, so 1000 bytes take block 1 and 8
    // bytes of block 2. With the head block this makes 3072.
    Create(FieldType::kBLOB, 0, {}, ByteOrder::kBigEndian);
    AddData(std::string(1000, 'a'));
    EXPECT_EQ(File().GetLength(), 3072U);
    uint64_t position = 1024;
    // The chain goes on in block 2; 992 bytes lie in this block and 1000 in the whole value.
    for (const uint32_t word : {2U, 1U, 1U, 992U, 1000U, 0U})
        EXPECT_EQ(File().ReadNumber<uint32_t>(std::exchange(position, position + 4)), word);

    AddData("b");
    // A deleted record's chain is free once the map without the record is stored.
    Delete(1);
    // Until the flush the stored map still names record 1, so its blocks must not be handed out
    // yet.
    EXPECT_EQ(File().GetFirstDeletedBlock(), 0U);
    mTable->Flush();
    EXPECT_EQ(File().GetFirstDeletedBlock(), 1U);
    // Exactly one block's worth: it takes block 1 and leaves block 2 as the first free one.
    AddData(std::string(992, 'c'));
    EXPECT_EQ(File().GetFirstDeletedBlock(), 2U);
    Delete(2);
    mTable->Flush();
    // With "b" gone from block 3, blocks 2 and 3 are free at the end of the file. They are cut off
    // instead of being listed, which leaves the head and block 1.
    EXPECT_EQ(File().GetLength(), 2048U);
    EXPECT_EQ(File().GetFirstDeletedBlock(), 0U);
}

TEST_F(BlobStorageTest, OffsetsAndLargeValuesWorkWithAndWithoutCompression) {
    for (const FieldFlags flags : {FieldFlags{0}, FieldFlag::kCompressed}) {
        Create(FieldType::kBLOB, flags, {});
        // Some of these compress to exactly one work buffer.
        for (size_t size = 51160; size < 51190; ++size) {
            const std::string data = Noise(size);
            AddData(data);
            ASSERT_EQ(Blob().ReadAll(), data);
        }
        mTable->SetBlank();
        // A first write may start beyond the end of an empty value; the gap is filled with NULs,
        // which makes 5001 bytes.
        Blob().WriteData(AsBytes("x"), 5000);
        EXPECT_EQ(Blob().ReadAll(), std::string(5000, '\0') + "x");
        uint8_t bytes[4];
        // Four bytes from 4999 would end at 5003, beyond the 5001 there are.
        EXPECT_EQ(ErrorOf([&] { Blob().ReadData(bytes, 4999); }), ErrorCode::kEndOfBLOB);
        // A value that has data may be extended from its end at 5001, but not from 5002, which
        // would leave a gap.
        EXPECT_EQ(ErrorOf([&] { Blob().WriteData(bytes, 5002); }), ErrorCode::kEndOfBLOB);
        // The value was not added to the table, so it is given up before the blocks are checked
        // against the records.
        Blob().DiscardValue();
        EXPECT_TRUE(IsSound()) << Report();
    }
}

// Starting again for each piece would take minutes.
TEST_F(BlobStorageTest, ACompressedValueIsWrittenAndReadInManyPieces) {
    constexpr uint32_t kPiece = 100;
    const std::string data = Noise(20000 * kPiece);
    Create(FieldType::kBLOB, FieldFlag::kCompressed, {});
    for (uint32_t at = 0; at < data.size(); at += kPiece)
        Blob().WriteData(AsBytes(data).subspan(at, kPiece), at);
    mTable->AddRecord(true);
    Reopen();
    mTable->GoTo(1);
    std::vector<uint8_t> read(data.size());
    for (uint32_t at = 0; at < data.size(); at += kPiece)
        Blob().ReadData(MutableBytes(read).subspan(at, kPiece), at);
    EXPECT_TRUE(AsText(read) == data);

    // The pieces must have become one ordinary zlib stream, which `uncompress` can read in a
    // single call. The chain starts at block 1, as this is the first value of the file.
    std::vector<uint8_t> stored(File().GetDataLength(1));
    File().ReadData(stored, 1, 0);
    uLongf size = read.size();
    // Cleared, so that the bytes of the earlier read cannot make the last comparison succeed.
    read.assign(size, 0);
    ASSERT_EQ(uncompress(read.data(), &size, stored.data(), stored.size()), Z_OK);
    EXPECT_TRUE(AsText(read) == data);
}

TEST_F(BlobStorageTest, ACompressedReadNeverGoesOnInAnotherValue) {
    Create(FieldType::kBLOB, FieldFlag::kCompressed, {});
    const auto readTwo = [&](uint32_t offset) {
        uint8_t bytes[2];
        Blob().ReadData(bytes, offset);
        return std::string(AsText(bytes));
    };
    AddData("abcdef");
    EXPECT_EQ(readTwo(2), "cd");
    // Going back means unpacking from the start again. This read ends at offset 2, just where the
    // next value is then read, so a stream kept from the deleted value would give "cd" there.
    EXPECT_EQ(readTwo(0), "ab");
    Delete(1);
    AddData("ABCDEF");  // In the same block.
    EXPECT_EQ(readTwo(2), "CD");

    // Two edits at once, each of which displaces the other from memory.
    const std::unique_ptr<KRT_BaseField> copy = Field().MakeCopy();
    auto& other = static_cast<BF_BLOB&>(*copy);
    Blob().WriteData(AsBytes("1"), 4);
    other.WriteData(AsBytes("2"), 1);
    EXPECT_EQ(readTwo(4), "1F");
    // Two literals, because "\02" would be one octal escape, and an explicit length, because the
    // value starts with a NUL. The copy began empty, so its write at offset 1 left that NUL in
    // front.
    EXPECT_EQ(other.ReadAll(), std::string("\0"
                                           "2",
                                           2));
}

TEST_F(BlobStorageTest, ADamagedStreamIsAnErrorAndStopsAChangeOfCompression) {
    Create(FieldType::kBLOB, FieldFlag::kCompressed, {});
    AddData("sound");
    AddData(Noise(500));
    // Block 2 holds the second value. Its stream now breaks off after 100 bytes, which zlib
    // reports as a lack of input.
    File().SetDataLength(2, 100);
    EXPECT_EQ(ErrorOf([&] { Blob().ReadAll(); }), ErrorCode{Z_BUF_ERROR});
    File().WriteData(AsBytes("no header"), 2, 0);
    // The first value could be converted, the second cannot. The change as a whole must then leave
    // the column compressed, as the read of "sound" after the reopening shows.
    EXPECT_EQ(ErrorOf([&] { Field().ClearFlags(FieldFlag::kCompressed, true); }), ErrorCode{Z_DATA_ERROR});

    Reopen();
    mTable->GoTo(1);
    EXPECT_EQ(Blob().ReadAll(), "sound");
    EXPECT_TRUE(IsSound()) << Report();
}

TEST_F(BlobStorageTest, AFileWithAnImpossibleBlockSizeIsNeitherReadNorWritten) {
    // Each block spends 32 bytes on its own head, so neither size leaves room for data.
    for (const uint32_t blockSize : {0, 32}) {
        Create(FieldType::kBLOB, 0, {});
        AddData("a");
        // The first word of the file is the block size; it is read again when the file is opened.
        File().WriteNumber(0, blockSize);
        Reopen();
        mTable->GoTo(1);
        EXPECT_NE(ErrorOf([&] { Blob().ReadAll(); }), ErrorCode::kNoError);
        EXPECT_EQ(ErrorOf([&] { AddData("b"); }), ErrorCode::kField);
        const std::string line = "(!) BLOB file has a block size of " + std::to_string(blockSize) + ",";
        EXPECT_NE(Report().find(line), std::string::npos) << Report();
    }
    // Without records the header is checked too.
    Create(FieldType::kBLOB, 0, {});
    File().WriteNumber(0, 0);
    Reopen();
    EXPECT_FALSE(IsSound());
}

TEST_F(BlobStorageTest, AValueGoesThroughADiskFile) {
    const std::string path = mDir.Path("value");
    const std::string data = Noise(5000);
    Create(FieldType::kText, FieldFlag::kCompressed, {}, ByteOrder::kBigEndian);
    // Nothing has been saved under this path yet.
    EXPECT_NE(ErrorOf([&] { Blob().LoadFromDiskFile(path); }), ErrorCode::kNoError);
    // The second value is shorter, so that bytes left over from the first save would show.
    for (const std::string& value : {data, data.substr(0, 10)}) {
        AddData(value);
        Blob().SaveToDiskFile(path);
        EXPECT_EQ(ReadWholeFile(path), value);
    }
    mTable->SetBlank();
    // Saving a value that is NULL leaves the disk file alone, so the load still finds the ten
    // bytes saved last.
    Blob().SaveToDiskFile(path);
    Blob().LoadFromDiskFile(path);
    EXPECT_EQ(Blob().ReadAll(), data.substr(0, 10));
}

TEST_F(BlobStorageTest, TheDeletedChainOfAnOlderFileIsRepaired) {
    Create(FieldType::kBLOB, 0, {});
    AddData(std::string(1000, 'a'));
    AddData("b");
    Delete(1);
    mTable->Flush();
    // The second word of block 2, its link back to block 1 in the chain of free blocks.
    File().WriteNumber<uint32_t>(2 * 1024 + 4, 0);
    EXPECT_NE(Report().find("Deleted block 2 has wrong mPrevBlock must be 1 in fact 0\n"), std::string::npos);
    // The second word of the file is the first free block. Block 99 would start at 101376, far
    // behind the end at 4096.
    File().WriteNumber<uint32_t>(4, 99);
    Reopen();
    EXPECT_NE(Report().find("Block 99 has beging after EOF file length is 4096"), std::string::npos);
    File().RepairDeletedChain();
    EXPECT_TRUE(IsSound()) << Report();
}

TEST_F(BlobStorageTest, AChainThatLeadsIntoAnotherIsReportedAndHarmsNoOtherRecord) {
    Create(FieldType::kBLOB, 0, {});
    AddData(std::string(1000, 'a'));
    AddData("b");
    // The first word of a block names the next one. Record 1 now runs from block 1 into block 3,
    // which belongs to record 2, and block 2 is left without an owner.
    File().WriteNumber<uint32_t>(1024, 3);
    mTable->GoTo(1);
    EXPECT_EQ(ErrorOf([&] { Blob().ReadAll(); }), ErrorCode::kEndOfBLOB);
    EXPECT_NE(Report().find("\t\t\t\t\tBlock 3 has wrong mIndex must be 2 in fact 1\n"), std::string::npos);
    EXPECT_NE(Report().find("(!) Minor problem: exists 1 orphan segments."), std::string::npos);

    // Freeing the chain must stop before block 3, or record 2 would lose its value.
    Delete(1);
    mTable->GoTo(2);
    EXPECT_EQ(Blob().ReadAll(), "b");
    // Block 3, at 3072, now names itself as its successor, so a walk along the chain must notice
    // that it has been there.
    File().WriteNumber<uint32_t>(1024 + 2 * 1024, 3);
    EXPECT_NE(Report().find("Block 3 already belong to OTHER record.Probably"), std::string::npos);
}

TEST_F(BlobStorageTest, ATextKeepsItsIndexThroughAnAppendAndRefusesDuplicates) {
    Create(FieldType::kText, FieldFlag::kUnique, {"red", "green", kNull});
    // An empty text beside the NULL of record 3 is no duplicate, although a search for "" finds
    // both.
    AddData("");
    mTable->GoTo(1);
    Blob().WriteData(AsBytes("dish"), 3);
    mTable->UpdateRecord(false);
    EXPECT_EQ(Where(CompareOperator::kEqual, "red"), Records{});
    // The value is now "reddish", so the index must have lost "red" and gained the new key.
    EXPECT_EQ(Where(CompareOperator::kLeft, "redd"), Records{1});
    EXPECT_EQ(Where(CompareOperator::kEqual, ""), (Records{3, 4}));
    EXPECT_EQ(Where(CompareOperator::kIsNull), Records{3});
    Reopen();
    EXPECT_EQ(ErrorOf([&] { Add("green"); }), ErrorCode::kFieldIsUnique);
}

TEST_F(BlobStorageTest, AnOlderValueContinuesInTheBlocksThatItLists) {
    // The column plays no part here; Create serves to open a volume for the old file.
    Create(FieldType::kLong, 0, {});
    KRT_oldBLOBFile file(mDataBase.GetBlobVolume(), 9, MakeKindWord(FileKind::kTable, 1), 40);
    file.Create();
    file.Open();
    // With blocks of 40 bytes, block 1 has 12 bytes of head and 28 of data. The head gives a
    // length of 0x1E, which is 30, and leads on to block 3, so the last 2 bytes come from there
    // and the dashes of block 2 are skipped.
    const std::string blocks = std::string("\x1E\0\0\0\1\0\0\0\3\0\0\0", 12) + std::string(28, 'a') +
                               std::string(40, '-') + std::string(40, 'b');
    file.WriteTo(1024, blocks.data(), 120);
    std::vector<uint8_t> value(file.GetDataLength(1));
    file.ReadData(1, value);
    EXPECT_EQ(AsText(value), std::string(28, 'a') + "bb");
    // Block 2 holds nothing but dashes, which do not make a usable head.
    EXPECT_EQ(ErrorOf([&] { file.ReadData(2, value); }), ErrorCode::kEndOfBLOB);
}

}  // namespace
}  // namespace quenlo
