/*
 * Checks what a database makes of its files when one of them is missing, read-only, under a
 * password or cut short by a failed write. Most tests write a one-record sample, close it, alter
 * the files on disk and open them again, so that what they read comes from the files and not from
 * memory. They work through one database object and one location, so the table and the database
 * are closed before a file is touched. A write failure set by FailNthWrite stays in force until a
 * call with 0 takes it away.
 */
#include <filesystem>
#include <functional>
#include <set>

#include "core/base/scope_guard.h"
#include "support/bare_table.h"
#include "support/errors.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;

class DataBase : public BareTableTest {
protected:
    /// The extensions of the files in the folder, in alphabetical order.
    std::string Files() const {
        // The set sorts the extensions and drops repeats, so the joined text does not depend on
        // the order in which the folder is read: ".dat.ind.qdb" is the same for any order of the
        // three files.
        std::set<std::string> extensions;
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(Location()).parent_path()))
            extensions.insert(entry.path().extension().string());
        std::string joined;
        for (const std::string& extension : extensions)
            joined += extension;
        return joined;
    }

    // The table goes before the database that it works on. It is gone even when the database's
    // Close throws.
    void Close() {
        mTable.reset();
        mDataBase->Close();
    }

    // Only `a` carries the index flag. The Text column brings in the blob file, in the modes that
    // have one.
    void MakeClosedSample() {
        MakeTable({{"a", FieldType::kLong, FieldFlag::kIndexed},
                   {"b", FieldType::kLong},
                   {"doc", FieldType::kText}});
        mTable->Add({{"a", "1"}, {"b", "2"}, {"doc", "one"}});
        Close();
    }

    // Replaces the whole set of permissions, so nothing is left for group or others. A file that
    // does not exist makes this throw.
    void SetReadOnly(const char* extension, bool readOnly) {
        fs::permissions(Location() + extension,
                        fs::perms::owner_read | (readOnly ? fs::perms::none : fs::perms::owner_write));
    }

    // When it gives kNoError the database stays open, and the caller has to close it before the
    // next open.
    ErrorCode OpenError(std::string_view password = {}) {
        return ErrorOf([&] { mDataBase->Open(Location(), password); });
    }
};

TEST_F(DataBase, EachModeMakesExactlyItsFiles) {
    const struct {
        uint8_t mode;
        std::string atFirst;
        bool hasBlobFile;
    } cases[] = {
        {1, ".qdb", false},        {2, ".dat.qdb", false}, {3, ".dat.ind.qdb", false},
        {4, ".dat.ind.qdb", true}, {5, ".ind.qdb", false}, {6, ".ind.qdb", true},
        {7, ".qdb", true},         {8, ".dat.qdb", true},  {9, ".dat.ind.qdb", true},
    };
    for (const auto& [mode, atFirst, hasBlobFile] : cases) {
        SCOPED_TRACE(int{mode});
        CreateDataBase(mode);
        EXPECT_EQ(Files(), atFirst);
        MakeClosedSample();
        // ".blb" sorts before the other extensions, so it can simply stand in front: mode 6 starts
        // as ".ind.qdb" and becomes ".blb.ind.qdb" once the Text value is stored.
        EXPECT_EQ(Files(), (hasBlobFile ? ".blb" : "") + atFirst);
        ASSERT_TRUE(Reopen().GoTo(1));
        EXPECT_EQ(mTable->Get("doc"), "one");
        Close();
        // A later mode may have fewer files. Without this the .dat of mode 4 would still be listed
        // for mode 5, which expects ".ind.qdb". Removing a file that a mode never made is no
        // error.
        for (const char* extension : {".qdb", ".dat", ".ind", ".blb"})
            fs::remove(Location() + extension);
    }
}

