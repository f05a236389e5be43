// Formulas that read no field. "nul" names none, and so is NULL.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "core/text/number_text.h"
#include "sql/expr/expression_parser.h"
#include "sql/table_fixture.h"

namespace quenlo {
namespace {

/// The forms in which a value can be asked for.
enum Form : uint8_t {
    // Each form has a bit of its own, so Case::forms can hold a set of them and Check can step
    // from one to the next by doubling.
    kLong = 1,
    kLLong = 2,
    kDouble = 4,
    kBuffer = 8,
    kString = 16,
    kIntegers = kLong | kLLong,
    kNumbers = kIntegers | kDouble,
    kTexts = kBuffer | kString,
    // The forms that keep a fraction. The integer ones cut it at each step: 7/2*2 is 7 here and 6
    // there.
    kReal = kDouble | kTexts,
    kAll = kNumbers | kTexts,
};

// One row of a table: the formula is evaluated in each form whose bit is set, and Evaluate's text
// of the result must equal `value`.
struct Case {
    const char* formula;
    int forms;
    // A NULL result is spelled "NULL" in any form.
    const char* value;
    /// How many characters a text may have.
    uint32_t room = 100;
};

std::string Repeated(std::string_view text, size_t count) {
    std::string result;
    while (count-- > 0)
        result += text;
    return result;
}

class FormulaTest : public TableFixture {
protected:
    ItemPtr Compile(std::string_view text) { return ENX_ExpressionParser(*this).Parse(text); }

    // Turns the result of any form into text, so that one row can state what several forms must
    // give.
    static std::string Evaluate(ENX_Item& item, int form, uint32_t room) {
        std::string value;
        if (form == kLong) {
            value = IntegerText(item.GetLong({}));
        } else if (form == kLLong) {
            value = IntegerText(item.GetLLong({}));
        } else if (form == kDouble) {
            value = GeneralText(item.GetDouble({}), kDoubleDigits);
        } else if (form == kBuffer) {
            // One byte more than the room, for the terminator: with a room of 2, 'hello' must
            // leave "he" and a zero in three bytes. The question marks make a terminator that was
            // not written show up.
            std::vector<char> buffer(room + 1, '?');
            const size_t length = item.GetString({}, buffer);
            // A length beyond the buffer makes at() throw instead of reading outside it. A NULL
            // need not leave a terminator.
            EXPECT_TRUE(item.IsNull() || buffer.at(length) == '\0');
            value.assign(buffer.data(), length);
        } else {
            // An item that gives no string and yet is not NULL shows up as "no string", which no
            // row expects.
            value = item.GetStringValue({}, room).value_or("no string");
        }
        // Asked after the value has been read, since the reading is what finds out whether the
        // result is NULL.
        return item.IsNull() ? "NULL" : value;
    }

