/*
 * Exercises number, date, Boolean and record number columns: values are stored, converted,
 * searched and sorted. Apart from the conversion test, which uses loose fields, each test fills a
 * column through Create, one record per text, and then compares Stored, Where or the sort map with
 * what it expects. Records are numbered from 1, and a deletion leaves a gap instead of renumbering
 * the rest.
 */
#include "fields/column_fixture.h"
#include "fields/numeric/boolean_field.h"

namespace quenlo {
namespace {

using enum FieldType;
using enum CompareOperator;
using NumericFieldTest = ColumnTest;

TEST_F(NumericFieldTest, ExtremesAndNullSurviveAReopenInBothByteOrders) {
    // The types of one and three bytes look the same in both orders: -2 in a kMedium column is FE
    // FF FF either way, so swapping must pass them by. A kDateTime is swapped as one number of
    // eight bytes, which exchanges its halves too.
    const struct {
        FieldType type;
        Texts ascending;
        const char* little;  // The stored bytes of the first value.
        const char* big;
    } cases[] = {
        {kByte, {"1", "255"}, "01", "01"},
        {kShort, {"-32768", "32767"}, "0080", "8000"},
        {kUShort, {"4660", "65535"}, "3412", "1234"},
        {kMedium, {"-2", "8388607"}, "FEFFFF", "FEFFFF"},
        {kUMedium, {"1", "16777215"}, "010000", "010000"},
        {kLong, {"-2147483648", "2147483647"}, "00000080", "80000000"},
        {kULong, {"1", "4294967295"}, "01000000", "00000001"},
        {kLLong, {"-9223372036854775808", "9223372036854775807"}, "0000000000000080", "8000000000000000"},
        {kULLong, {"1", "18446744073709551615"}, "0100000000000000", "0000000000000001"},
        {kFloat, {"-2", "3E+38"}, "000000C0", "C0000000"},
        {kDouble, {"-2", "1E+308"}, "00000000000000C0", "C000000000000000"},
        {kDate, {"12/25/2002", "01/01/2003"}, "99A50F00", "000FA599"},
        {kTime, {"13:45:30", "23:59:59"}, "5EDB0000", "0000DB5E"},
        {kDateTime, {"12/25/2002 13:45:30", "01/01/2003 00:00:00"}, "5EDB000099A50F00", "000FA5990000DB5E"},
    };
    for (const auto& c : cases) {
        for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
            SCOPED_TRACE(c.ascending[0]);
            // The null lies between the extremes as record 2, and neither the greater nor the less
            // search below may return it.
            const Texts values = {c.ascending[0], kNull, c.ascending[1]};
            Create(c.type, FieldFlag::kNullable, values, order);
            Reopen();
            // The comparison is by text, so the table must spell each value as the field prints
            // it, such as 3E+38.
            EXPECT_EQ(Stored(), values);
            EXPECT_EQ(StoredBytes(Field().GetValueSize()), order == ByteOrder::kBigEndian ? c.big : c.little);
            EXPECT_EQ(Where(kGreater, values[0]), Records{3});
            EXPECT_EQ(Where(kLess, values[2]), Records{1});
            EXPECT_EQ(Where(kIsNull), Records{2});
            EXPECT_TRUE(IsSound());
        }
    }
}

TEST_F(NumericFieldTest, ConvertsFromOtherTypes) {
    // Integers keep their low bits when narrowed: 300 - 256 = 44 in a kByte, and 65535 becomes -1
    // in a kShort. Doubles lose their fraction first, so 0.7 is a false Boolean. A number too
    // large for kLong, 3e10, gives the lowest kLong. The Boolean from 256 is 0, yet text
    // 4294967296, whose low 32 bits are zero, gives 1. Binary targets take the bytes low first:
    // 258 = 0x0102 becomes 02 01 00 00.
    const struct {
        FieldType from;
        const char* value;
        FieldType to;
        const char* result;  // The target starts as 1.
    } cases[] = {
        {kDouble, "-2.7", kLong, "-2"},
        {kDouble, "3e10", kLong, "-2147483648"},
        {kDouble, "3e9", kULong, "3000000000"},
        {kLong, "300", kByte, "44"},
        {kUShort, "65535", kShort, "-1"},
        {kUMedium, "16777215", kLong, "16777215"},
        {kMedium, "-2", kLLong, "-2"},
        {kULLong, "18446744073709551615", kFloat, "1.84467E+19"},
        {kString, "0x10", kLLong, "16"},
        {kString, "0x10", kLong, "0"},
        {kVarChar, "abc", kULLong, "0"},
        {kDate, "1/2/2003", kLong, "1"},
        {kDate, "1/2/2003", kMedium, "0"},
        {kShort, "256", kBoolean, "0"},
        {kDouble, "0.7", kBoolean, "0"},
        {kString, "true", kBoolean, "0"},
        {kString, "4294967296", kBoolean, "1"},
        {kDateTime, "1/2/2003 4:5:6", kDate, "01/02/2003"},
        {kDateTime, "1/2/2003 4:5:6", kTime, "04:05:06"},
        {kDate, "1/2/2003", kDateTime, "01/02/2003 00:00:00"},
        {kString, "1/2/45", kDate, "01/02/1945"},
        {kLong, "258", kVarBinary, "02 01 00 00"},
        {kDate, "12/25/2002", kFixedBinary, "99 A5 0F 00"},
        {kFixedBinary, "", kLong, "0"},
        {kVarBinary, "", kString, ""},
    };
    for (const auto& c : cases) {
        const auto source = KRT_MakeField("a", c.from);
        const auto target = KRT_MakeField("b", c.to);
        source->SetValueFromText(c.value);
        target->SetValueFromText("1");
        target->AssignFrom(*source);
        EXPECT_EQ(target->GetValueAsString(), c.result) << c.value;
    }
}

TEST_F(NumericFieldTest, ABoundBeyondTheTypeIsNotWrapped) {
    // The stored values are those that a wrapped bound would hit: 300 would become 44 and find
    // record 2, 256 would become 0 with nothing below it, and -1 would become 255 with nothing
    // above it.
    Create(kByte, 0, {"0", "44", "255"});
    EXPECT_EQ(Where(kEqual, "300"), Records{});
    EXPECT_EQ(Where(kLess, "256"), (Records{1, 2, 3}));
    EXPECT_EQ(Where(kGreater, "-1"), (Records{1, 2, 3}));
    // A fraction in the bound is dropped, so 44.5 finds 44.
    EXPECT_EQ(Where(kEqual, "44.5"), Records{2});

    Create(kLLong, 0, {"9223372036854775807", "-9223372036854775808"});
    // A bound clamped to the type's maximum would wrongly find record 1.
    EXPECT_EQ(Where(kEqual, "99999999999999999999"), Records{});
    EXPECT_EQ(Where(kEqual, "-9223372036854775808"), Records{2});

    Create(kULong, 0, {"1", "4294967295"});
    // For kULong a negative bound does match the value with the same 32 bits: -1 finds 4294967295.
    EXPECT_EQ(Where(kEqual, "-1"), Records{2});
}

TEST_F(NumericFieldTest, NaNSortsFirstAndCanBeRemoved) {
    Create(kDouble, FieldFlag::kIndexed, {"1", "NAN", "-INF", "NAN"});
    EXPECT_EQ(Where(kLess, "-INF"), (Records{2, 4}));
    // NaN is unequal to itself in C++, so removing its key from the index needs an ordering that
    // treats NaNs as alike. Record 4 must stay under the same key.
    Delete(2);
    EXPECT_EQ(Where(kEqual, "NAN"), Records{4});
}

TEST_F(NumericFieldTest, DatesFollowTheFormatOfTheirOwnDatabase) {
    Create(kDate, 0, {"12/25/2002"});
    const KRT_DateFormat other = {.order = DateOrder::kYearMonthDay};
    SetCurrentDateFormat(other);
    EXPECT_EQ(Field().GetValueAsXML(0), "12/25/2002");
    // Set again so that the search also starts under the foreign format, whatever the call above
    // left current.
    SetCurrentDateFormat(other);
    EXPECT_EQ(Where(kEqual, "12/25/02"), Records{1});
}

TEST_F(NumericFieldTest, RecordNumbersAreSearchedWithoutAnIndex) {
    // The texts are null because the value of such a column is the record's own number. The index
    // asked for here is not kept, as the flags at the end show.
    Create(kRecID, FieldFlag::kIndexed, Texts(6, kNull));
    Delete(4);
    EXPECT_EQ(Stored(), (Texts{"1", "2", "3", "5", "6"}));
    // The lower end is included and the upper one is not; record 4 is gone, which leaves 3 and 5.
    EXPECT_EQ(ToRecords(Field().FindRangeByText("3", true, "6", false)), (Records{3, 5}));
    EXPECT_EQ(Where(kGreater, "-1"), (Records{1, 2, 3, 5, 6}));
    EXPECT_EQ(Where(kLess, "0"), Records{});
    EXPECT_EQ(Where(kEqual, "4"), Records{});
    EXPECT_EQ(Where(kEqual, "5"), Records{5});
    // This is 2^32 + 1, which would find record 1 if it were cut to 32 bits.
    EXPECT_EQ(Where(kEqual, "4294967297"), Records{});
    EXPECT_EQ(Field().GetFlags(), 0);
}

TEST_F(NumericFieldTest, BooleansAreSearchedAndSortedByTheirBits) {
    // Neither kUnique nor kNullable survives on a Boolean column, so the repeated values are
    // accepted.
    Create(kBoolean, FieldFlag::kUnique | FieldFlag::kNullable, {"0", "True", "1", "no", "1"});
    Delete(3);
    Reopen();
    EXPECT_EQ(Field().GetFlags(), FieldFlag::kIndexed | FieldFlag::kStored);
    EXPECT_EQ(Where(kEqual, "1"), (Records{2, 5}));
    EXPECT_EQ(Where(kLess, "1"), (Records{1, 4}));
    EXPECT_EQ(Where(kGreaterOrEqual, "0"), (Records{1, 2, 4, 5}));
    EXPECT_EQ(Where(kGreater, "1"), Records{});
    // Unlike kGreater, a range with both ends at 1 returns the true records even though both ends
    // are marked as excluded.
    EXPECT_EQ(ToRecords(Field().FindRangeByText("1", false, "1", false)), (Records{2, 5}));
    EXPECT_EQ(Field().GetSortMap(true)->Read(1), 1U);

    // The lowest bit of the first byte is record 1. The second byte stands for records 9 to 16,
    // which the table lacks, so its set bits must have no effect.
    const uint8_t bits[] = {0x01, 0xFF};
    static_cast<BF_BOOL&>(Field()).SetColumn(bits);
    EXPECT_EQ(Stored(), (Texts{"1", "0", "0", "0"}));
    // Record 1 has turned true and moves from rank 1 to rank 2; a sort map kept from before
    // SetColumn would still say 1.
    EXPECT_EQ(Field().GetSortMap(true)->Read(1), 2U);
    EXPECT_TRUE(IsSound());
}

}  // namespace
}  // namespace quenlo
