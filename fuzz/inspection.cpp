/*
 * Turns a database into text and judges a volume by it. ReadTables goes through the tables and
 * ReadRows through the rows of one, both with the fields that FieldsOf collects. ExpectSound takes
 * this text before closing and again from a reopened database, and a difference is a finding. As
 * ReadRows stops after 48 rows, later ones take no part in the comparison.
 */
#include "fuzz/inspection.h"

#include <vector>

#include "fuzz/sample.h"
#include "support/volume_checker.h"

namespace quenlo::fuzz {
namespace {

constexpr int kMostRows = 48;

std::vector<Object> FieldsOf(const Object& rows) {
    std::vector<Object> fields;
    for (int position = 1, count = rows.Get<int>("FieldCount"); position <= count; ++position) {
        if (Object field = rows.Field(position))
            fields.push_back(std::move(field));
    }
    return fields;
}

using Reader = standin::Method<std::string()>;

Reader ReaderOf(const Object& field) {
    return {field.GetClass(), field.GetClass().IsA("QBLOB") ? "ReadRawData" : "GetString"};
}

}  // namespace

std::string ReadRows(const Object& rows) {
    const std::vector<Object> fields = FieldsOf(rows);
    // Looked up once for each field, because the same field objects give the values of whichever
    // row is current.
    std::vector<Reader> readers;
    readers.reserve(fields.size());
    for (const Object& field : fields)
        readers.push_back(ReaderOf(field));

    const standin::Method<bool()> next(rows.GetClass(), "NextRecord");
    std::string text;
    bool hasRow = rows.Call<bool>("FirstRecord");
    for (int row = 0; hasRow && row < kMostRows; ++row, hasRow = next(rows)) {
        for (size_t i = 0; i < fields.size(); ++i)
            text.append(readers[i](fields[i])) += '|';
        text += '\n';
    }
    return text;
}

std::string ReadTables(const Object& database) {
    std::string text;
    for (int position = 1, count = database.Get<int>("BaseObjectsCount"); position <= count; ++position) {
        const auto table = database.Call<Object>("BaseObject", position);
        if (!table)
            continue;
        text += table.Get<std::string>("Name") + ':';
        for (const Object& field : FieldsOf(table))
            text += field.Get<std::string>("Name") + '|';
        text += '\n' + ReadRows(table);
    }
    return text;
}

void ExpectSound(const Sandbox& sandbox, const Object& database) {
    // The order matters: this text and DIAGNOSE need the open database, while CheckVolume looks at
    // the file that closing leaves.
    const std::string before = ReadTables(database);
    Execute(database, "DIAGNOSE DATABASE");
    const std::string report = ReadWholeFile("diagnose report.txt");
    Expect(report.starts_with("All right!"), report);

    database.Call("Close");
    Expect(ErrorOf(database) == 0, "closing fails");
    // The first fault throws and ends the check; an empty list passes.
    for (const std::string& fault : CheckVolume(Sandbox::kVolume))
        throw Finding(fault);

    const Object reopened = sandbox.GetHost().New("QDataBase");
    Expect(Open(reopened), "the database does not open again");
    const std::string after = ReadTables(reopened);
    Expect(before == after, "before closing:\n" + before + "after opening:\n" + after);
}

}  // namespace quenlo::fuzz
