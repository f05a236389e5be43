#include "support/write_walk.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "core/base/error.h"
#include "core/io/cache.h"
#include "fields/base/base_field.h"
#include "fields/base/type_names.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "objects/database/database.h"
#include "objects/table/base_object.h"
#include "platform/file.h"
#include "support/errors.h"

namespace quenlo {
namespace {

std::string CodeText(ErrorCode code) {
    return "error " + std::to_string(static_cast<int>(code));
}

/// A value on one line.
std::string Flattened(std::string value) {
    std::replace(value.begin(), value.end(), '\n', ' ');
    return value;
}

/// The records that the index of `field` misses by their own values, or gives though they are gone.
std::string CheckIndex(ENX_BaseObject& table, KRT_BaseField& field) {
    std::string misses;
    const KRT_BitSet existing = table.GetAllRecords();
    existing.ForEach([&](RecID record) {
        if (!table.GoTo(record) || field.IsNull())
            return;
        KRT_BitSet found;
        const ErrorCode code = ErrorOf([&] { found = field.FindValue(field.GetBuffer()); });
        if (code != ErrorCode::kNoError) {
            misses += " " + std::to_string(record) + ": " + CodeText(code);
        } else if (!found.Include(record)) {
            misses += " " + std::to_string(record) + " missed";
        } else {
            found.ForEach([&](RecID other) {
                if (!existing.Include(other))
                    misses += " " + std::to_string(other) + " gone";
            });
        }
    });
    return misses.empty() ? std::string() : "  index of " + field.GetName() + ":" + misses + "\n";
}

std::string DescribeTable(ENX_BaseObject& table) {
    std::string text = "table " + table.GetName() + ":";
    const KRT_Array<KRT_BaseField> fields = table.GetFields();
    for (KRT_BaseField* const field : fields)
        text += " " + field->GetName() + " " + std::string(KRT_TypeCodeToName(field->GetType()));
    text += "\n";
    const ErrorCode walked = ErrorOf([&] {
        table.GetAllRecords().ForEach([&](RecID record) {
            text += "  " + std::to_string(record) + ":";
            if (!table.GoTo(record)) {
                text += " unreachable\n";
                return;
            }
            for (KRT_BaseField* const field : fields) {
                std::optional<std::string> value;
                const ErrorCode code = ErrorOf([&] { value = field->GetValueAsString(); });
                if (code != ErrorCode::kNoError)
                    text += " " + CodeText(code);
                else
                    text += value ? " [" + Flattened(*value) + "]" : " NULL";
            }
            text += "\n";
        });
        for (KRT_BaseField* const field : fields) {
            if (field->GetIndex())
                text += CheckIndex(table, *field);
        }
    });
    if (walked != ErrorCode::kNoError)
        text += "  " + CodeText(walked) + "\n";
    return text;
}

/// The first line of `found` that differs from `expected`, with its number.
std::string FirstDifference(const std::string& found, const std::string& expected) {
    size_t start = 0;
    for (int line = 1;; ++line) {
        const size_t end = found.find('\n', start);
        const std::string_view text = std::string_view(found).substr(start, end - start);
        if (expected.compare(start, end - start + 1, found, start, end - start + 1) != 0) {
            const size_t other = expected.find('\n', start);
            return "line " + std::to_string(line) + " is " + std::string(text.substr(0, 200)) +
                   "\n  and not " + expected.substr(start, std::min<size_t>(other - start, 200)) + "\n";
        }
        if (end == std::string::npos)
            return "none\n";
        start = end + 1;
    }
}

/// A description of `DescribeContents` taken apart: each table's lines, the records' by their numbers.
struct Contents {
    struct Table {
        std::string header;
        std::map<std::string, std::string> records;
        std::string other;  ///< The lines of its indexes and of a failed walk.
    };
    std::vector<std::string> names;
    std::map<std::string, Table> tables;
    std::string other;  ///< DIAGNOSE's, or the failure to open.
};

Contents Parse(const std::string& text) {
    Contents contents;
    Contents::Table* table = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("table ")) {
            const std::string name = line.substr(0, line.find(':'));
            contents.names.push_back(name);
            table = &contents.tables[name];
            table->header = line;
        } else if (table && line.starts_with("  ") && line.size() > 2 && std::isdigit(line[2]) != 0) {
            table->records[line.substr(0, line.find(':'))] = line;
        } else if (table && line.starts_with("  ")) {
            table->other += line + "\n";
        } else {
            table = nullptr;
            contents.other += line + "\n";
        }
    }
    return contents;
}