TEST_F(DataBase, CreateReplacesOldFilesButNotAnOpenDatabase) {
    MakeClosedSample();
    mDataBase->Create(Location() + ".QDB", 16384, 4, 0);
    // The sample had a .blb too, which must be gone, and the .QDB given in capitals must not be
    // doubled or kept.
    EXPECT_EQ(Files(), ".dat.ind.qdb");
    EXPECT_EQ(mDataBase->GetName(), Location() + ".qdb");
    EXPECT_EQ(mDataBase->GetSegmentSize(), 16384U);
    EXPECT_EQ(mDataBase->GetDescriptionVolume().GetHeader().segmentSize, 4096U);

    // Both refusals must leave the running session as it is, which the last check shows.
    EXPECT_EQ(OpenError(), ErrorCode::kDatabase);
    EXPECT_EQ(ErrorOf([&] { CreateDataBase(); }), ErrorCode::kDatabase);
    EXPECT_TRUE(mDataBase->IsOpen());
}

TEST_F(DataBase, EachVolumeHasItsOwnByteOrderAndSegmentSize) {
    using Form = std::pair<ByteOrder, uint32_t>;
    const auto formOf = [](KRT_DataFile& volume) {
        return Form(volume.GetByteOrder(), volume.GetHeader().segmentSize);
    };
    CreateDataBase(6, static_cast<uint8_t>(ByteOrder::kBigEndian));
    EXPECT_EQ(formOf(mDataBase->GetDataVolume()), Form(ByteOrder::kBigEndian, 1024));
    EXPECT_EQ(formOf(mDataBase->GetIndexVolume(false)), Form(ByteOrder::kLittleEndian, 1024));
    EXPECT_EQ(formOf(mDataBase->GetBlobVolume()), Form(ByteOrder::kLittleEndian, 32768));
    MakeClosedSample();

    fs::remove(Location() + ".ind");
    EXPECT_EQ(Reopen().Find("a", "1"), Records{1});
    // An index volume made again at open does not repeat its first form: 1024 little-endian at
    // Create has become 32768 big-endian. The search above already went through the new one.
    EXPECT_EQ(formOf(mDataBase->GetIndexVolume(false)), Form(ByteOrder::kBigEndian, 32768));
    EXPECT_EQ(mTable->Find("doc", "one"), Records{1});
}

TEST_F(DataBase, RebuildsADeletedIndexVolume) {
    MakeClosedSample();
    fs::remove(Location() + ".ind");
    EXPECT_EQ(Reopen().Find("a", "1"), Records{1});
}

TEST_F(DataBase, WorksThroughATemporaryVolumeWhenTheIndexesAreReadOnly) {
    MakeClosedSample();
    SetReadOnly(".ind", true);
    BareTable& table = Reopen();
    EXPECT_FALSE(mDataBase->IsReadOnly());
    table.Add({{"a", "1"}, {"b", "3"}});
    EXPECT_TRUE(table.LockRecord(1));
    EXPECT_EQ(table.Find("a", "1"), (Records{1, 2}));
    EXPECT_EQ(table.Find("b", "3"), Records{2});
    mDataBase->SetSchemaVersion(2);

    // The path is taken while the volume exists, because Close deletes the file and the next check
    // needs its name.
    const std::string temporary = mDataBase->GetIndexVolume(true).GetPath();
    EXPECT_TRUE(fs::path(temporary).filename().string().starts_with("qtm"));
    Close();
    EXPECT_FALSE(fs::exists(temporary));
    // The .ind file is still read-only and knows nothing of record 2, so finding both records
    // shows that its old content was not taken as current.
    EXPECT_EQ(Reopen().Find("a", "1"), (Records{1, 2}));
}

TEST_F(DataBase, AnIndexMadeAnewIgnoresItsOldReadOnlyFile) {
    MakeClosedSample();
    SetReadOnly(".ind", true);
    BareTable& table = Reopen();
    table.First();
    table.Set("a", "5");
    table.UpdateRecord(true);
    // The read-only file still lists record 1 under 1, while the record now holds 5. The index
    // made after the flag changes must go by the record.
    table["a"].SetFlags(FieldFlag::kUnique, false);
    EXPECT_EQ(table.Find("a", "5"), Records{1});
}

