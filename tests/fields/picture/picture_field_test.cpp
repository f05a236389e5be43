/*
 * Checks how bitmaps become JPEG values in a picture column and come back as 24-bit bitmaps, and
 * how malformed input is turned away at either end. SetPicture takes a bitmap and reports refusal
 * by returning false, while PutJPEG stores bytes whose faults show up later, when GetPicture or
 * GetJPEG reads them. The bitmaps and small JPEGs are built byte by byte, so the tests depend on
 * the exact header offsets.
 */
#include "fields/picture/picture_field.h"

#include "fields/column_fixture.h"
#include "fields/picture/dib.h"

namespace quenlo {
namespace {

using ByteList = std::vector<uint8_t>;

/// `body` is the colour table and the rows.
ByteList MakeBitmap(int32_t width, int32_t height, uint16_t bits, uint32_t colours, const ByteList& body) {
    // A 40-byte bitmap header precedes the body. Fields not stored here stay zero, which for the
    // compression field means plain, uncompressed rows.
    ByteList bytes(40 + body.size());
    Store(&bytes[4], width);
    Store(&bytes[8], height);
    Store(&bytes[14], bits);
    Store(&bytes[32], colours);
    std::copy(body.begin(), body.end(), bytes.begin() + 40);
    return bytes;
}

class PictureFieldTest : public ColumnTest {
protected:
    BF_Picture& Picture() { return static_cast<BF_Picture&>(Field()); }

    bool SetPicture(const ByteList& bitmap) {
        const platform::BitmapBlock block = platform::AllocateBitmap(bitmap.size());
        // The temporary lock lasts until the end of this statement, so it is gone before the
        // picture is set.
        std::copy(bitmap.begin(), bitmap.end(), platform::LockedBitmap(block.get()).GetBytes().begin());
        return Picture().SetPicture(block.get(), 250);
    }
};

TEST(DIBTest, ReadsEveryDepth) {
    // Bitmaps store blue first and ReadRow returns red first, so 1, 2, 3 becomes 3, 2, 1. The
    // 16-bit case has five bits per colour, widened as c * 8 + 7: 31 gives 255 and 0 gives 7. Rows
    // are stored bottom up, so row 0 of the two-row case is the second one in the bytes.
    const ByteList twoColours = {3, 2, 1, 6, 5, 4};
    const std::pair<ByteList, ByteList> cases[] = {
        {MakeBitmap(2, 1, 1, 0, {1, 2, 3, 0, 4, 5, 6, 0, 0x40, 0, 0, 0}), twoColours},
        {MakeBitmap(2, 1, 4, 2, {1, 2, 3, 0, 4, 5, 6, 0, 0x01, 0, 0, 0}), twoColours},
        {MakeBitmap(2, 1, 8, 2, {1, 2, 3, 0, 4, 5, 6, 0, 0, 1, 0, 0}), twoColours},
        {MakeBitmap(2, 1, 16, 0, {0x00, 0x7C, 0x1F, 0x00}), {255, 7, 7, 7, 7, 255}},
        {MakeBitmap(2, 2, 24, 0, {9, 9, 9, 9, 9, 9, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}), twoColours},
        {MakeBitmap(2, 1, 32, 0, {1, 2, 3, 9, 4, 5, 6, 9}), twoColours},
    };
    for (auto [bitmap, expected] : cases) {
        ByteList rgb(6);
        EXPECT_TRUE(DIB::Parse(bitmap).value().ReadRow(0, rgb.data()));
        EXPECT_EQ(rgb, expected);
    }
}

TEST_F(PictureFieldTest, ABitmapComesBackFromACompressedForeignColumn) {
    Create(FieldType::kPicture, FieldFlag::kCompressed, {}, ByteOrder::kBigEndian);
    ASSERT_TRUE(SetPicture(MakeBitmap(2, 1, 24, 0, {200, 100, 20, 200, 100, 20, 0, 0})));
    mTable->AddRecord(true);
    Reopen();
    ASSERT_TRUE(mTable->GoTo(1));
    const std::string value = Picture().ReadAll();
    // The explicit lengths keep the zero bytes, at which a plain literal would end. The JPEG
    // itself begins at byte 18 with FF D8.
    EXPECT_EQ(value.substr(0, 4), std::string("\0\0\0\x14", 4));
    EXPECT_EQ(value.substr(14, 6), std::string("\1\0\2\0\xFF\xD8", 6));

    const platform::BitmapBlock block = Picture().GetPicture();
    const platform::LockedBitmap locked(block.get());
    // The header takes 40 bytes, and one row of two pixels takes 6, padded to 8.
    ASSERT_EQ(locked.GetBytes().size(), 48U);
    // JPEG is lossy, hence the tolerance. Swapped red and blue would be off by 180 and still fail.
    EXPECT_NEAR(locked.GetBytes()[40], 200, 3);
    EXPECT_NEAR(locked.GetBytes()[42], 20, 3);
}

TEST_F(PictureFieldTest, AGreyJPEGComesBackInThreeColours) {
    // One block of 8 x 8 pixels with a mean of 8 * 64 / 8 above the middle grey, and no other coefficient.
    ByteList jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    jpeg.insert(jpeg.end(), 64, 64);
    jpeg.insert(jpeg.end(), {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    // Each Huffman table has the one code 0: a difference of four bits, and the end of the block.
    for (const auto& [table, symbol] : {std::pair<uint8_t, uint8_t>{0x00, 4}, {0x10, 0}}) {
        jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0, 20, table, 1});
        jpeg.insert(jpeg.end(), 15, 0);
        jpeg.push_back(symbol);
    }
    // The data byte reads from its high bit: code 0, the difference 1000 = 8, code 0 for the end
    // of the block, and two 1 bits of padding. With 128 as the middle grey, each pixel is 128 + 64
    // = 192.
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0b0'1000'0'11, 0xFF, 0xD9});

    Create(FieldType::kPicture, 0, {});
    Picture().PutJPEG(jpeg);
    const platform::BitmapBlock block = Picture().GetPicture();
    const platform::LockedBitmap locked(block.get());
    // A row is 8 * 3 = 24 bytes, already a multiple of 4, so there is no padding.
    ASSERT_EQ(locked.GetBytes().size(), 40U + 8 * 8 * 3);
    EXPECT_EQ(ByteList(locked.GetBytes().begin() + 40, locked.GetBytes().end()), ByteList(8 * 8 * 3, 192));
}

TEST_F(PictureFieldTest, AProgressiveJPEGWithEndlessScansIsRefused) {
    Create(FieldType::kPicture, 0, {});
    // Each scan is ten bytes without image data, but a decoder may go over the whole picture for
    // it, so a short file can ask for a lot of work. The limit lies somewhere between these two
    // counts.
    for (const auto& [scans, decodes] : {std::pair{100, true}, {1000, false}}) {
        ByteList jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
        jpeg.insert(jpeg.end(), 64, 64);
        jpeg.insert(jpeg.end(), {0xFF, 0xC2, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});
        jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0, 20, 0x10, 1});
        // Fifteen zero code counts, then the symbol 0.
        jpeg.insert(jpeg.end(), 16, 0);
        for (int scan = 0; scan < scans; ++scan)
            jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 1, 63, 0});
        Picture().PutJPEG(jpeg);
        EXPECT_EQ(Picture().GetPicture() != nullptr, decodes) << scans;
    }
}