/// What of `found` is neither as it was before nor as it is after, record by record, or the empty text; a
/// table that changed its fields is held against the state that has its fields.
std::string FindRecordsNeitherBeforeNorAfter(const std::string& found, const std::string& before,
                                             const std::string& after) {
    const Contents have = Parse(found);
    const Contents old = Parse(before);
    const Contents now = Parse(after);
    if (have.names != old.names && have.names != now.names)
        return "other tables: " + found.substr(0, 200);
    if (have.other != old.other && have.other != now.other)
        return have.other.substr(0, 2000);
    const Contents::Table none;
    const auto find = [&](const Contents& contents, const std::string& name) {
        const auto table = contents.tables.find(name);
        return table == contents.tables.end() ? &none : &table->second;
    };
    for (const auto& [name, table] : have.tables) {
        std::vector<const Contents::Table*> sources;
        for (const Contents::Table* const source : {find(old, name), find(now, name)}) {
            if (source->header == table.header && source->other == table.other)
                sources.push_back(source);
        }
        if (sources.empty())
            return table.header + "\n" + table.other.substr(0, 2000);
        const auto line = [](const Contents::Table& of, const std::string& record) {
            const auto found = of.records.find(record);
            return found == of.records.end() ? std::string() : found->second;
        };
        std::vector<std::string> records;
        for (const Contents::Table* const source : {&table, sources.front(), sources.back()}) {
            for (const auto& record : source->records)
                records.push_back(record.first);
        }
        for (const std::string& record : records) {
            if (std::none_of(sources.begin(), sources.end(), [&](const Contents::Table* source) {
                    return line(*source, record) == line(table, record);
                }))
                return name + record +
                       (line(table, record).empty() ? " is gone" : " is " + line(table, record));
        }
    }
    return {};
}

/// What of `found` is neither as before nor as after, or the empty text.
std::string FindLoss(const std::string& found, const std::string& before, const std::string& after,
                     Holding holding) {
    if (holding == Holding::kByRecord)
        return FindRecordsNeitherBeforeNorAfter(found, before, after);
    if (found == before || found == after)
        return {};
    return "against before: " + FirstDifference(found, before) +
           "against after: " + FirstDifference(found, after);
}

void CopyFolder(const std::string& from, const std::string& to) {
    std::filesystem::remove_all(to);
    std::filesystem::copy(from, to);
}

}  // namespace

std::string DescribeContents(ENX_DataBase& database) {
    std::string text;
    for (ENX_BaseObject* const table : database.GetUserTables())
        text += DescribeTable(*table);
    std::string report;
    bool sound = false;
    const ErrorCode code = ErrorOf([&] { sound = database.Diagnose(report, true); });
    if (code != ErrorCode::kNoError)
        text += "DIAGNOSE: " + CodeText(code) + "\n";
    else if (!sound)
        text += "DIAGNOSE:\n" + report;
    return text;
}

WalkResult WalkWrites(const std::string& templateDir, const std::string& name, const WalkSteps& steps,
                      WriteFailure failure, Holding holding) {
    const TempDir work;
    const std::string copy = work.Path("copy");
    const std::string path = copy + "/" + name;

    CopyFolder(templateDir, copy);
    const std::string before = steps.inspect(path);

    WalkResult result;
    steps.begin(path);
    const platform::FileCounts start = platform::GetFileCounts();
    EXPECT_EQ(ErrorOf(steps.operation), ErrorCode::kNoError) << "with no failure";
    EXPECT_EQ(ErrorOf(steps.end), ErrorCode::kNoError) << "with no failure";
    const platform::FileCounts stop = platform::GetFileCounts();
    result.writes = (stop.writes - start.writes) + (stop.syncs - start.syncs);
    const std::string after = steps.inspect(path);

    for (uint64_t n = 1; n <= result.writes; ++n) {
        CopyFolder(templateDir, copy);
        steps.begin(path);
        platform::FailNthWrite(n, failure == WriteFailure::kUntilClose);
        ErrorOf(steps.operation);
        if (failure == WriteFailure::kOnce)
            platform::FailNthWrite(0);
        ErrorOf(steps.end);
        platform::FailNthWrite(0);

        std::string found;
        const ErrorCode code = ErrorOf([&] { found = steps.inspect(path); });
        if (code != ErrorCode::kNoError)
            found = "open: " + CodeText(code) + "\n";
        const std::string lost = FindLoss(found, before, after, holding);
        if (!lost.empty()) {
            if (result.losses.empty())
                result.firstLoss = "at write " + std::to_string(n) + ", " + lost.substr(0, 3000) + "\n";
            result.losses.push_back(n);
            result.left.push_back(lost);
            if (code != ErrorCode::kNoError)
                result.unopenable.push_back(n);
        }
    }
    return result;
}