    // Each formula is compiled once and the same item is then read in every form asked for, so a
    // reading that leaves something behind in the item can spoil the next one.
    void Check(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            const ItemPtr item = Compile(c.formula);
            // The number in the failure message is the bit: 1, 2, 4, 8 or 16.
            for (int form = kLong; form <= kString; form *= 2) {
                if (c.forms & form) {
                    EXPECT_EQ(Evaluate(*item, form, c.room), c.value) << c.formula << " in form " << form;
                }
            }
        }
    }
};

// A literal text honours its base prefix in the 64-bit form and is plain decimal in the other
// numeric ones: '0x1A' is 26 as an LLong but 0 as a Long, and ' -010' is octal -8. The result of a
// text function is decimal there too, so UPPER('010x') is 10. Seventeen hexadecimal digits F stay
// at the largest 64-bit value instead of wrapping.
TEST_F(FormulaTest, LiteralsAndLenientSyntax) {
    // A quote or parenthesis missing at the end is forgiven, and so is a rest that does not
    // continue the formula: "1 = 1 = 0 junk" counts as 1 = 1, as either way of grouping both
    // comparisons would give 0. A number becomes text with six digits, hence 1.23457e+08.
    Check({
        {"2.9", kIntegers, "2"},
        {"123456789", kTexts, "1.23457e+08"},
        {"10000000000", kLong, "-2147483648"},
        {"10000000000", kLLong, "10000000000"},
        {"1e5 + ABS(1e-0)", kAll, "100001"},
        {"1.2.3 + .5", kReal, "1.7"},
        {"0x1A + 1", kAll, "0"},
        {"'010'", kLong | kDouble, "10"},
        {"' -010'", kLLong, "-8"},
        {"'0x1A'", kLLong, "26"},
        {"'0x1A'", kLong | kDouble, "0"},
        {"'0xFFFFFFFFFFFFFFFFF'", kLLong, "9223372036854775807"},
        {"'INF'", kNumbers, "0"},
        {"UPPER('010x')", kNumbers, "10"},
        {"CONCAT(SPACE(30), 7)", kLong, "0"},
        {"CONCAT(SPACE(30), 7)", kLLong | kDouble, "7"},
        {"'it\\'s", kTexts, "it's"},
        {"'hello'", kTexts, "he", 2},
        {"", kAll, "NULL"},
        {"\"abc\"", kAll, "NULL"},
        {"1 + _x", kAll, "NULL"},
        {"1 ! 2", kAll, "1"},
        {"(1 + 2", kAll, "3"},
        {"1 = 1 = 0 junk", kAll, "1"},
        {"5 NOT 0", kAll, "1"},
        {"0 [or] 1", kAll, "1"},
        {"hex(0)", kAll, "1"},
    });
}

// The form asked for decides the arithmetic of the whole tree, not just of its last step. "1 << 32
// + 1" shifts by 33, as + binds tighter: an LLong gives 8589934592, while a Long uses 33 modulo 32
// and gives 2. The lowest integer divided by -1 wraps to itself with a remainder of 0; the
// processor's own division could trap on it. Division by zero gives 0, not NULL.
TEST_F(FormulaTest, Operators) {
    // AND and OR take their operands as integers and a NULL as false, so "0.5 OR nul OR 0" is 0.
    // NOT sees that 0.5 is not zero and keeps a NULL. It also binds tighter than a comparison:
    // "NOT 2 = 1" is 0 = 1. Texts compare by unsigned bytes, which puts 'z' before '\xE9', but a
    // text beside a number compares as a number. ASIN(2) is not a number, so <> is the one
    // relation that holds for it.
    Check({
        {"1 + 2 * 3 - 4 - 5", kAll, "-2"},
        {"(1 + 2) * - -3", kAll, "9"},
        {"7/2*2", kIntegers, "6"},
        {"7/2*2", kReal, "7"},
        {"1/3", kReal, "0.3333333333333333"},
        {"-7 % 2", kAll, "-1"},
        {"7.5 % 2", kReal, "1.5"},
        {"1/0 + 1%0", kAll, "0"},
        {"-0", kAll, "0"},
        {"2147483647 + 1", kLong, "-2147483648"},
        {"2147483647 + 1", kLLong | kReal, "2147483648"},
        {"-2147483648 / -1 + -2147483648 % -1", kLong, "-2147483648"},
        {"(1 << 63) / -1 + (1 << 63) % -1", kLLong, "-9223372036854775808"},
        {"1 << 32 + 1", kLong, "2"},
        {"1 << 32 + 1", kLLong | kReal, "8589934592"},
        {"-16 >> 2", kAll, "-4"},
        {"nul + 1", kAll, "NULL"},
        {"1 << nul", kAll, "NULL"},
        {"-nul", kAll, "NULL"},
        {"1 OR 1 AND 0", kAll, "1"},
        {"0.5 OR nul OR 0", kAll, "0"},
        {"1 AND nul", kAll, "0"},
        {"NOT 0.5", kAll, "0"},
        {"NOT 2 = 1", kAll, "0"},
        {"NOT nul", kAll, "NULL"},
        {"1 = nul + 1 IS NULL", kAll, "1"},
        {"nul IS NOT NULL", kAll, "0"},
        {"'ABC' < 'abc' AND 'z' < '\xE9' AND '10' < '9' AND '10' > 9", kAll, "1"},
        {"ASIN(2) = ASIN(2) OR ASIN(2) <= 0 OR ASIN(2) >= 0", kAll, "0"},
        {"ASIN(2) <> 0", kAll, "1"},
        {"REPLACE('a', 'a', nul) = 'x'", kAll, "NULL"},
    });
}

TEST_F(FormulaTest, EveryComparisonOfEveryKind) {
    // The three digits are the results for low with high, low with low, and high with low. "<=" is
    // true for the first two, hence "110".
    const std::pair<std::string, std::string> relations[] = {
        {"=", "010"}, {"<", "100"}, {">", "001"}, {"<=", "110"}, {">=", "011"}, {"<>", "101"}, {"!=", "101"},
    };
    // Integers, doubles, texts of fixed length and texts of any length.
    const std::pair<std::string, std::string> operands[] = {
        {"SIGN(-1)", "SIGN(1)"}, {"0.25", "0.5"}, {"'ab'", "'abc'"}, {"SPACE(1+1)", "SPACE(1+2)"}};
    for (const auto& [relation, expected] : relations) {
        for (const auto& [low, high] : operands) {
            // For "<" and the doubles this builds CONCAT(0.25<0.5,0.25<0.25,0.5<0.25), which must
            // give "100".
            const std::string formula = "CONCAT(" + low + relation + high + "," + low + relation + low + "," +
                                        high + relation + low + ")";
            // A Case holds bare pointers, so both strings have to live until Check returns.
            Check({{formula.c_str(), kTexts, expected.c_str()}});
        }
    }
}

// IF takes its condition as an integer, so 0.5 chooses the second value. The width matters as
// well: 65536 * 65536 wraps to 0 as a Long and chooses 2, while the wider forms see 4294967296 and
// choose 1. SIGN counts zero as positive, which makes the CONCAT of 1, -1 and 1 read "1-11".
TEST_F(FormulaTest, ChoicesAndNumericFunctions) {
    // ROUND moves a half upwards, so 2.5 gives 3 and -2.5 gives -2. Its number of places is cut to
    // an integer: 1.9 means one place, and 1.25 becomes 1.3. Negative places round before the
    // point, 150 to 200. TRUNCATE goes downwards, -1.5 to -2, and works on the binary value: 4.35
    // * 100 is slightly less than 435, so 4.34 remains.
    Check({
        {"IF(5, 1, nul)", kAll, "1"},
        {"IF(0.5, 1, 2)", kAll, "2"},
        {"IF(nul, 1, 2)", kAll, "NULL"},
        {"IF(1, nul + 1, 2)", kAll, "NULL"},
        {"IF(65536 * 65536, 1, 2)", kLong, "2"},
        {"IF(65536 * 65536, 1, 2)", kLLong | kReal, "1"},
        {"IF(0, 'x', 'y') = 'x'", kAll, "0"},
        {"IFNULL(3, 7)", kAll, "3"},
        {"IFNULL(nul + 1, 7)", kAll, "7"},
        {"IFNULL(nul, nul)", kAll, "NULL"},
        {"IFNULL('al', '') = 'bob'", kAll, "0"},
        {"CONCAT(SIGN(0), SIGN(-0.5), SIGN(3000000000))", kTexts, "1-11"},
        {"ABS(-2147483648)", kLong, "-2147483648"},
        {"ABS(-2.5) + ABS(1)", kReal, "3.5"},
        {"SQUARE(65536)", kLong, "0"},
        {"SQUARE(65536)", kLLong | kReal, "4294967296"},
        {"POW(-2, 3)", kAll, "-8"},
        {"POW(0, 2)", kAll, "NULL"},
        {"ASIN(2)", kReal, "NAN"},
        {"POW(2,)", kAll, "NULL"},
        {"POW(-8, 0.5)", kReal, "NAN"},
        {"POW(-8, 0.5)", kLong, "-2147483648"},
        {"SQRT(16) + SQRT(0)", kAll, "4"},
        {"SQRT(-1)", kAll, "NULL"},
        {"LOG(0)", kAll, "NULL"},
        {"LOG10(-1)", kAll, "NULL"},
        {"SIN()", kAll, "NULL"},
        {"CONCAT(CEILING(2.1), FLOOR(-2.1))", kTexts, "3-3"},
        {"CONCAT(ROUND(2.5), ROUND(-2.5), ROUND(-2.6))", kTexts, "3-2-3"},
        {"ROUND(1.25, 1.9)", kReal, "1.3"},
        {"ROUND(150, -2)", kAll, "200"},
        {"ROUND(1.5, 400) + ROUND(1.5, -2147483648)", kReal, "1.5"},
        {"ROUND(1, nul)", kAll, "NULL"},
        {"TRUNCATE(-1.5)", kAll, "-2"},
        {"TRUNCATE(4.35, 2)", kReal, "4.34"},
    });

    // These results have no short exact decimal form, so they are compared as doubles and not
    // through Check.
    const std::pair<const char*, double> approximate[] = {
        {"EXP(1)", 2.718281828459},      {"LOG(10)", 2.302585092994},      {"LOG10(2)", 0.301029995664},
        {"SIN(1)", 0.841470984808},      {"COS(1)", 0.540302305868},       {"TAN(1)", 1.557407724655},
        {"ASIN(0.5)", 0.523598775598},   {"ACOS(0.5)", 1.047197551197},    {"ATAN(1)", 0.785398163397},
        {"SINH(1)", 1.175201193644},     {"COSH(1)", 1.543080634815},      {"TANH(1)", 0.761594155956},
        {"POW(2, 0.5)", 1.414213562373}, {"RADIANS(180)", 3.141592653590},
    };
    // The values are written with twelve decimals, and the tolerance of 1e-11 leaves room for what
    // that cuts off and for differences between math libraries.
    for (const auto& [formula, value] : approximate)
        EXPECT_NEAR(Compile(formula)->GetDouble({}), value, 1e-11) << formula;
}

// Positions count from 1 and 0 means not found. The search respects case, so 'b' is found at 4 in
// 'aBcb'. A start outside the text gives 0 before a NULL needle matters, but a NULL start gives
// NULL. LENGTH(1/4) measures the text "0.25".
TEST_F(FormulaTest, TextMeasures) {
    Check({
        {"LENGTH('abc') + LENGTH('') + LENGTH(1/4)", kAll, "7"},
        {"LENGTH(nul)", kAll, "NULL"},
        {"LOCATE('b', 'aBcb')", kAll, "4"},
        {"LOCATE('b', 'abcb', 3)", kAll, "4"},
        {"LOCATE('', 'abc', 4)", kAll, "4"},
        {"LOCATE('', 'abc', 5) + LOCATE('a', 'abc', 0) + LOCATE(nul, 'abc', -1)", kAll, "0"},
        {"LOCATE('a', 'abc', nul)", kAll, "NULL"},
        {"LOCATE('a', nul)", kAll, "NULL"},
        {"STRSPN('aabc', 'ab')", kAll, "3"},
        {"STRCSPN('abcd', 'dc')", kAll, "2"},
        {"STRCSPN('abcd', nul)", kAll, "NULL"},
    });
}

// The room reaches into the arguments. REPEAT(RIGHT('abc', 3), 4) with a room of 8 writes "abc"
// twice and has 2 left for the third copy, of which RIGHT keeps the end: "abcabcbc". REVERSE in a
// buffer reverses the whole text and then cuts it, "dc", while the string form reverses the first
// two characters, "ba". A huge REPEAT has to stop once the room is full.
TEST_F(FormulaTest, TextBuilding) {
    // INSERT overwrites: at most as many characters go in as the length it is given, so 'XYZW'
    // over 3 characters puts in "XYZ". REPLACE goes from left to right without overlap, 'aaa' to
    // "ba". UPPER and LOWER leave bytes beyond ASCII alone. That expected text is split in two
    // literals because "\xE9ab" would be read as one long escape. ENCODE leaves the last two of
    // these ten characters as they are.
    Check({
        {"CONCAT('id', 1234567)", kTexts, "id1.23457e+06"},
        {"CONCAT('ab', 'cd')", kTexts, "abc", 3},
        {"CONCAT('ab', nul)", kTexts, "NULL"},
        {"REPEAT('ab', 3)", kTexts, "ababab"},
        {"REPEAT('ab', 2147483647)", kTexts, "ababa", 5},
        {"CONCAT(REPEAT('', 2147483647), REPEAT('a', -1), SPACE(-2))", kTexts, ""},
        {"REPEAT(RIGHT('abc', 3), 4)", kBuffer, "abcabcbc", 8},
        {"REPEAT(nul, 0)", kTexts, ""},
        {"SPACE(5)", kTexts, "  ", 2},
        {"SPACE(nul)", kTexts, "NULL"},
        {"INSERT('abcdef', 2, 3, 'XYZW')", kTexts, "aXYZef"},
        {"INSERT('abcdef', 2, 3, 'X')", kTexts, "aXef"},
        {"INSERT('abc', 2, 2147483647, 'XYZ')", kBuffer, "aXY"},
        {"CONCAT(INSERT('abc', 4, 1, nul), INSERT('abc', 2, -1, nul))", kTexts, "abcabc"},
        {"INSERT('abc', 1, nul, 'X')", kTexts, "NULL"},
        {"REPLACE('banana', 'an', 'ANN')", kTexts, "bANNANNa"},
        {"REPLACE('aaa', 'aa', 'b')", kTexts, "ba"},
        {"REPLACE('abcb', 'b', 'XYZ')", kTexts, "aXYZc", 5},
        {"CONCAT(REPLACE('abc', '', nul), REPLACE('abc', 'x', nul))", kTexts, "abcabc"},
        {"REPLACE('abc', 'b', nul)", kTexts, "NULL"},
        {"LENGTH(REPLACE('aaa', TRIM('a    '), 'xyz'))", kAll, "9"},
        {"REVERSE('abcd')", kBuffer, "dc", 2},
        {"REVERSE('abcd')", kString, "ba", 2},
        {"CONCAT(UPPER('aB\xE9'), LOWER('aB\xC9'))", kTexts,
         "AB\xE9"
         "ab\xC9"},
        {"UPPER(nul + 1)", kTexts, "NULL"},
        {"DECODE(ENCODE('0123456789', 'k'), 'k')", kTexts, "0123456789"},
        {"ENCODE('0123456789', 'k') = '0123456789'", kAll, "0"},
        {"DECODE(ENCODE('0123456789', 'k'), 'other') = '0123456789'", kAll, "0"},
        {"RIGHT(ENCODE('0123456789', 'k'), 2)", kTexts, "89"},
        {"ENCODE('0123456789', '')", kTexts, "NULL"},
    });
}

// HEAD ends after the first occurrence of the separator and TAIL starts behind it: 'aabcd' with
// 'ab' gives "aab" and "cd". NOT before the separator moves it to the other side, so 'b' gives
// "aa" and "bcd". The pads repeat their filler from its start, and a text already long enough is
// not shortened. A NULL filler still gives NULL when no padding is needed.
TEST_F(FormulaTest, TextPartsAndEnds) {
    // A tight room shows the order of cutting and trimming. LTRIM('   abcdef') with a room of 4
    // fills a buffer with "abcd", but the string form trims the first four characters and keeps
    // "a". RIGHT gives the end of its result, "ef", not the start. The trims take spaces alone, so
    // the tab before c stays.
    Check({
        {"LEFT('abcdef', 3)", kTexts, "abc"},
        {"LEFT(nul, -1)", kTexts, ""},
        {"LEFT('abc', nul)", kTexts, "NULL"},
        {"LEFT(RIGHT('abcdef', 4), 2)", kTexts, "cd"},
        {"LEFT(REPLACE('a--b--c', '--', ''), 3)", kTexts, "abc"},
        {"SUBSTR(DECODE(ENCODE('0123456789', 'k'), 'k'), 2, 3)", kTexts, "123"},
        {"RIGHT('abcdef', 4)", kTexts, "ef", 2},
        {"RIGHT(nul, -1)", kTexts, "NULL"},
        {"UPPER(RIGHT(SUBSTR('abcdef', 3), 9))", kTexts, "CDEF"},
        {"SUBSTR('abc', 2, 2147483647)", kTexts, "bc"},
        {"CONCAT(SUBSTR('abc', 2147483647), SUBSTR(nul, 0), SUBSTR('abc', 2, 0))", kTexts, ""},
        {"SUBSTR(nul, 1)", kTexts, "NULL"},
        {"CONCAT(HEAD('aabcd', 'ab'), '|', TAIL('aabcd', 'ab'))", kTexts, "aab|cd"},
        {"CONCAT(HEAD('aabcd', NOT 'b'), '|', TAIL('aabcd', NOT 'b'))", kTexts, "aa|bcd"},
        {"HEAD('abc', nul)", kTexts, "NULL"},
        {"TAIL(nul, 'a')", kTexts, "NULL"},
        {"CONCAT(LPAD('abc', 6, 'xy'), RPAD('abc', 6, 'xy'))", kTexts, "xyxabcabcxyx"},
        {"CONCAT(LPAD('abc', 2, 'x'), RPAD('abc', 6, ''), LPAD(nul, 0, 'x'))", kTexts, "abcabc"},
        {"LPAD('abc', 6, 'x')", kTexts, "xabc", 4},
        {"LENGTH(RPAD('abc', 3 + 4, 'x'))", kAll, "7"},
        {"LPAD('abcdef', 3, nul)", kTexts, "NULL"},
        {"CONCAT(LTRIM('  a '), RTRIM('  b '), TRIM(' \tc '), TRIM('  '), RTRIM(' '))", kTexts, "a   b\tc"},
        {"LTRIM('   abcdef')", kBuffer, "abcd", 4},
        {"LTRIM('   abcdef')", kString, "a", 4},
        {"TRIM('ab   cd')", kTexts, "ab", 3},
        {"TRIM(nul)", kTexts, "NULL"},
    });
}

// A text is read by the order of its numbers: the first is the month of a date or the hour of a
// time, which is why HOUR of a text with both gives 3. Weeks start on Sunday, or on Monday if the
// second argument is 1; 1/2/2000 was a Sunday, so it lies in week 1 or still in week 0.
TEST_F(FormulaTest, DatesAndTimes) {
    // SEC_TO_TIME keeps 32 bits of the hours: 2^63 seconds are 2562047788015215 hours and 1808
    // seconds, and those hours modulo 2^32 are 1011703407. Periods are year and month in one
    // number, with short years completed: from 199912 to 202, which is 200202, there are 26
    // months. Day 3652499 lies in the year 10000, so its text has 11 characters.
    Check({
        {"CONCAT(YEAR('3/7/01'), MONTH('3/7/01'), DAYOFMONTH('3/7/01'), QUARTER('4/1/01'))", kTexts,
         "2001372"},
        {"CONCAT(WEEKDAY('3/7/01'), DAYOFWEEK('3/7/01'), DAYOFYEAR('12/31/00'))", kTexts, "24366"},
        {"YEAR('3/7/45')", kAll, "1945"},
        {"YEAR('-3/15/44')", kAll, "-44"},
        {"MONTH('99/1/01')", kAll, "99"},
        {"YEAR('no digits')", kAll, "2000"},
        {"HOUR('03/07/2001 10:20:30')", kAll, "3"},
        {"YEAR()", kAll, "NULL"},
        {"WEEK('1/1/2147483647') + DAYOFWEEK('-1/1/2147483647') IS NULL", kAll, "0"},
        {"CONCAT(WEEK('1/1/00'), WEEK('1/2/00'), WEEK('1/2/00', 1))", kTexts, "010"},
        {"CONCAT(WEEK('12/31/00'), WEEK('12/31/00', 1), WEEK('12/31/04'), WEEK('12/31/04', 1))", kTexts,
         "53525253"},
        {"WEEK(nul, 1)", kAll, "NULL"},
        {"TO_DAYS('1/1/2000')", kAll, "730485"},
        {"FROM_DAYS(730485)", kTexts, "01/01/2000"},
        {"FROM_DAYS(365)", kTexts, "00/00/0000"},
        {"FROM_DAYS(nul)", kTexts, "NULL"},
        {"LENGTH(FROM_DAYS(3652499))", kAll, "11"},
        {"CONCAT(HOUR('10:20:30'), MINUTE('10:20:30'), SECOND('10:20:30'))", kTexts, "102030"},
        {"TIME_TO_SEC('1:1:1')", kAll, "3661"},
        {"SEC_TO_TIME(5) = '00:00:05'", kAll, "1"},
        {"SEC_TO_TIME(-360061)", kTexts, "-100:01:01"},
        {"SEC_TO_TIME(1 << 63)", kTexts, "-1011703407:30:08"},
        {"PERIOD_ADD(9912, 1)", kAll, "200001"},
        {"PERIOD_ADD(200001, -13)", kAll, "199812"},
        {"PERIOD_ADD(9912, nul)", kAll, "NULL"},
        {"PERIOD_DIFF(202, 199912)", kAll, "26"},
        {"PERIOD_DIFF(0, nul)", kAll, "0"},
    });
}

TEST_F(FormulaTest, ErrorsHaveCodeAndPosition) {
    using enum ErrorCode;
    // The position tells how far the parser had read when it gave up. The 201st level of nesting
    // is refused, at 201 for "(" and at 4 * 201 = 804 for "ABS(". In the chain of additions 2002
    // is the 1001st plus. The 65535 commas separate 65536 arguments, one too many, which is
    // noticed at the closing parenthesis. The inputs go far beyond the limits, so a parser that
    // recursed without counting would run out of stack.
    const std::tuple<std::string, ErrorCode, int32_t> cases[] = {
        {"x IS 5", kExpectedNull, 6},
        {"x IS NOT", kExpectedNull, 8},
        {"LEFT(a)", kNotEnoughParameters, 7},
        {"IF()", kNotEnoughParameters, 4},
        {"ABS(1, 2)", kExpectedRightParen, 6},
        {"FOO(a)", kExpectedRightParen, 4},
        {"POW(1,2,3)", kExpectedRightParen, 8},
        {"CONCAT(a, b", kExpectedRightParen, 11},
        {"CONCAT(", kExpectedRightParen, 7},
        {"POW(1 2)", kExpectedComma, 7},
        {"CONCAT(a $)", kExpectedComma, 9},
        {Repeated("(", 100000), kSyntax, 201},
        {Repeated("-", 100000), kSyntax, 201},
        {Repeated("ABS(", 100000), kSyntax, 804},
        {"1" + Repeated("+1", 100000), kSyntax, 2002},
        {"CONCAT(" + Repeated(",", 65535) + ")", kSyntax, 65543},
    };
    for (const auto& [formula, code, position] : cases) {
        // The longest formulas have hundreds of thousands of characters, so the trace shows just
        // their start.
        SCOPED_TRACE(formula.substr(0, 20));
        try {
            Compile(formula);
            // Without this a formula that compiles would pass unnoticed.
            ADD_FAILURE() << "compiled";
        } catch (const xENX_ParserError& error) {
            EXPECT_EQ(error.GetCode(), code);
            EXPECT_EQ(error.GetPosition(), position);
        }
    }
    for (const char* formula : {"1 = NULL", "< 1", "nul = 1"})
        EXPECT_EQ(ErrorOf([&] { Compile(formula); }), kSyntax) << formula;
}

// The other side of the limits above: 200 nested calls and 999 additions still compile and
// evaluate. OR takes a far longer chain than +, here 65535 operands, and the last one must still
// be reached.
TEST_F(FormulaTest, TheLargestTreesWork) {
    EXPECT_EQ(Compile(Repeated("ABS(", 200) + "1" + Repeated(")", 200))->GetLong({}), 1);
    EXPECT_EQ(Compile("1" + Repeated("+1", 999))->GetLong({}), 1000);
    EXPECT_EQ(Compile(Repeated("0 OR ", 65534) + "1")->GetLong({}), 1);
}

// These lengths lie at the edge of 32 bits: 3 * 1431655765 is 2^32 - 1, 4 * 1073741824 is 2^32,
// and the CONCAT comes to 2^32 + 1. Wrapped, the last two would be 0 and 1 and would ask for a
// tiny buffer.
TEST_F(FormulaTest, AnOversizedTextFailsLikeAnAllocation) {
    for (const char* formula : {"LENGTH(REPEAT('abc', 1431655765))", "LENGTH(REPEAT('abcd', 1073741824))",
                                "LENGTH(CONCAT(SPACE(2147483647), SPACE(2147483647), 'abc'))"})
        EXPECT_THROW(Compile(formula)->GetLong({}), std::bad_alloc) << formula;
    EXPECT_THROW(Compile("REPEAT('abcd', 1073741824)")->GetStringValue({}, kNoLimit), std::bad_alloc);
}

/// A random nest of text functions: "t" stands for a text and "n" for a number.
std::string RandomText(std::mt19937& random, int depth) {
    // No leaf is NULL, because Evaluate would spell it with four characters, more than a small
    // room allows.
    static constexpr std::string_view kTextLeaves[] = {"''", "'a'", "' ab '", "'abcabc abc'", "1/3"};
    static constexpr std::string_view kNumberLeaves[] = {"-1", "0", "1", "2", "1+2", "7"};
    // The names of the functions are in capitals, so a small t or n is surely a placeholder.
    static constexpr std::string_view kCalls[] = {
        "CONCAT(t,t)", "REPEAT(t,n)", "SPACE(n)",    "INSERT(t,n,n,t)", "REPLACE(t,t,t)", "REVERSE(t)",
        "LEFT(t,n)",   "RIGHT(t,n)",  "SUBSTR(t,n)", "SUBSTR(t,n,n)",   "HEAD(t,t)",      "TAIL(t,NOT t)",
        "LPAD(t,n,t)", "RPAD(t,n,t)", "LTRIM(t)",    "RTRIM(t)",        "TRIM(t)",        "IF(n,t,t)",
    };
    const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
    std::string text;
    for (const char c : pick(kCalls)) {
        // Each nested text goes one level down, and at depth 0 a leaf ends the recursion.
        // "LEFT(t,n)" may then become "LEFT('abcabc abc',2)".
        if (c == 't')
            text += depth > 0 ? RandomText(random, depth - 1) : std::string(pick(kTextLeaves));
        else
            text += c == 'n' ? pick(kNumberLeaves) : std::string_view(&c, 1);
    }
    return text;
}

TEST_F(FormulaTest, TextsKeepWithinTheirBoundsAndBuffers) {
    // The fixed seed makes each run build the same formulas, so a failure can be repeated.
    std::mt19937 random(1);
    for (int i = 0; i < 3000; ++i) {
        const std::string formula = RandomText(random, i % 3);
        const ItemPtr item = Compile(formula);
        // Callers may size a buffer by GetLengthBound, so a text longer than the bound would not
        // fit.
        ASSERT_LE(Evaluate(*item, kBuffer, 10000).size(), item->GetLengthBound({})) << formula;
        // From 0 to 7. With 0 the buffer has space for nothing but the terminator.
        const uint32_t room = random() % 8;
        ASSERT_LE(Evaluate(*item, kBuffer, room).size(), room) << formula;
        ASSERT_LE(Evaluate(*item, kString, room).size(), room) << formula;
    }
}

}  // namespace
}  // namespace quenlo
