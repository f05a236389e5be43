/*
 * Checks conversions between text and stored values, date formats, language order, tokens and hex
 * text. `Reformatted` serves the value and date cases: it parses into eight zeroed bytes and
 * prints from them, so one expected string covers both the reading and the writing. The date test
 * changes state that outlives a call, the locale's date settings and the current format, so it
 * replaces the settings again and shuts down before it ends.
 */
#include <numeric>

#include <gmock/gmock.h>

#include "core/base/start_up.h"
#include "core/text/ascii.h"
#include "core/text/date_time.h"
#include "core/text/language.h"
#include "core/text/text_helpers.h"
#include "core/text/value_text.h"
#include "platform/locale.h"

namespace quenlo {
namespace {

using enum FieldType;

/// `text` parsed into a zeroed buffer of eight bytes and written again.
std::string Reformatted(FieldType type, std::string_view text) {
    uint8_t value[8] = {};
    KRT_TextToValue(value, type, text);
    return KRT_ValueToText(value, type);
}

TEST(ValueText, ReadsAndWritesEveryType) {
    // Whole numbers narrower than four bytes wrap, so 300 as a byte is 300 - 256 = 44, while kLong
    // stops at its limits. Parsing ends at the first character that does not fit, as " -1x" and
    // "+-3" show. The two-digit year 20 becomes 2020, but 21 becomes 1921.
    const std::tuple<FieldType, const char*, const char*> cases[] = {
        {kBoolean, "tRuEish", "1"},
        {kBoolean, "yes", "0"},
        {kByte, "300", "44"},
        {kShort, " -1x", "-1"},
        {kUShort, "-1", "65535"},
        {kMedium, "16777215", "-1"},
        {kUMedium, "-1", "16777215"},
        {kLong, "2147483648", "2147483647"},
        {kLong, "-99999999999999999999999", "-2147483648"},
        {kLong, "+-3", "0"},
        {kULong, "-2", "4294967294"},
        {kObjectPtr, "4294967296", "4294967295"},
        {kLLong, "-9223372036854775808", "-9223372036854775808"},
        {kULLong, "18446744073709551615", "18446744073709551615"},
        {kFloat, "1e20", "1E+20"},
        {kFloat, "0.00001234567", "1.23457E-05"},
        {kDouble, "+.33333333333333333333", "0.3333333333333333"},
        {kDouble, "-1e999", "-INF"},
        {kDouble, "100e-999", "0"},
        {kDouble, "-INF", "-INF"},
        {kDouble, "INFO", "0"},
        {kString, "longer than seven", "longer "},
        {kDate, "12.25.99", "12/25/1999"},
        {kDate, "12/25/20", "12/25/2020"},
        {kDate, "12/25/21", "12/25/1921"},
        {kDate, "-12/25/44", "12/25/-0044"},
        {kDate, "13/2", "13/02/2000"},
        {kTime, "10:30", "10:30:00"},
        {kDateTime, "1/2/2003T7:5:9", "01/02/2003 07:05:09"},
        {kBLOB, "1", ""},
    };
    for (const auto& [type, text, expected] : cases)
        EXPECT_EQ(Reformatted(type, text), expected) << text;
}

TEST(ValueText, StaysInsideItsBuffers) {
    uint8_t value[8] = {};
    KRT_TextToValue(value, kLLong, "123456");
    // Text without a number leaves the value as it was, so 123456 is still there to be cut to
    // three digits and a terminator.
    KRT_TextToValue(value, kLLong, "none");
    char text[4];
    EXPECT_EQ(KRT_ValueToText(value, kLLong, text), 3U);
    EXPECT_STREQ(text, "123");
    EXPECT_EQ(KRT_ValueToText(value, kLLong, {}), 0U);
}

TEST(DateFormat, FollowsTheLocaleThenTheCurrentFormatWhileThatLives) {
    platform::ReplaceDateSettings({{1, '.', ','}});
    KRT_StartUp();
    {
        KRT_DateFormat own = DefaultDateFormat();
        own.order = DateOrder::kYearMonthDay;
        own.bound = 0;
        // The current format refers to `own` itself: changing `order` after this call changes the
        // next result. With a bound of 0 the year 5 stays 0005. Once `own` is destroyed, the
        // format taken from the locale at start-up applies again, and 3 becomes 2003.
        SetCurrentDateFormat(own);
        EXPECT_EQ(Reformatted(kDateTime, "5-12-25 7"), "0005.12.25 07,00,00");
        own.order = DateOrder{3};
        EXPECT_EQ(Reformatted(kDateTime, "5-12-25 7"), "");
    }
    EXPECT_EQ(Reformatted(kDate, "25/12/3"), "25.12.2003");
    platform::ReplaceDateSettings({});
    KRT_ShutDown();
}

TEST(Language, IsFoundByItsExactName) {
    EXPECT_EQ(&KRT_FindLanguage("French"), &KRT_FindLanguage("French"));
    EXPECT_EQ(KRT_FindLanguage("French Canadian").GetId(), 0x3000CU);
    for (const char* name : {"", "ASCII", "french", "Klingon"})
        EXPECT_EQ(&KRT_FindLanguage(name), &KRT_GetDefaultLanguage());
}

TEST(Language, OrdersStrings) {
    const std::pair<const char*, std::vector<std::string>> orders[] = {
        {"ASCII", {"", "Banana", "ap", "apple", "\xE9"}},
        {"English", {"", "~", "9", "apple", "Banana", "cote", "Cote", "cot\xE9", "c\xF4te", "cotes", "d"}},
    };
    for (const auto& [name, sorted] : orders) {
        for (size_t i = 0; i < sorted.size(); ++i) {
            for (size_t j = 0; j < sorted.size(); ++j)
                EXPECT_EQ(KRT_FindLanguage(name).Compare(sorted[i], sorted[j]), (i > j) - (i < j)) << i << j;
        }
    }
    EXPECT_EQ(KRT_CompareNoCase("select", "SELECTED", 6), 0);
    EXPECT_LT(KRT_CompareNoCase("select", "SELECTED"), 0);
    // Passes only if letters fold to upper case: A is 65 and the underscore 95, but a lower-case a
    // is 97.
    EXPECT_LT(KRT_CompareNoCase("a", "_"), 0);
}

TEST(Tokens, StopWhereTheyEnd) {
    using Case = std::array<std::string_view, 3>;
    for (auto [text, name, rest] :
         {Case{"  [Order Date] = 5", "Order Date", " = 5"}, Case{"[ab", "ab", ""},
          Case{"price*2", "price", "*2"}, Case{"ab]", "ab]", ""}, Case{",", "", ","}}) {
        EXPECT_EQ(KRT_ReadName(text), name);
        EXPECT_EQ(text, rest);
    }
    // A backslash escapes a quote and nothing else. In the third case the first backslash is
    // plain, the next two each take a quote with them, and the quote after those closes the
    // string, which leaves one over.
    for (auto [text, value, rest] : {Case{R"('it\'s' x)", "it's", " x"}, Case{R"('a\b\)", R"(a\b\)", ""},
                                     Case{R"('\\'\''')", R"(\'')", "'"}, Case{"'", "", ""}}) {
        EXPECT_EQ(KRT_ReadQuotedString(text), value);
        EXPECT_EQ(text, rest);
    }
    uint8_t key[256];
    // Despite the limit of 1000, the length byte caps the text at 255 characters, which together
    // with that byte just fill the array.
    KRT_CToPString(std::string(300, 'x'), key, 1000);
    EXPECT_EQ(key[0], 255);
}

TEST(HexText, ReadsBackWhatItWrites) {
    std::vector<uint8_t> bytes(17);
    // EF to FF is 17 bytes, one more than a line of 16 takes, so FF lands alone behind the break.
    std::iota(bytes.begin(), bytes.end(), 0xEF);
    EXPECT_EQ(KRT_BinaryToHexText(Bytes(bytes).first(2), 0), "EF F0");
    const std::string text = KRT_BinaryToHexText(bytes, 2);
    EXPECT_THAT(text, testing::EndsWith("FD FE\n\t\t\tFF"));
    EXPECT_EQ(KRT_HexTextToBinary(text), bytes);
    EXPECT_THAT(KRT_HexTextToBinary("1A F"), testing::ElementsAre(0x1A));
}

}  // namespace
}  // namespace quenlo
