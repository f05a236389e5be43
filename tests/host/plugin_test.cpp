// Registration, the call frame and the global methods.

#include <cerrno>
#include <filesystem>

#include "host/fixture.h"

namespace quenlo::standin {
namespace {

// A plain Host is enough here: the classes are registered without any QuenloInit call. Each entry
// reads name, "<" and superclass if there is one, then properties/methods. The order matters, as a
// superclass stands before the classes that extend it.
TEST(Registration, DeclaresEveryClassInOrder) {
    const Host host;
    std::string classes;
    size_t members = host.GlobalMethods().size();
    for (const Class& type : host.Classes()) {
        classes += type.name + (type.superclass ? "<" + type.superclass->name : "") + ' ' +
                   std::to_string(type.properties.size()) + '/' + std::to_string(type.methods.size()) + ", ";
        members += type.properties.size() + type.methods.size();
    }
    EXPECT_EQ(classes,
              "QDataBase 11/18, QBaseObject 6/49, QCursor 6/66, QField 10/7, QBoolean<QField 1/4, "
              "QByte<QField 1/2, QShort<QField 1/2, QUShort<QField 1/2, QMedium<QField 1/2, "
              "QUMedium<QField 1/2, QLong<QField 1/2, QULong<QField 1/2, QLLong<QField 1/2, "
              "QULLong<QField 1/2, QFloat<QField 1/2, QDouble<QField 1/2, QString<QField 4/5, "
              "QVarChar<QString 0/3, QFixedBinary<QField 2/3, QVarBinary<QField 2/3, QDate<QField 3/3, "
              "QTime<QField 3/3, QDateTime<QField 6/4, QBLOB<QField 2/9, QText<QBLOB 3/5, "
              "QPicture<QBLOB 0/6, QObjectPtr<QField 4/3, ");
    // The 27 classes above hold 287 members, which leaves five for the global methods that the sum
    // started with. A new member changes both this total and its class's entry.
    EXPECT_EQ(members, 292U);
    EXPECT_EQ(host.PluginVersion(), 5);
}

TEST(Registration, LeavesOutBindParametersBeforeVersionFour) {
    const auto methodCount = [](HostOptions options) {
        return Host(std::move(options)).GetClass("QDataBase").methods.size();
    };
    // A host that cannot tell its version is treated like 3.5 and gets one method fewer. The 18 of
    // version 4.0 agrees with the "11/18" that the default host shows above.
    EXPECT_EQ(methodCount({.version = 3.5}), 17U);
    EXPECT_EQ(methodCount({.withheld = {"REALGetRBVersion"}}), 17U);
    EXPECT_EQ(methodCount({.version = 4.0}), 18U);
}

TEST(Registration, ExportsTheCompressionFunctionsButNotTheRestOfZlib) {
    const Host host;
    using Checksum = unsigned long (*)(unsigned long, const char*, unsigned);
    const auto adler32 = reinterpret_cast<Checksum>(host.GetLibrary().Find("adler32"));
    ASSERT_NE(adler32, nullptr);
    // Adler-32 worked by hand: the low half is 1 + 97 + 98 + 99 = 295 = 0x127, the high half is
    // the sum of the running totals, 98 + 196 + 295 = 589 = 0x24D.
    EXPECT_EQ(adler32(1, "abc", 3), 0x024D0127U);
    EXPECT_NE(host.GetLibrary().Find("inflateSyncPoint"), nullptr);
    EXPECT_EQ(host.GetLibrary().Find("crc32"), nullptr);
}

class PoorHost : public HostFixture {
protected:
    PoorHost() : HostFixture({.withheld = {"REALBuildString", "PluginNewInstance", "RuntimeUBound"}}) {}
};

TEST_F(PoorHost, MissingFunctionsGiveDefaultsAndAreAskedForAgain) {
    Create();
    EXPECT_TRUE(db.Get<String>("Name").IsNil());
    EXPECT_TRUE(db.Get<String>("Name").IsNil());
    // Two reads of Name cause two lookups, so a failed lookup is not remembered.
    // PluginRegisterClass, which was found, is looked up once although many classes are registered
    // through it.
    EXPECT_EQ(host.LookupCount("REALBuildString"), 2);
    EXPECT_FALSE(db.Call<Object>("CreateBaseObject", "t"));
    EXPECT_FALSE(Select("SELECT RecID FROM t"));
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(host.LookupCount("PluginRegisterClass"), 1);
}

TEST_F(PoorHost, AForeignExceptionIsNeverASuccess) {
    // The missing function answers 0, so the library asks for an element, and the host throws.
    const Object binds = StringArray({});
    // Cleared so that the 300 expected next cannot come from a value left in errno.
    errno = 0;
    EXPECT_EQ(ErrorOfCall(db, "SqlExecute", "", binds), 300);
}

using CallFrame = HostFixture;

TEST_F(CallFrame, LogsByLevel) {
    host.New("QBaseObject", "t");
    const Object text = host.New("QText", "x", 256);
    const auto logAt = [&](int level) {
        // Runs before the capture starts, so its own output stays out of the compared text.
        db.Call("Flush");
        testing::internal::CaptureStderr();
        host.Call("QuenloDebugON", level);
        text.Call("GetString");
        db.Call("Open", File("missing"));
        Error();
        host.Call("QuenloDebugOFF");
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(logAt(0), "");
    // One failure is logged twice: when Open fails with 2, and again when Error() reads ErrNumber,
    // which reports the same code.
    EXPECT_EQ(logAt(1), "error  2\nerror  2\n");
    // Logging starts in the middle of QuenloDebugON, so the text opens with that call's "done",
    // and it stops inside QuenloDebugOFF, whose "done" is missing. Text_GetString calls
    // Text_GetValue, hence two "done" in a row.
    EXPECT_EQ(logAt(-1),
              "done\nText_GetString...Text_GetValue...done\ndone\nDataBase_Open...error  2\n"
              "DataBase_GetErrNumber...error  2\nQuenloDebugOFF...");
}

TEST_F(CallFrame, SomeMembersKeepTheLastErrorAndOthersResetIt) {
    const Object table = host.New("QBaseObject", "t");
    const Object name = host.New("QString", "name", 10);
    const Object blob = host.New("QBLOB", "blob", 256);
    // Asking a field that has no method for its method sets 347, a code the calls under test do
    // not set themselves. If it is still there afterwards, the call kept the last error. Reading
    // ErrNumber keeps it too, or the second look would fail for all of them.
    const auto keeps = [&](auto call) {
        EXPECT_EQ(ErrorOfCall(name, "GetMethod"), 347);
        call();
        return Error() == 347;
    };
    EXPECT_TRUE(keeps([&] { EXPECT_EQ(db.Get<std::string>("ErrString"), "Field is not method"); }));
    EXPECT_TRUE(keeps([&] { db.Get<int>("SchemaVersion"); }));
    EXPECT_TRUE(keeps([&] { table.Get<bool>("Encrypted"); }));
    EXPECT_TRUE(keeps([&] { name.Set("Value", "x"); }));
    EXPECT_TRUE(keeps([&] { blob.Call("GetDataSize"); }));
    EXPECT_TRUE(keeps([&] { host.New("QLong", "n"); }));
    EXPECT_TRUE(keeps([&] { EXPECT_EQ(host.Call<int>("QuenloInit", 0), 347); }));
    EXPECT_FALSE(keeps([&] { db.Get<bool>("Encrypted"); }));
    EXPECT_FALSE(keeps([&] { table.Get<String>("Name"); }));
    EXPECT_FALSE(keeps([&] { name.Set("MaxLength", 5); }));
    EXPECT_FALSE(keeps([&] { blob.Get<int>("SegmentSize"); }));
    EXPECT_FALSE(keeps([&] { host.New("QCursor"); }));
}

TEST_F(CallFrame, MemoryThatRunsOutIsReportedAsSuch) {
    host.New("QBaseObject", "t");
    // The repeated text would be 3 * 1431655765 = 4294967295 bytes long, one less than 2^32. The
    // method is computed when the record is added, so Create still succeeds.
    host.New("QLong", "n", kNullable).Call("SetMethod", "LENGTH(REPEAT('abc', 1431655765))");
    Create();
    errno = ENOENT;  // What an earlier call may have left.
    EXPECT_EQ(ErrorOfCall(db, "SqlExecute", "INSERT INTO t (n) VALUES (NULL)"), 8);
}

using GlobalMethods = HostFixture;

TEST_F(GlobalMethods, ExtensionsChangeTogetherOrNotAtAll) {
    host.Call("QuenloSetExtensions", "one", ".two", "three", "four");
    // The fourth extension is refused for its 31 characters, and the three valid ones before it
    // must not take effect either. The names below therefore still come from the first call.
    host.Call("QuenloSetExtensions", "a", "b", "c", std::string(31, 'd'));
    EXPECT_EQ(Error(), 310);
    Create();
    EXPECT_EQ(db.Get<std::string>("Name"), dir.Path("test.one"));
    // A dot is put before the extension even if it brings its own, so ".two" gives "test..two".
    EXPECT_TRUE(std::filesystem::exists(dir.Path("test..two")));
}

TEST_F(GlobalMethods, AStoppedEngineRefusesDatabasesAndStartsAgain) {
    Create();
    host.Call("QuenloShutDown");
    const Object early = host.New("QDataBase");
    EXPECT_EQ(Error(), 306);
    EXPECT_EQ(ErrorOfCall(early, "Open", File()), 306);
    EXPECT_TRUE(db.Get<String>("Name").IsNil());

    host.Call("QuenloInit", 0);
    // An object made while the engine was stopped stays unusable after the restart; a new one has
    // to be made.
    EXPECT_FALSE(early.Call<bool>("Open", File()));
    EXPECT_TRUE(host.New("QDataBase").Call<bool>("Open", File()));
}

}  // namespace
}  // namespace quenlo::standin