std::string Describe(const WalkResult& result) {
    std::string text = std::to_string(result.losses.size()) + " of " + std::to_string(result.writes) +
                       " positions lose data:";
    for (size_t i = 0; i < result.losses.size() && i < 20; ++i)
        text += " " + std::to_string(result.losses[i]);
    if (!result.unopenable.empty())
        text += "; the database no longer opens after " + std::to_string(result.unopenable.size());
    return text + "\n" + result.firstLoss;
}

WriteWalkTest::WriteWalkTest() {
    KRT_InitCaches(1);
    QNK_StartUp();
}

WriteWalkTest::~WriteWalkTest() {
    platform::FailNthWrite(0);
    QNK_ShutDown();
    KRT_FreeCaches();
}

void WriteWalkTest::Build(const std::function<void(QNK_DataBase&)>& fill) {
    QNK_DataBase& database = QNK_NewDataBase();
    database.Create(templateDir.Path("test"), 1024, 4);
    fill(database);
    database.Close();
    QNK_DeleteDataBase(database);
}

namespace {

std::string Inspect(const std::function<void(QNK_DataBase&)>& open) {
    QNK_DataBase& reader = QNK_NewDataBase();
    std::string text;
    const ErrorCode code = ErrorOf([&] {
        open(reader);
        text = DescribeContents(reader.GetStored());
        reader.Close();
    });
    QNK_DeleteDataBase(reader);
    Require(code == ErrorCode::kNoError, code);
    return text;
}

}  // namespace

WalkResult WriteWalkTest::Walk(const std::function<void(QNK_DataBase&)>& operation, WriteFailure failure,
                               Holding holding) {
    QNK_DataBase* database = nullptr;
    const WalkSteps steps = {
        .begin =
            [&](const std::string& path) {
                database = &QNK_NewDataBase();
                database->Open(path);
            },
        .operation = [&] { operation(*database); },
        .end =
            [&] {
                QNK_DataBase& closing = *std::exchange(database, nullptr);
                const ErrorCode code = ErrorOf([&] { closing.Close(); });
                QNK_DeleteDataBase(closing);
                Require(code == ErrorCode::kNoError, code);
            },
        .inspect =
            [&](const std::string& path) {
                const std::string text = Inspect([&](QNK_DataBase& reader) { reader.Open(path); });
                if (!openWithKeys || text.find(CodeText(ErrorCode::kWrongEncryptionKey)) == std::string::npos)
                    return text;
                return Inspect([&](QNK_DataBase& reader) { openWithKeys(reader, path); });
            },
    };
    return WalkWrites(templateDir.Path(), "test", steps, failure, holding);
}

void WriteWalkTest::FillParentsAndChildren(QNK_DataBase& database, int records) {
    database.SqlExecute(
        "CREATE TABLE p (id Long INDEXED, s String(20) INDEXED, v VarChar(200) INDEXED, x Text(256), b BLOB, "
        "n Long)");
    database.SqlExecute(
        "CREATE TABLE c (up ObjectPtr REFERENCES p ON DELETE CASCADE, w Long INDEXED, name VarChar(40))");
    for (int i = 1; i <= records; ++i) {
        const std::string n = std::to_string(i);
        database.SqlExecute("INSERT INTO p VALUES (" + n + ", 's" + n + "', 'v" + n +
                            std::string(i % 150, 'v') + "', 'x" + n + std::string(i % 250, 'x') + "', 'b" +
                            n + std::string(i * 7, 'b') + "', " + n + ")");
        database.SqlExecute("INSERT INTO c VALUES (" + n + ", " + std::to_string(i * 2) + ", 'child " + n +
                            "')");
    }
}

}  // namespace quenlo