TEST_F(DataBase, OneReadOnlyFileProtectsThemAll) {
    MakeClosedSample();
    // The index file is left out, since a read-only .ind does not make the database read-only.
    for (const char* extension : {".qdb", ".dat", ".blb"}) {
        SCOPED_TRACE(extension);
        SetReadOnly(extension, true);
        BareTable& table = Reopen();
        // A refused Add gives 0 for the record number. The changes below are refused without an
        // exception, and the reopen shows that none took hold.
        EXPECT_EQ(table.Add({{"a", "5"}}), 0U);
        table.First();
        table.Set("a", "6");
        table.UpdateRecord(false);
        table.DeleteRecord(true);
        table.DeleteAllRecords();
        mDataBase->SetSchemaVersion(9);
        EXPECT_FALSE(mDataBase->ChangePassword("", "new"));
        Close();
        // Made writable again before the check, so that each round has just one protected file.
        SetReadOnly(extension, false);
        EXPECT_EQ(Reopen().Find("a", "1"), Records{1});
        EXPECT_EQ(mDataBase->GetSchemaVersion(), 1);
        Close();
    }
}

TEST_F(DataBase, ThePasswordCoversABlobVolumeMadeLater) {
    CreateDataBase();
    EXPECT_FALSE(mDataBase->ChangePassword("wrong", "secret"));
    EXPECT_TRUE(mDataBase->ChangePassword("", "secret"));
    MakeClosedSample();
    EXPECT_EQ(OpenError(), ErrorCode::kWrongPassword);
    EXPECT_FALSE(mDataBase->IsOpen());
    // A space within the password does not count, so "sec ret" opens what "secret" closed. A lone
    // space is still not the empty password: below, " " is refused where no password opens.
    ASSERT_EQ(OpenError("sec ret"), ErrorCode::kNoError);
    EXPECT_TRUE(mDataBase->ChangePassword("secret", ""));
    Close();
    EXPECT_EQ(OpenError(" "), ErrorCode::kWrongPassword);
    EXPECT_EQ(OpenError(), ErrorCode::kNoError);
}

TEST_F(DataBase, AVolumeMadeAgainAtOpenKeepsThePassword) {
    CreateDataBase();
    mDataBase->ChangePassword("", "secret");
    MakeClosedSample();
    fs::remove(Location() + ".dat");
    ASSERT_EQ(OpenError("secret"), ErrorCode::kNoError);
    Close();
    // The open above made the .dat file again. Only this second round of opens reads the password
    // from what it wrote.
    EXPECT_EQ(OpenError(), ErrorCode::kWrongPassword);
    EXPECT_EQ(OpenError("secret"), ErrorCode::kNoError);
}

TEST_F(DataBase, ABlobVolumeThatFailsToBeMadeLocksNobodyOut) {
    // The loop needs no count of writes: it ends at the first position past the last write, where
    // nothing fails.
    for (uint32_t write = 1;; ++write) {
        CreateDataBase();
        mDataBase->ChangePassword("", "secret");
        // Writes out what Create and the password left pending, so that the counting starts with
        // the writes of the blob volume.
        mDataBase->Flush();
        platform::FailNthWrite(write, true);
        const ErrorCode error = ErrorOf([&] { mDataBase->GetBlobVolume(); });
        platform::FailNthWrite(0);
        Close();
        ASSERT_EQ(OpenError("secret"), ErrorCode::kNoError) << write;
        Close();
        if (error == ErrorCode::kNoError)
            break;
    }
}

