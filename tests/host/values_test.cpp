// The values of every field class.

#include <cstring>

#include "host/fixture.h"

namespace quenlo::standin {
namespace {

using namespace std::string_literals;

class Values : public HostFixture {
protected:
    Values() : table(host.New("QBaseObject", "t")) {}
    ~Values() override { table = {}; }

    /// Adds the record and reads it back from the files into the same objects.
    void AddAndReload() {
        ASSERT_EQ(ErrorOfCall(table, "AddRecord"), 0);
        db.Call("Close");
        ASSERT_TRUE(db.Call<bool>("Open", File())) << "error " << Error();
        ASSERT_TRUE(table.Call<bool>("LastRecord"));
    }

    Object table;
};

TEST_F(Values, IntegersWrapToTheirWidth) {
    const struct {
        const char* type;
        int32_t written;
        int32_t read;
        const char* text;
    } cases[] = {
        {"QByte", 300, 44, "44"},          {"QShort", 40000, -25536, "-25536"},
        {"QUShort", -1, 65535, "65535"},   {"QMedium", 8388608, -8388608, "-8388608"},
        {"QLong", -7, -7, "-7"},           {"QUMedium", -1, 16777215, "16777215"},
        {"QULong", -1, -1, "4294967295"},  {"QLLong", -1, -1, "-1"},
        {"QULLong", -1, -1, "4294967295"},
    };
    for (const auto& c : cases)
        host.New(c.type, c.type);
    Create();
    for (const auto& c : cases)
        table.Field(c.type).Set("Value", c.written);
    AddAndReload();
    for (const auto& c : cases) {
        EXPECT_EQ(table.Field(c.type).Get<int>("Value"), c.read) << c.type;
        EXPECT_EQ(table.Field(c.type).Call<std::string>("GetString"), c.text) << c.type;
    }
}

TEST_F(Values, OtherFixedWidthTypesSurviveEitherByteOrder) {
    const Object flag = host.New("QBoolean", "flag");
    const Object single = host.New("QFloat", "single");
    const Object real = host.New("QDouble", "real");
    const Object date = host.New("QDate", "date");
    const Object time = host.New("QTime", "time");
    const Object stamp = host.New("QDateTime", "stamp");
    const Object unset = host.New("QLong", "unset", kNullable);
    const Object doubled = host.New("QDouble", "doubled");
    doubled.Call("SetMethod", "real * 2");
    for (const int byteOrder : {0, 1}) {
        ASSERT_TRUE(db.Call<bool>("Create", File(), 1, 4096, byteOrder));
        table.Call("SetBlank");
        flag.Set("Value", byteOrder == 1);
        single.Set("Value", 0.1F);
        real.Set("Value", 1.25);
        date.Call("Set", -1, 17, 15);
        time.Call("Set", 13, 45, 30);
        time.Set("Minute", 64);
        stamp.Call("SetTime", 23, 59, 58);
        stamp.Call("SetDate", 2003, 7, 15);
        stamp.Set("Hour", 11);
        AddAndReload();

        EXPECT_EQ(flag.Get<bool>("Value"), byteOrder == 1);
        EXPECT_EQ(single.Get<float>("Value"), 0.1F);
        EXPECT_EQ(doubled.Get<double>("Value"), 2.5);
        EXPECT_EQ(date.Get<int>("Year"), -1);
        EXPECT_EQ(date.Get<int>("Month"), 1);
        EXPECT_EQ(time.Get<int>("Hour") * 100 + time.Get<int>("Minute"), 1300);
        EXPECT_EQ(stamp.Call<std::string>("GetString"), "07/15/2003 11:59:58");
        EXPECT_TRUE(unset.Get<bool>("IsNull"));
        db.Call("Close");
    }
}

TEST_F(Values, TextsEndAtAZeroByteAndBytesDoNot) {
    const Object fixed = host.New("QString", "fixed", 5);
    const Object varying = host.New("QVarChar", "varying", 50);
    const Object widest = host.New("QString", "widest", 65535);
    const Object bytes = host.New("QFixedBinary", "bytes", 4);
    const Object moreBytes = host.New("QVarBinary", "more", 10);
    const Object text = host.New("QText", "text", 128);
    Create();
    EXPECT_TRUE(text.Get<String>("Value").IsNil());
    fixed.Set("Value", "too long");
    varying.Set("Value", "a\0b"s);
    widest.Call("SetString", "wide");
    bytes.Set("Value", "a\0b"s + std::string(65536, 'c'));
    moreBytes.Call("SetString", "\0\1"s);
    text.Set("Value", "x\0"s + std::string(1000, 'y'));
    AddAndReload();

    EXPECT_EQ(fixed.Get<std::string>("Value"), "too l");
    EXPECT_EQ(varying.Get<std::string>("Value"), "a");
    EXPECT_EQ(widest.Call<std::string>("GetString"), "wide");
    EXPECT_EQ(bytes.Call<std::string>("GetString"), "a\0bc"s);
    EXPECT_EQ(moreBytes.Get<std::string>("Value"), "\0\1"s);
    EXPECT_EQ(text.Call<std::string>("GetString"), "x\0"s + std::string(1000, 'y'));
    varying.Call("WriteRawData", "a\0b"s);
    EXPECT_EQ(varying.Call<std::string>("ReadRawData"), "a\0b"s);

    // What a typed accessor of a cursor allows: one class's member on a field of another.
    EXPECT_EQ(Property<int32_t>(host.GetClass("QLong"), "Value").Get(fixed), 0);
}

TEST_F(Values, ADeclaredMaximumLengthOutsideSixteenBitsIsRefused) {
    const struct {
        const char* type;
        int length;
    } cases[] = {{"QString", 65536}, {"QVarChar", -1}, {"QFixedBinary", 70000}, {"QVarBinary", 65536}};
    std::vector<Object> refused;
    for (const auto& [type, length] : cases) {
        ClearError();
        refused.push_back(host.New(type, type, length));
        EXPECT_EQ(Error(), 627) << type;
    }
    ClearError();
    refused.push_back(host.New("QString", "four", 65536, "", 0));
    EXPECT_EQ(Error(), 627);
    ClearError();
    const Object widest = host.New("QFixedBinary", "widest", 65535);
    EXPECT_EQ(Error(), 0);
    Create();
    EXPECT_EQ(table.Get<int>("FieldCount"), 1);
    EXPECT_EQ(widest.Get<int>("MaxLength"), 65535);
}

TEST_F(Values, BlobsAreReadAndWrittenInPieces) {
    const Object blob = host.New("QBLOB", "blob", 50);
    Create();
    EXPECT_EQ(blob.Call<std::string>("ReadRawData", 3, 5), "\0\0\0"s);
    EXPECT_EQ(ErrorOfCall(blob, "ReadRawData", -1, 0), 38);
    ClearError();
    EXPECT_EQ(ErrorOfCall(blob, "WriteRawData", "", -1), 38);
    blob.Call("WriteRawData", "0123456789");
    blob.Call("WriteRawData", "abc", 9);
    ClearError();
    EXPECT_EQ(ErrorOfCall(blob, "WriteRawData", "x", 13), 38);
    AddAndReload();

    EXPECT_EQ(blob.Call<std::string>("ReadRawData"), "012345678abc");
    EXPECT_EQ(blob.Call<std::string>("ReadRawData", 2, 10), "bc");
    EXPECT_TRUE(blob.Call<String>("ReadRawData", 3, 10).IsNil());
    EXPECT_EQ(Error(), 38);
    EXPECT_EQ(blob.Get<int>("SegmentSize"), 50);
    blob.Set("SegmentSize", 50);
    EXPECT_EQ(blob.Get<int>("SegmentSize"), 128);
    blob.Set("Compressed", true);
    blob.Call("WriteRawData", "X", 1);
    EXPECT_EQ(blob.Call<std::string>("ReadRawData", 3, 0), "0X2");

    blob.Call("WriteRawData", "short");
    EXPECT_EQ(ErrorOfCall(blob, "GetPicture"), 38);
    blob.Call("DeleteData");
    EXPECT_TRUE(blob.Call<String>("ReadRawData").IsNil());
}

TEST_F(Values, BlobsAreBlankAfterAllRecordsAreDeleted) {
    const Object blob = host.New("QBLOB", "blob", 128);
    const Object text = host.New("QText", "text", 128);
    const Object picture = host.New("QPicture", "picture", 128);
    const Object number = host.New("QLong", "number");
    Create();
    blob.Call("WriteRawData", std::string(300, 'b'));
    text.Call("SetString", "some words");
    picture.Call("WriteRawData", "not a bitmap");
    number.Set("Value", 7);
    ASSERT_EQ(ErrorOfCall(table, "AddRecord"), 0);
    table.Call("DeleteAllRecords");

    for (const Object& field : {blob, text, picture}) {
        EXPECT_TRUE(field.Get<bool>("IsNull"));
        EXPECT_EQ(ErrorOfCall(field, "ReadRawData"), 0);
    }
    AddAndReload();
    for (const Object& field : {blob, text, picture})
        EXPECT_TRUE(field.Get<bool>("IsNull"));
    EXPECT_EQ(number.Get<int>("Value"), 7);
}

TEST_F(Values, PicturesGoInAsBitmapsOrAsJpeg) {
    constexpr size_t kHeaderSize = 40;
    const uint32_t header[10] = {kHeaderSize, 8, 8, 1 | 24 << 16};
    std::string bitmap(kHeaderSize + 8 * 8 * 3, '\x80');
    std::memcpy(bitmap.data(), header, kHeaderSize);

    const Object picture = host.New("QPicture", "picture", 256);
    Create();
    EXPECT_FALSE(picture.Call<Object>("GetPicture"));
    EXPECT_EQ(ErrorOfCall(picture, "SetPicture", Picture("no bitmap")), 303);
    EXPECT_EQ(ErrorOfCall(picture, "SetPicture", Picture(bitmap)), 0);
    const auto jpeg = picture.Call<std::string>("GetJPG");
    EXPECT_THAT(jpeg, testing::StartsWith("\xFF\xD8"));
    const auto jpegAt = [&](int quality) {
        picture.Call("SetPicture", Picture(bitmap), quality);
        return picture.Call<std::string>("GetJPG");
    };
    EXPECT_EQ(jpegAt(50), jpeg);
    EXPECT_NE(jpegAt(100), jpeg);
    EXPECT_EQ(jpegAt(-1), jpegAt(100));
    picture.Call("PutJPG", "no picture");
    EXPECT_EQ(picture.Call<std::string>("GetJPG"), "");
    picture.Call("PutJPG", jpeg);
    AddAndReload();
    EXPECT_EQ(picture.Call<Object>("GetPicture").Contents().substr(kHeaderSize), bitmap.substr(kHeaderSize));
}

TEST_F(Values, ABooleanColumnMovesAsOneBlock) {
    const Object flag = host.New("QBoolean", "flag");
    Create();
    for (int record = 1; record <= 32; ++record) {
        flag.Set("Value", record == 1 || record == 10);
        table.Call("AddRecord");
    }
    EXPECT_EQ(flag.Call<Object>("GetColumn").Contents(), "\1\2\0\0\0\0\0\0"s);
    flag.Call("SetColumn", MemoryBlock("\4"));
    EXPECT_EQ(Query("SELECT RecID FROM t WHERE flag = 1"), (Rows{"3", "10"}));
}

TEST_F(Values, ASecondConstructorCallReplacesOrUnlinksTheFirstField) {
    const Object replaced = host.New("QVarChar", "a", 10);
    replaced.Call("QVarChar", "a", 20);
    const Object unlinked = host.New("QLong", "b");
    unlinked.Call("QLong", "c");
    EXPECT_EQ(Error(), 0);
    const Object duplicate = host.New("QLong", "A");
    EXPECT_EQ(Error(), 346);
    Create();
    EXPECT_EQ(table.Get<int>("FieldCount"), 3);
    EXPECT_EQ(table.Field("a").Get<int>("MaxLength"), 20);
    EXPECT_NE(table.Field("b"), unlinked);
}

}  // namespace
}  // namespace quenlo::standin
