// The older databases are made by taking a current one apart and writing the older structures by hand.

#include <filesystem>
#include <iostream>
#include <sstream>

#include "core/io/cache.h"
#include "core/volume/file_stream.h"
#include "fields/blob/blob_field.h"
#include "objects/catalogue/sys_item.h"
#include "objects/links/bin_relation.h"
#include "objects/objects_test.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

using enum FieldType;

// These are the owner numbers of the catalogue's two tables in the description volume.
// DeleteCatalogue removes the files under both, and MakeWidePageDatabase widens one file of each.
constexpr uint32_t kItemsID = 0x7FFFFFFE;
constexpr uint32_t kDescriptionsID = 0x7FFFFFFF;

// Each database starts as a current one made by Create. Its volumes are then changed through
// EditVolume, which leaves the database closed, so a test has to reopen it before it looks at a
// table. That reopening is where the conversion runs.
class OlderFormats : public ObjectsTest {
protected:
    template <class Edit>
    void EditVolume(VolumeRole role, Edit&& edit) {
        // The edit goes through a second volume object on the same file, so the database has to
        // let go of it first.
        Db().Close();
        KRT_DataFile volume(VolumePath(Path(), role));
        volume.Open();
        edit(volume);
        // The edits pass through the shared cache, so they are flushed while the volume is still
        // open to take them.
        GetMainCache()->FlushAll();
        volume.Close();
    }

    // Only the description volume is ever stamped here. The stamp decides how the next opening
    // reads the database, so the rest of the volume has to match `format` by then.
    static void Stamp(KRT_DataFile& volume, uint16_t format) {
        volume.EditHeader().formatVersion = format;
        volume.EditHeader().filesTableForm = 64;  // The volume's own table is converted already.
    }

    // Without its catalogue, the database can learn its tables only from the structure stream. Two
    // owners, six positions and two kinds make 24 files to delete.
    static void DeleteCatalogue(KRT_DataFile& volume) {
        for (const uint32_t owner : {kItemsID, kDescriptionsID}) {
            for (uint32_t position = 0; position <= 5; ++position) {
                for (const FileKind kind : {FileKind::kSystemTable, FileKind::kSystemSecondFile})
                    KRT_EmbededFile(volume, owner, MakeKindWord(kind, position)).Delete();
            }
        }
    }

    // Makes table "t" with a text, a blob and a pointer to the table itself, then replaces its
    // catalogue with a stream of the given format. Both records point to record 1. Up to format
    // 0x12 the blob is rewritten in its older layout too. Record 1 is first stored as "stale"
    // there, so a later reading of "bytes" can only come from the file that WriteOldBlob makes.
    void MakeStreamDatabase(uint16_t format, uint8_t linkType = 0) {
        Create();
        ENX_BaseObject& table = AddTable("t", {{"s", kString, FieldFlag::kIndexed, 9}, {"b", kBLOB}});
        AddPointer(table, "p", table, DeletionControl::kCascade);
        AddRow(table, {"text", format <= 0x12 ? "stale" : "bytes", "1"});
        AddRow(table, {"long", LongValue("b", kLongBlob), "1"});

        EditVolume(VolumeRole::kDescription, [&](KRT_DataFile& volume) {
            DeleteCatalogue(volume);
            WriteStream(volume, format, linkType);
            Stamp(volume, format);
        });
        if (format <= 0x12) {
            EditVolume(VolumeRole::kBlob, WriteOldBlob);
            // The value begins elsewhere than it will in the new file.
            EditVolume(VolumeRole::kData, [](KRT_DataFile& volume) {
                // The field's own file has a 32-bit block number for each record: record 1's at
                // offset 0 becomes 2, and record 2's at offset 4 becomes 3. These must agree with
                // the blocks that WriteOldBlob fills.
                KRT_EmbededFile values(volume, 1, MakeKindWord(FileKind::kTable, kOldBlobPosition));
                const KRT_StFileOpen open(values);
                values.WriteNumber<uint32_t>(0, kOldFirstBlock);
                values.WriteNumber<uint32_t>(sizeof(uint32_t), kOldFirstBlock + 1);
            });
        }
    }

