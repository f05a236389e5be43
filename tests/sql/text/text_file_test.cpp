/*
 * Runs the text importer and exporter on real files against a small table. Import writes the given
 * content to a file, lets the importer analyse it, binds one target to each column and runs;
 * Export maps output rows to record numbers and returns the bytes written. Import and ExportAll
 * share one file, and imports append to what the table holds, so a test that needs an empty table
 * calls Create first.
 */
#include "sql/table_fixture.h"
#include "sql/text/text_exporter.h"
#include "sql/text/text_importer.h"

namespace quenlo {
namespace {

using enum FieldType;
using namespace std::string_literals;

constexpr Delimiters kTabs{'\t', '\r'};
constexpr Delimiters kCommas{',', '\r'};

class TextFileTest : public TableFixture {
protected:
    std::string Path() const { return mDir.Path("file.txt"); }

    /// Imports into all columns but `skipped`; false for a source that is not valid.
    bool Import(std::string_view content, Delimiters delimiters, std::string_view skipped = {}) {
        WriteWholeFile(Path(), content);
        KRT_TextImporter importer(std::make_unique<KRT_FileWin>(Path()), delimiters, {}, {mTable.get()});
        importer.Analyse();
        if (!importer.IsValid())
            return false;
        // A skipped column still gets a null entry, which keeps the later values on their own
        // columns.
        for (const auto& field : mTable->GetFields())
            importer.AddField(field->GetName() == skipped ? nullptr : field.get());
        importer.Run();
        EXPECT_EQ(importer.GetPercentDone(), content.empty() ? 0 : 100);
        return true;
    }

    /// Exports all columns of `records`.
    std::string Export(const std::vector<RecID>& records, Delimiters delimiters, const std::string& path) {
        KRT_TextExporter exporter(std::make_unique<KRT_FileWin>(path), delimiters, {},
                                  static_cast<uint32_t>(records.size()));
        // Rows count from 1, so for the records {2, 1} row 1 yields record 2.
        for (const auto& field : mTable->GetFields())
            exporter.AddField(*field, [&](uint32_t row) { return records[row - 1]; });
        exporter.Run();
        EXPECT_EQ(exporter.GetPercentDone(), records.empty() ? 0 : 100);
        return ReadWholeFile(path);
    }