TEST_F(PictureFieldTest, AnOddBitmapIsRefused) {
    Create(FieldType::kPicture, 0, {});
    // Each entry breaks one rule: a header cut short, no width, a negative height, rows needing 8
    // bytes but given 7, a depth of 2 bits, colour index 200 in a table of one, and a width above
    // the 65,535 that a JPEG can state. The last has enough bytes, 8 for colours and 8,752 for the
    // row, so its width alone is at fault.
    for (const ByteList& bitmap : {
             ByteList(39),
             MakeBitmap(0, 1, 24, 0, ByteList(4)),
             MakeBitmap(1, -1, 24, 0, ByteList(4)),
             MakeBitmap(1, 2, 24, 0, ByteList(7)),
             MakeBitmap(1, 1, 2, 0, ByteList(40)),
             MakeBitmap(1, 1, 8, 1, {0, 0, 0, 0, 200, 0, 0, 0}),
             MakeBitmap(70000, 1, 1, 0, ByteList(9000)),
         }) {
        EXPECT_FALSE(SetPicture(bitmap));
    }
    EXPECT_FALSE(Picture().SetPicture(nullptr, 50));
    EXPECT_TRUE(Picture().IsNull());
}

TEST_F(PictureFieldTest, AColumnLockedByItsOwnKeyTakesNoPicture) {
    Create(FieldType::kPicture, 0, {});
    Field().ChangeEncryptionKey(nullptr, MakeKey("own"));
    Reopen();
    // An ordinary column accepts this same bitmap, so the refusal comes from the key.
    EXPECT_FALSE(SetPicture(MakeBitmap(2, 1, 24, 0, {200, 100, 20, 200, 100, 20, 0, 0})));
}

TEST_F(PictureFieldTest, ACutOrMislabelledValueIsReadSafely) {
    Create(FieldType::kPicture, 0, {});
    EXPECT_FALSE(Picture().GetJPEG());
    // Noise compresses badly, which makes the JPEG long enough for the cuts below to fall inside
    // it.
    ByteList noise(64 * 64 * 3);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>(i * i / 7);
    ASSERT_TRUE(SetPicture(MakeBitmap(64, 64, 24, 0, noise)));
    const std::string jpeg = Picture().GetJPEG().value();
    ASSERT_GT(jpeg.size(), 4096U);

    // The first 100 bytes are too few to give a picture, whereas 2,000 yield one despite the
    // missing end.
    Picture().PutJPEG(AsBytes(jpeg).first(100));
    EXPECT_FALSE(Picture().GetPicture());
    Picture().PutJPEG(AsBytes(jpeg).first(2000));
    EXPECT_TRUE(Picture().GetPicture());
    std::string boastful = jpeg.substr(0, 2000);
    // Height and width follow the marker, a two-byte length and the precision byte, hence the
    // offset of 5. The same 2,000 bytes decoded under their true size, so the claimed size alone
    // causes the refusal.
    boastful.replace(boastful.find("\xFF\xC0") + 5, 4, "\x10\x01\x10\x01");  // 4,097 by 4,097 pixels.
    Picture().PutJPEG(AsBytes(boastful));
    EXPECT_FALSE(Picture().GetPicture());
    Picture().PutJPEG(AsBytes("no marker"));
    // Bytes without a JPEG marker give an empty text, not the missing result of a null value.
    EXPECT_EQ(Picture().GetJPEG(), "");
    Picture().WriteData(AsBytes("\xFF\xFF\xFF\xFF"), 4);
    EXPECT_FALSE(Picture().GetJPEG());
}

}  // namespace
}  // namespace quenlo