    // Writes the count of tables, then the table with its fields and its children, then the count
    // of links and the one link. Nothing in the stream marks where a part ends, so one value of
    // the wrong width shifts all that follows it.
    static void WriteStream(KRT_DataFile& volume, uint16_t format, uint8_t linkType) {
        KRT_FileStream stream(volume, 1, MakeKindWord(FileKind::kStructure));
        stream.Create();
        const KRT_StFileOpen open(stream);
        // This is the part that all types of field share. What depends on the type follows it at
        // the call: the string and the blob have more to write in some formats, the pointer has
        // nothing.
        const auto beginField = [&](std::string_view name, FieldType type, FieldFlags flags) {
            stream.PutString(name);
            stream.Put(type);
            stream.Put<uint16_t>(flags | FieldFlag::kStored);
        };
        stream.Put<uint32_t>(1);
        stream.PutString("t");
        stream.Put<int32_t>(1);
        stream.PutString("");
        stream.Put<uint32_t>(0);  // No inheritance, not abstract.
        stream.Put<uint32_t>(3);
        beginField("s", kString, FieldFlag::kIndexed);
        // The length of 9 takes one byte before format 0x124 and two from there on, so 0x121 and
        // 0x124 test the two sides of the change.
        format < 0x124 ? stream.Put<uint8_t>(9) : stream.Put<uint16_t>(9);
        if (format != 1)
            stream.Put<uint16_t>(0xFFFF);
        beginField("b", kBLOB, 0);
        if (format >= 0x124)
            stream.Put<uint32_t>(1024);
        beginField("p", kObjectPtr, FieldFlag::kIndexed);
        // The table has no children. In a table that has some, they follow this count, each in the
        // same layout as its parent.
        stream.Put<uint32_t>(0);

        stream.Put<uint32_t>(1);
        stream.Put(linkType);
        for (const char* name : {"p", "t", "t"})
            stream.PutString(name);
        // The link ends with two 16-bit settings. ExpectStreamData checks that the pointer comes
        // back with kCascade.
        stream.Put<uint16_t>(1);
        stream.Put<uint16_t>(1);
    }

