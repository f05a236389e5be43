/*
 * Runs both binary types through the one-column fixture, whose texts give the bytes in hex, and
 * checks stored lengths, NULL and empty values, and which flag makes a value searchable.
 */
#include "fields/binary/binary_field.h"

#include "fields/column_fixture.h"

namespace quenlo {
namespace {

using BinaryFieldTest = ColumnTest;

TEST_F(BinaryFieldTest, ValuesKeepTheirLengthThroughAResizeAndAreNeverMapped) {
    for (const FieldType type : {FieldType::kVarBinary, FieldType::kFixedBinary}) {
        Create(type, FieldFlag::kNullable, {"E9 00 03 04 05 06", kNull, "00", ""}, ByteOrder::kBigEndian);
        static_cast<BF_STRING&>(Field()).SetMaxLength(4, true);
        Reopen();
        EXPECT_EQ(Stored(), (Texts{"E9 00 03 04", kNull, "00", ""}));
        ASSERT_TRUE(mTable->GoTo(3));
        EXPECT_EQ(Field().GetValueAsXML(2), "\n\t\t\t00\n\t\t");
    }
    // Two bytes of length, high byte first, then the four bytes left of six.
    EXPECT_EQ(StoredBytes(6), "0004E9000304");

    // Even a stored length of 60000 must not make a read go past the four bytes.
    Field().GetValueFile()->WriteNumber<uint16_t>(0, 60000);
    EXPECT_EQ(Stored().front(), "E9 00 03 04");
}

TEST_F(BinaryFieldTest, OnlyUniqueGivesAnIndexAndAShortValueHasItsOwnKey) {
    for (const FieldType type : {FieldType::kVarBinary, FieldType::kFixedBinary}) {
        Create(type, FieldFlag::kIndexed, {"57 58 59 5A", "41 42"});
        // "AB" is 41 42, the second value.
        EXPECT_EQ(Where(CompareOperator::kEqual, "AB"), Records{});
        Field().SetFlags(FieldFlag::kUnique, true);
        EXPECT_EQ(Where(CompareOperator::kEqual, "AB"), Records{2});
        EXPECT_EQ(ErrorOf([&] { Add("41 42"); }), ErrorCode::kFieldIsUnique);
    }
}

}  // namespace
}  // namespace quenlo