    std::string ExportAll(Delimiters delimiters) {
        const KRT_ArraySet all(mTable->GetExistingRecords());
        return Export({all.begin(), all.end()}, delimiters, Path());
    }
};

TEST_F(TextFileTest, ReadsTheFormat) {
    struct Case {
        Delimiters delimiters;
        std::string content;
        Row first;
        Row second;
    };
    // In the second case the surplus "more" is dropped, an empty value is NULL, an empty line
    // makes a record of NULLs and the last line needs no delimiter. With tabs, quotes are plain
    // text. With commas, six in a row are an opening one, two doubled pairs and a closing one,
    // giving two; an unclosed one runs to the end of the source, so the last "cut" keeps its comma
    // and CR.
    const Case cases[] = {
        {kTabs, "", {}, {}},
        {kTabs, "a\tb\tmore\r\n1\t\r\n\r\nlast", {"a", "1", kNull, "last"}, {"b", kNull, kNull, kNull}},
        {kTabs, "\"a\"\tx\vy\0z\r"s, {"\"a\""}, {"x\ry\0z"s}},
        {kTabs, "123456789012345678901234\r", {"12345678901234567890"}, {kNull}},
        {{';', '\n'}, "a;b\nc;d\n", {"a", "c"}, {"b", "d"}},
        {kCommas, "\"a\",1\r\"b\",2\r\rc,\"\"", {"a", "b", kNull, "c"}, {"1", "2", kNull, kNull}},
        {kCommas, "\"\"\"\"\"\",\"x\r\ny\"\r\n", {"\"\""}, {"x\ry"}},
        {kCommas, "\"lo\"ne\",5\"\" di\"sk\"\r\"cut,\r", {"lone", "cut,\r"}, {"5\" disk", kNull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Create({{"first", kString}, {"second", kText}});
        EXPECT_TRUE(Import(c.content, c.delimiters));
        EXPECT_EQ(Stored("first"), c.first);
        EXPECT_EQ(Stored("second"), c.second);
    }
    // Text without a single record delimiter is refused, here with no line end at all and then
    // with LF where CR is expected; the empty source above is accepted.
    EXPECT_FALSE(Import("a\tb", kTabs));
    EXPECT_FALSE(Import("a\tb\nc\td\n", kTabs));
}

TEST_F(TextFileTest, SkipsColumnsAndConvertsNumbersWhole) {
    Create({{"skipped", kString}, {"m", kLong, 0, "b + 1"}, {"b", kByte}, {"f", kFloat}});
    // The quoted first value holds a comma, a CR and a quote, and is passed over whole. The 9
    // meant for m is ignored, since m is computed: 200 + 1 = 201.
    Import("\"x,\r\"\",\",9, 200,1.234567890123456789E+10\r", kCommas, "skipped");
    EXPECT_EQ(ExportAll(kTabs), "\t201\t200\t1.23457E+10\r");
}

TEST_F(TextFileTest, WritesTheFormatAndLeavesTheTableAlone) {
    Create({{"s", kString}, {"d", kDate}, {"blob", kBLOB}, {"m", kText, 0, "UPPER(s)"}});
    EXPECT_EQ(ExportAll(kCommas), "");
    Add({"say \"hi\"", "3/7/2001", "data"});
    Add({kNull});
    // This value sits in the field without being added as a record; the export must not overwrite
    // it.
    Field("s").SetValueFromText("pending");
    EXPECT_EQ(Export({2, 1}, kCommas, Path()),
              "\"\",\"\",\"\",\"\"\r\"say \"\"hi\"\"\",\"03/07/2001\",\"\",\"SAY \"\"HI\"\"\"\r");
    EXPECT_EQ(TextOf(Field("s")), "pending");
}

TEST_F(TextFileTest, AnExportImportsAsTheSameValues) {
    for (const Delimiters delimiters : {kTabs, kCommas, Delimiters{',', '\n'}}) {
        Row values = {"plain", kNull, "\"", "\"\"a\"", "a,b", ",", "\",", "\xFF", "x"};
        // None of these holds CR LF, which the reader turns into a lone CR even inside quotes and
        // which could not come back unchanged.
        if (delimiters.IsQuoted())
            values.insert(values.end(), {"\r", "\"\r\"", "a\tb\nc\r\rd", "\n"});
        std::string longText;
        while (longText.size() < 100'000)
            longText += "some \"quoted\", text\0"s;

        const std::vector<Column> columns = {{"v", kVarChar}, {"n", kDouble}, {"t", kText}};
        Create(columns);
        for (const std::string& value : values)
            Add({value, "-0.1", value});
        Add({"long", kNull, longText});
        const std::vector<Row> before = {Stored("v"), Stored("n"), Stored("t")};
        const std::string content = ExportAll(delimiters);

        Create(columns);
        ASSERT_TRUE(Import(content, delimiters));
        EXPECT_EQ((std::vector{Stored("v"), Stored("n"), Stored("t")}), before);
    }
}

TEST_F(TextFileTest, ImportsManyLinesOnTheSmallestCache) {
    constexpr int32_t kLines = 100'000;
    Create({{"n", kLong, FieldFlag::kIndexed}});
    // With lines of seven bytes, some CR LF straddles any power of two.
    std::string content;
    Row expected;
    for (int32_t i = 0; i < kLines; ++i) {
        // Padding keeps the lines equally long: i = 7 gives 100007, cut to "00007".
        content += std::to_string(kLines + i).substr(1) + "\r\n";
        expected.push_back(std::to_string(i));
    }
    Import(content, kTabs);
    EXPECT_TRUE(Stored("n") == expected);
    EXPECT_EQ(Find("n", 77'777), std::vector<RecID>{77'778});

    // So few lines go through the index.
    Import("77777\r", kTabs);
    EXPECT_EQ(Find("n", 77'777), (std::vector<RecID>{77'778, kLines + 1}));
}

TEST_F(TextFileTest, ADuplicateIsSkippedWithoutATrace) {
    Create({{"key", kByte, FieldFlag::kUnique}, {"notes", kText}});
    Import("1\tone\r1\tagain\r2\ttwo\r1\tlast\r", kTabs);
    EXPECT_EQ(Stored("notes"), (Row{"one", "two"}));
    EXPECT_EQ(mTable->GetCurrentRecord(), 2U);
    // The fields show the last record added, not the skipped line read after it.
    EXPECT_EQ(TextOf(Field("key")), "2");
    EXPECT_EQ(TextOf(Field("notes")), "two");
    std::string report;
    EXPECT_TRUE(Field("notes").Diagnose(report, true)) << report;
}

TEST_F(TextFileTest, AFailedImportIsReportedAndKeepsTheIndexTrue) {
    Create({{"n", kLong, FieldFlag::kIndexed}, {"s", kString}});
    std::string content;
    for (int i = 0; i < 20'000; ++i)
        content += "7\ttext\r";
    platform::FailNthWrite(10);
    EXPECT_EQ(ErrorOf([&] { Import(content, kTabs); }), ErrorCode{112});
    EXPECT_GT(mTable->GetRecordCount(), 0U);
    // Each line has the key 7, so the index must list as many records as the table kept before the
    // failure.
    EXPECT_EQ(Find("n", 7).size(), mTable->GetRecordCount());
}

TEST_F(TextFileTest, AFailedExportIsReported) {
    Create({{"n", kLong, 0}});
    Add({"7"});
    mDataBase.Flush();

    // It rescues what lies behind a record that cannot be read.
    EXPECT_EQ(ErrorOf([&] { Export({1, 1'000'000, 1}, kTabs, Path()); }), ErrorCode::kEndOfFile);
    // The unreadable second row leaves an empty line, and the error arrives only after the third
    // row is written.
    EXPECT_EQ(ReadWholeFile(Path()), "7\r\r7\r");

    EXPECT_EQ(ErrorOf([&] { Export({1}, kTabs, VolumePath(mDir.Path("db"), VolumeRole::kData)); }),
              ErrorCode{32});
    platform::FailNthWrite(1, true);
    EXPECT_EQ(ErrorOf([&] { ExportAll(kTabs); }), ErrorCode{112});
    platform::FailNthWrite(0);
}

}  // namespace
}  // namespace quenlo