    /// Makes the structure stream anew, and returns what `write` puts into it.
    template <class Write>
    std::string StreamBytes(Write&& write) {
        // The stream is made in the open database's own description volume, so what is written
        // here stays there for a later opening to read. One test calls this for that effect alone
        // and drops the result.
        KRT_FileStream stream(Db().GetDescriptionVolume(), 1, MakeKindWord(FileKind::kStructure));
        stream.Delete();
        stream.Create();
        const KRT_StFileOpen open(stream);
        write(stream);
        std::string bytes(static_cast<size_t>(stream.GetLength()), 0);
        stream.ReadFrom(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        return bytes;
    }

    // The files of field "b" have this position in their kind word, both the block numbers in the
    // data volume and the value itself in the blob volume.
    static constexpr uint32_t kOldBlobPosition = 3;
    // Blocks count from 1 and the first begins at byte 1024, so block 2 begins at 1024 + 10240 =
    // 11264.
    static constexpr uint32_t kOldFirstBlock = 2;
    /// The second record's value, longer than a block of the older file and of the converted one.
    static constexpr uint32_t kLongBlob = 12000;

    /// Record 1's value in block 2, and record 2's in block 3, which lists block 4 for the rest.
    static void WriteOldBlob(KRT_DataFile& volume) {
        constexpr uint32_t kBlockSize = 10240;
        constexpr uint64_t kFirstAt = 1024 + (kOldFirstBlock - 1) * kBlockSize;
        constexpr uint64_t kLongAt = kFirstAt + kBlockSize;
        // A value's first block begins with its length and the count of further blocks, then the
        // number of each of those. With one further block that makes 12 bytes; the short value has
        // none, so its text begins at 8.
        constexpr uint32_t kLongHeader = 3 * sizeof(uint32_t);
        const std::string value = LongValue("b", kLongBlob);
        // The older layout keeps the blob under the kind kTable, so the file of kind kBlob that
        // Create made has to go.
        KRT_EmbededFile(volume, 1, MakeKindWord(FileKind::kBlob, kOldBlobPosition)).Delete();
        KRT_EmbededFile file(volume, 1, MakeKindWord(FileKind::kTable, kOldBlobPosition));
        file.Create();
        const KRT_StFileOpen open(file);
        // The long value begins at 21504 and takes two blocks, so the file ends at 21504 + 20480 =
        // 41984.
        file.SetLength(kLongAt + 2 * kBlockSize);
        file.WriteNumber(0, kBlockSize);
        file.WriteNumber<uint32_t>(kFirstAt, 5);
        file.WriteTo(kFirstAt + 8, "bytes", 5);
        file.WriteNumber<uint32_t>(kLongAt, kLongBlob);
        file.WriteNumber<uint32_t>(kLongAt + 4, 1);
        file.WriteNumber<uint32_t>(kLongAt + 8, kOldFirstBlock + 2);
        // The first block has room for 10240 - 12 = 10228 bytes of the value. The other 1772 go to
        // the start of block 4, at 31744, which has no header of its own.
        file.WriteTo(kLongAt + kLongHeader, value.data(), kBlockSize - kLongHeader);
        file.WriteTo(kLongAt + kBlockSize, value.data() + kBlockSize - kLongHeader,
                     kLongBlob - (kBlockSize - kLongHeader));
    }

    /// Widens the words at the end of each data page of a VarChar file to 32 bits.
    static void WidenPages(KRT_DataFile& volume, uint32_t owner, uint32_t kindWord, std::string_view key) {
        KRT_EmbededFile file(volume, owner, kindWord);
        // The ciphers are set before the file is opened, so that the numbers below are read and
        // written under the file's key.
        file.SetCiphers(MakeCipherPair(MakeKey(key)));
        const KRT_StFileOpen open(file);
        const auto pageSize = file.ReadNumber<uint32_t>(4);
        // The first page after the 1024 bytes of header is passed over. `end` is the offset just
        // past a page, since the words are counted back from there.
        for (uint64_t end = 1024 + 2 * pageSize; end <= file.GetLength(); end += pageSize) {
            // The last word of a page is a count, and two words come on top of it: a count of 3
            // means 5 words, which grow from 10 bytes to 20.
            const uint32_t words = file.ReadNumber<uint16_t>(end - 2) + 2U;
            // The word furthest from the end, plus the widened words, must stay within the page,
            // or the widening would run over the page's data.
            ASSERT_LE(file.ReadNumber<uint16_t>(end - 2 * words) + 4 * words, pageSize);
            // Goes from the furthest word towards the end of the page. Word 1 widens into the last
            // four bytes, where word 2 lies, so in the other order word 2 would be lost before it
            // is read.
            for (uint32_t word = words; word > 0; --word)
                file.WriteNumber<uint32_t>(end - 4 * word, file.ReadNumber<uint16_t>(end - 2 * word));
        }
    }

    void MakeWidePageDatabase() {
        Create();
        AddRow(AddTable("t", {{"v", kVarChar, FieldFlag::kIndexed}}), {"value"});
        Db().ChangeEncryption(nullptr, MakeKey("key"));
        // An older catalogue has fewer descriptions.
        KRT_BitSet unused(83);
        // The tests expect 83 descriptions after the opening, so the conversion has to add the
        // rows that are deleted here.
        unused.SetRange(67, 83);
        Table("sysItemDescription").DeleteRecords(unused);
        EditVolume(VolumeRole::kData, [](KRT_DataFile& volume) {
            WidenPages(volume, 1, MakeKindWord(FileKind::kTable, 2), "key");
        });
        EditVolume(VolumeRole::kDescription, [](KRT_DataFile& volume) {
            WidenPages(volume, kItemsID, MakeKindWord(FileKind::kSystemTable, 3), "");
            WidenPages(volume, kDescriptionsID, MakeKindWord(FileKind::kSystemTable, 4), "");
            Stamp(volume, 0x189);
        });
    }

    /// Fails each write of the first writable opening, which converts the database, and of the Close after
    /// it; then opens the database again.
    WalkResult WalkConversion(WriteFailure failure, std::string_view key = {}, std::string_view label = {}) {
        // The files must be closed before the walk takes them over. From here on, `begin` notes
        // the path of each run and `operation` opens that path.
        Db().Close();
        std::string opened;
        const auto open = [this, key](const std::string& path) {
            // The key is set before each opening, since the conversion has to read and write
            // encrypted pages.
            Db().SetEncryption(MakeKey(key));
            Db().Open(path);
        };
        const WalkSteps steps = {
            .begin = [&](const std::string& path) { opened = path; },
            .operation = [&] { open(opened); },
            .end = [&] { Db().Close(); },
            .inspect =
                [&](const std::string& path) {
                    // The opening converts, and the walk must start from the older format each time.
                    // Into a new folder: MinGW's copy refuses one that exists.
                    const TempDir copy;
                    // Only the copy is opened and changed. Its volumes keep the name "test", hence
                    // the path "db/test" below.
                    std::filesystem::copy(std::filesystem::path(path).parent_path(), copy.Path("db"));
                    open(copy.Path("db/test"));
                    const std::string contents = DescribeAndChange(Db());
                    Db().Close();
                    return contents;
                },
        };
        return WalkWrites(mDir.Path(), "test", steps, failure, Holding::kWhole, label);
    }

    // A single failed write must lose nothing. When writes go on failing until Close, the result
    // is only printed, so losses there do not fail the test.
    void ExpectConversionsSurviveFailedWrites(const std::string& format, std::string_view key = {}) {
        const WalkResult once = WalkConversion(WriteFailure::kOnce, key, format);
        EXPECT_TRUE(once.losses.empty()) << format << ": " << Describe(once);
        const WalkResult crash = WalkConversion(WriteFailure::kUntilClose, key, format);
        std::cout << "format " << format << ", failing until Close: " << Describe(crash);
    }

    // Checks what can go wrong separately: the index on "s", the short blob in one block, the
    // pointer's target and control, and the blob that spans blocks.
    void ExpectStreamData() {
        ASSERT_EQ(Db().GetUserTables().Count(), 1U);
        ASSERT_TRUE(Table("t").GoTo(1));
        EXPECT_EQ(Field("t", "s").FindRangeByText("text", true, "text", true).Count(), 1U);
        EXPECT_EQ(dynamic_cast<BF_BLOB&>(Field("t", "b")).ReadAll(), "bytes");
        const auto& pointer = dynamic_cast<F_ObjectPTR&>(Field("t", "p"));
        EXPECT_EQ(pointer.GetTarget(), &Table("t"));
        EXPECT_EQ(pointer.GetDeletionControl(), DeletionControl::kCascade);
        ASSERT_TRUE(Table("t").GoTo(2));
        EXPECT_EQ(dynamic_cast<BF_BLOB&>(Field("t", "b")).ReadAll(), LongValue("b", kLongBlob));
    }
};

TEST_F(OlderFormats, EveryStreamFormatConvertsAndOpensAgain) {
    // The formats fall on both sides of each change in the writer: the extra word after 0x1, the
    // older blob up to 0x12, and the wider length and the blob's number from 0x124.
    for (const uint16_t format : {0x1, 0x12, 0x121, 0x124, 0x180, 0x186}) {
        SCOPED_TRACE(format);
        MakeStreamDatabase(format);
        Reopen();
        ExpectStreamData();
        // The stream gives its table the number 1, so the next one has to be 2.
        EXPECT_EQ(Db().NextBaseObjectID(), 2);
        // The first opening converted the files; this one must read the result as a current
        // database.
        Reopen();
        ExpectStreamData();
        EXPECT_EQ(Db().GetDescriptionVolume().GetHeader().formatVersion, kVolumeFormatVersion);
        EXPECT_EQ(Table("sysItemDescription").GetRecordCount(), 83U);
    }
}

TEST_F(OlderFormats, AFailedWriteLeavesEveryFormatConvertibleOrConverted) {
    for (const uint16_t format : {0x1, 0x12, 0x121, 0x124, 0x180, 0x186}) {
        MakeStreamDatabase(format);
        std::ostringstream name;
        name << std::hex << std::showbase << format;
        ExpectConversionsSurviveFailedWrites(name.str());
    }
    MakeWidePageDatabase();
    ExpectConversionsSurviveFailedWrites("0x189", "key");
}

TEST_F(OlderFormats, AConversionRunAgainReplacesWhatAnEarlierOneLeft) {
    MakeStreamDatabase(0x124);
    Reopen();
    // As if the save had stopped after the table's item: the format is still the old one.
    for (const char* name : {"s", "b", "p"})
        Db().GetCatalogue().DeleteItem(Field("t", name).GetCatalogueItem());
    // With the older stamp back, the next opening converts again and finds a catalogue that has
    // the table but not its fields.
    EditVolume(VolumeRole::kDescription, [](KRT_DataFile& volume) { Stamp(volume, 0x124); });
    for (int opening = 0; opening < 2; ++opening) {
        Reopen();
        ExpectStreamData();
        // A conversion that added to the earlier one instead of replacing it would leave two
        // database items.
        EXPECT_EQ(Db().GetCatalogue().FindItems(0, CatalogueID::kDatabase).Count(), 1U);
    }
}

TEST_F(OlderFormats, AReadOnlyDatabaseOpensUnconverted) {
    MakeStreamDatabase(0x124);
    const std::string before = ReadAllFiles();
    ReopenReadOnly();
    ExpectStreamData();
    Db().Close();
    // Compared inside EXPECT_TRUE, so that a failure does not print the whole files.
    EXPECT_TRUE(ReadAllFiles() == before);
}

TEST_F(OlderFormats, AnUnknownFormatOrLinkTypeIsRefused) {
    // The stream is written just as for 0x124, so only the number in the header can be the reason
    // for the refusal. In the second case the format is known and the link type 2 is not.
    MakeStreamDatabase(0x125);
    EXPECT_EQ(ErrorOf([&] { Reopen(); }), ErrorCode::kCantReadDomain);
    MakeStreamDatabase(0x186, 2);
    EXPECT_EQ(ErrorOf([&] { Reopen(); }), ErrorCode::kCantReadDomain);
}

TEST_F(OlderFormats, ChildrenAndRelationsPassThroughTheStream) {
    using namespace std::string_literals;
    // Big-endian order makes the expected bytes below read from the high byte down.
    Create(kAllVolumes, ByteOrder::kBigEndian);
    ENX_BaseObject& parent = AddTable("p", {{"a", kLong}});
    ENX_BaseObject& child = AddChild("c", "p", InheritanceType::kShared);
    AddRow(child, {"7"});
    auto& relation = static_cast<ENX_BinRelation&>(Db().AddRelation(std::make_unique<ENX_BinRelation>("r")));
    relation.AddBranch(parent, {ENX_Link::kOne, DeletionControl::kRestrict});
    relation.AddBranch(child, {});
    relation.InitStorage();
    relation.LinkRecords(1, 1);

    const std::string whole = StreamBytes([&](KRT_FileStream& stream) { Db().WriteStructure(stream); });
    const std::string tables = StreamBytes([&](KRT_FileStream& stream) { parent.WriteToStream(stream); });
    // The suffix keeps the zero bytes, at which a plain literal would end. This is link type 1,
    // the name "r" and two branches, each a name with two 16-bit settings.
    const std::string link = "\1\0\0\0\1r\0\2"s + "\0\0\0\1p\0\1\0\2"s + "\0\0\0\1c\0\0\0\0"s;
    EXPECT_EQ(tables, "\0\0\0\1p\0\0\0\1\0\0\0\0\0\0\0\0"s + "\0\0\0\1\0\0\0\1a\6\1\0"s + "\0\0\0\1"s +
                          "\0\0\0\1c\0\0\0\2\0\0\0\1p\0\2\0\0"s + "\0\0\0\0\0\0\0\0"s);
    // The whole stream has the catalogue's two tables and three pointers too.
    EXPECT_TRUE(whole.starts_with("\0\0\0\3"s) && whole.ends_with(link));
    EXPECT_NE(whole.find(tables + "\0\0\0\4"s), std::string::npos);

    const std::string one = "\0\0\0\1"s;
    // The older stream has one table at the top and one link, without the catalogue's own.
    const std::string old = one + tables + one + link;
    StreamBytes(
        [&](KRT_FileStream& stream) { stream.WriteTo(0, old.data(), static_cast<uint32_t>(old.size())); });
    EditVolume(VolumeRole::kDescription, [](KRT_DataFile& volume) {
        DeleteCatalogue(volume);
        Stamp(volume, 0x186);
    });
    for (int opening = 0; opening < 2; ++opening) {
        Reopen();
        EXPECT_EQ(ReadRow(Table("c"), 1), TestRow{"7"});
        // The pair (1, 1) and the kRestrict of the branch "p" must both have come through for this
        // deletion to be refused.
        EXPECT_FALSE(Delete("p", 1));
    }
}

TEST_F(OlderFormats, WidePagesAreUpgradedOnceAndOnlyWithTheKey) {
    MakeWidePageDatabase();
    // Neither refused opening may change the pages, or the opening with the right key would not
    // find them as they were.
    EXPECT_EQ(ErrorOf([&] { Reopen(); }), ErrorCode::kWrongEncryptionKey);
    EXPECT_EQ(ErrorOf([&] { Reopen("wrong"); }), ErrorCode::kWrongEncryptionKey);
    // The second opening would spoil the pages if it widened or narrowed them again.
    for (int opening = 0; opening < 2; ++opening) {
        Reopen("key");
        EXPECT_EQ(ReadRow(Table("t"), 1), TestRow{"value"});
        EXPECT_EQ(Table("sysItemDescription").GetRecordCount(), 83U);
    }
}

}  // namespace
}  // namespace quenlo