// A failure that lasts until the database is closed is what a crash leaves.
TEST_F(DataBase, AVolumeThatFailsToBeMadeLocksNobodyOut) {
    // Gives true while `make` itself still fails, which tells the loops to go on to the next
    // write. Close runs under the same failure, and its error is dropped. The database is opened
    // twice, because the first open may itself write what was left unfinished, and the second
    // reads the result.
    const auto openAfterFailure = [&](uint32_t write, const std::function<void()>& make) {
        platform::FailNthWrite(write, true);
        const ErrorCode error = ErrorOf(make);
        IgnoreFailure([&] { Close(); });
        platform::FailNthWrite(0);
        EXPECT_EQ(OpenError("secret"), ErrorCode::kNoError) << write;
        Close();
        EXPECT_EQ(OpenError("secret"), ErrorCode::kNoError) << write;
        Close();
        return error != ErrorCode::kNoError;
    };
    CreateDataBase();
    mDataBase->ChangePassword("", "secret");
    MakeClosedSample();
    const std::string data = Location() + ".dat";
    fs::copy_file(data, data + ".kept");
    // The checks inside the helper do not leave the test, so HasFailure has to stop a loop that
    // might otherwise go on without end.
    for (uint32_t write = 1; !HasFailure(); ++write) {
        fs::remove(data);
        if (!openAfterFailure(write, [&] { mDataBase->Open(Location(), "secret"); }))
            break;
        fs::copy_file(data + ".kept", data, fs::copy_options::overwrite_existing);
    }
    for (uint32_t write = 1; !HasFailure(); ++write) {
        fs::remove(Location() + ".blb");
        // Opened with no failure set, so that only the making of the blob volume is counted.
        ASSERT_EQ(OpenError("secret"), ErrorCode::kNoError);
        if (!openAfterFailure(write, [&] { mDataBase->GetBlobVolume(); }))
            break;
    }
}

TEST_F(DataBase, AnIndexBuiltWhileReadOnlyIsNotTrustedLater) {
    MakeClosedSample();
    SetReadOnly(".dat", true);
    // Only .dat is read-only here. An index kept from this search would list record 1 under 2, and
    // the next session, which changes the value to 3, would miss it if it relied on that.
    EXPECT_EQ(Reopen().Find("b", "2"), Records{1});
    Close();
    SetReadOnly(".dat", false);

    BareTable& table = Reopen();
    table.First();
    table.Set("b", "3");
    table.UpdateRecord(true);
    EXPECT_EQ(table.Find("b", "3"), Records{1});
}

TEST_F(DataBase, EveryVolumeCarriesTheSchemaVersion) {
    MakeClosedSample();
    mDataBase->Open(Location());
    mDataBase->SetSchemaVersion(7);
    Reopen();
    EXPECT_EQ(mDataBase->GetSchemaVersion(), 7);
    EXPECT_EQ(mDataBase->GetBlobVolume().GetHeader().schemaVersion, 7);
    EXPECT_EQ(mDataBase->GetIndexVolume(false).GetHeader().schemaVersion, 7);
}

TEST_F(DataBase, RefusesAnUnknownFormatOrModeAndAMissingStructureKey) {
    CreateDataBase();
    mDataBase->GetDescriptionVolume().EditHeader().formatVersion = 395;
    Close();
    EXPECT_EQ(OpenError(), ErrorCode::kCantReadDomain);

    CreateDataBase();
    // Create takes 9 as a mode, but a header that carries 9 is refused.
    mDataBase->GetDescriptionVolume().EditHeader().mode = 9;
    Close();
    EXPECT_EQ(OpenError(), ErrorCode::kCantReadDomain);

    mDataBase->SetStructureEncryption(MakeKey("key"));
    CreateDataBase();
    // A new object knows no structure key, while the files stay enciphered. The last check also
    // shows that the failed open left it closed.
    mDataBase.emplace();
    EXPECT_EQ(OpenError(), ErrorCode::kWrongStructureEncryptionKey);
    EXPECT_EQ(ErrorOf([&] { mDataBase->ChangeStructureEncryption({}, {}); }),
              ErrorCode::kDatabaseIsNotOpened);
}

TEST_F(DataBase, CloseReleasesTheFilesAndReportsAFullDisk) {
    MakeClosedSample();
    Reopen();
    mTable.reset();
    // Every write from the first on fails, so Close must both report the full disk and let go of
    // the files, or the Reopen below could not succeed.
    platform::FailNthWrite(1, true);
    EXPECT_EQ(ErrorOf([&] { mDataBase->Close(); }), ErrorCode{platform::kDiskFull});
    platform::FailNthWrite(0);
    EXPECT_EQ(Reopen().GetRecordCount(), 1U);
}

}  // namespace
}  // namespace quenlo
