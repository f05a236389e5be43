// A column dropped, lengthened or given another type in a table of more columns than a sub-number's spare
// bits can name, with writes failing around the catalogue's change: no value may read wrongly with error 0,
// and the database must open.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/io/cache.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/fields/string_fields.h"
#include "kernel/table/base_object.h"
#include "platform/file.h"
#include "support/errors.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

/// Byte columns after the first three: with `RecID`, 16,404 fields, past the 16,383 that a sub-number's spare
/// bits can name.
constexpr int kManyColumns = 16400;
constexpr int kWideRecords = 5;

/// A change of a table whose first three columns are given and whose others are Byte columns `c0`, ... .
struct ColumnChange {
    /// The table and its first three columns, as CREATE TABLE names them.
    std::string table;
    std::string columns;
    /// The first three columns' values of record `i`, as INSERT gives them.
    std::function<std::string(int i)> values;
    /// The columns whose values tell a shift or a swap of the files: the first three, and the last Byte one.
    std::vector<std::string> watched;
    std::function<void(QNK_DataBase&)> run;
};

/// `t (a Long, d Long, e VarChar(20), ...)` loses `a`.
ColumnChange DropOfA() {
    return {"t",
            "a Long, d Long, e VarChar(20)",
            [](int i) {
                return std::to_string(i) + ", " + std::to_string(100 + i) + ", 'e" + std::to_string(i) + "'";
            },
            {"a", "d", "e", "c0", "c16399"},
            [](QNK_DataBase& database) { database.SqlExecute("ALTER TABLE t DROP a"); }};
}

/// `p (id Long, n Long, s String(20), ...)` with `change` on its columns.
ColumnChange ChangeOfP(std::function<void(QNK_DataBase&)> change) {
    return {"p",
            "id Long, n Long, s String(20)",
            [](int i) {
                return std::to_string(i) + ", " + std::to_string(100 + i) + ", 's" + std::to_string(i) + "'";
            },
            {"id", "n", "s", "c0", "c16399"},
            std::move(change)};
}

QNK_Field& ColumnOfP(QNK_DataBase& database, std::string_view name) {
    QNK_Field* const field = database.FindBaseObject("p")->FindField(name);
    Require(field != nullptr, ErrorCode::kField);
    return *field;
}

/// Makes `change` with writes failing, and reads the watched columns again.
class ColumnChangeWalk : public WriteWalkTest {
protected:
    /// Fills the template's table, whose columns after the first three are those of `columns`.
    void BuildTable(const ColumnChange& change, const std::string& columns) {
        mChange = change;
        Build([&](QNK_DataBase& database) {
            ASSERT_EQ(
                database.SqlExecute("CREATE TABLE " + change.table + " (" + change.columns + columns + ")"),
                0);
            const std::string first = change.columns;
            std::string names;
            for (const std::string& name : change.watched)
                names += (names.empty() ? "" : ", ") + name;
            for (int i = 1; i <= kWideRecords; ++i) {
                database.SqlExecute("INSERT INTO " + change.table + " (" + names + ") VALUES (" +
                                    change.values(i) + ", " + std::to_string(50 + i) + ", " +
                                    std::to_string(200 + i) + ")");
            }
        });
    }

    /// The texts of `Read` before the change and after one that no failure meets; `writes` gets the change's
    /// count of writes.
    void ReadBeforeAndAfter(std::string& before, std::string& after, uint64_t& writes) {
        QNK_DataBase& database = QNK_NewDataBase();
        database.Open(templateDir.Path("test"));
        before = Read(database);
        database.Close();
        QNK_DeleteDataBase(database);
        after = ChangeAndRead(0, WriteFailure::kOnce, &writes);
    }

    /// The watched columns of every record, as "name=value" or "name:code", each missing column as "name-",
    /// after the type and maximum length of each watched column, as "name/type/length".
    std::string Read(QNK_DataBase& database) const {
        QNK_BaseObject& table = *database.FindBaseObject(mChange.table);
        std::string text;
        for (const std::string& name : mChange.watched) {
            const QNK_Field* const field = table.FindField(name);
            const auto* const limited = dynamic_cast<const LimitedField*>(field);
            text += !field ? name + "- "
                           : name + "/" + std::to_string(static_cast<int>(field->GetType())) + "/" +
                                 (limited ? std::to_string(limited->GetMaxLength()) : "") + " ";
        }
        text += "\n";
        for (RecID record = 1; record <= kWideRecords; ++record) {
            const ErrorCode moved = ErrorOf([&] { table.GoToRecID(record); });
            for (const std::string& name : mChange.watched) {
                QNK_Field* const field = table.FindField(name);
                std::string value;
                const ErrorCode code = moved != ErrorCode::kNoError ? moved : ErrorOf([&] {
                    if (field)
                        value = field->GetString();
                });
                text += name +
                        (!field                        ? "-"
                         : code != ErrorCode::kNoError ? ":" + std::to_string(static_cast<int>(code))
                                                       : "=" + value) +
                        " ";
            }
            text += "\n";
        }
        return text;
    }

    /// Makes the change in a copy of the template with writes failing from `position` on as `failure` says
    /// (none for 0), and reads the copy again: what it reads, or "open: code". `writes` gets the count of
    /// writes. After a failure that lasts until Close, as after a crash, a new database object reads the
    /// copy; after one that ends, the one that made the change, as a program goes on after a failing write.
    std::string ChangeAndRead(uint64_t position, WriteFailure failure, uint64_t* writes = nullptr) {
        const std::string copy = work.Path("copy");
        std::filesystem::remove_all(copy);
        std::filesystem::copy(templateDir.Path(), copy, std::filesystem::copy_options::recursive);
        const std::string path = copy + "/test";
        QNK_DataBase& database = QNK_NewDataBase();
        database.Open(path);
        const platform::FileCounts start = platform::GetFileCounts();
        if (position != 0 && failure == WriteFailure::kThreeInARow)
            platform::FailWritesInARow(position, 3);
        else if (position != 0 && failure == WriteFailure::kFourInARow)
            platform::FailWritesInARow(position, 4);
        else if (position != 0)
            platform::FailNthWrite(position, failure == WriteFailure::kUntilClose);
        ErrorOf([&] { mChange.run(database); });
        ErrorOf([&] { database.Close(); });
        platform::FailNthWrite(0);
        const platform::FileCounts stop = platform::GetFileCounts();
        if (writes)
            *writes = (stop.writes - start.writes) + (stop.syncs - start.syncs);
        QNK_DataBase& reader = failure == WriteFailure::kUntilClose ? QNK_NewDataBase() : database;
        std::string text;
        const ErrorCode code = ErrorOf([&] {
            reader.Open(path);
            text = Read(reader);
        });
        ErrorOf([&] { reader.Close(); });
        if (&reader != &database)
            QNK_DeleteDataBase(reader);
        QNK_DeleteDataBase(database);
        return code == ErrorCode::kNoError ? text : "open: " + std::to_string(static_cast<int>(code));
    }

    TempDir work;
    ColumnChange mChange;
};

/// A walk of so many columns' change would take long on the walk's smallest cache: on a cache that holds
/// them the change writes only where it writes back, which are the positions that matter.
class WideTableWalk : public ColumnChangeWalk {
protected:
    void SetUp() override {
#ifndef NDEBUG
        GTEST_SKIP() << "a table this wide is walked on an optimised build";
#endif
        // The 32-bit builds take more than five times as long over it, longer than a test may run.
        if constexpr (sizeof(void*) < 8)
            GTEST_SKIP() << "a table this wide is walked on a 64-bit build";
        QNK_ShutDown();
        KRT_FreeCaches();
        KRT_InitCaches(64 << 20);
        QNK_StartUp();
    }

    static std::string ManyColumns() {
        std::string columns;
        for (int i = 0; i < kManyColumns; ++i)
            columns += ", c" + std::to_string(i) + " Byte";
        return columns;
    }
};

/// The same columns but for those between `c0` and `c16399`.
class NarrowTableDrop : public ColumnChangeWalk {
protected:
    void SetUp() override { BuildTable(DropOfA(), ", c0 Byte, c16399 Byte"); }
};

/// Whether `found` reads, with error 0, a value in some record that is neither the one it has in `before` nor
/// the one in `after`, or a column's type or length that is neither: the texts of `Read`, which list the same
/// records and columns in the same order.
bool ReadsAWrongValue(const std::string& found, const std::string& before, const std::string& after) {
    const auto tokens = [](const std::string& text) {
        std::vector<std::string> words;
        size_t start = 0;
        for (size_t end = 0; end <= text.size(); ++end) {
            if (end == text.size() || text[end] == ' ' || text[end] == '\n') {
                if (end > start)
                    words.push_back(text.substr(start, end - start));
                start = end + 1;
            }
        }
        return words;
    };
    const std::vector<std::string> words = tokens(found);
    const std::vector<std::string> old = tokens(before);
    const std::vector<std::string> now = tokens(after);
    for (size_t i = 0; i < words.size(); ++i) {
        const bool isValue = words[i].find_first_of("=/") != std::string::npos;
        if (isValue && (i >= old.size() || words[i] != old[i]) && (i >= now.size() || words[i] != now[i]))
            return true;
    }
    return false;
}

/// The positions of one failure mode after which the database does not open, or reads a value of neither
/// state, and the text read at the first of them.
struct Tally {
    std::vector<uint64_t> wrong;
    std::vector<uint64_t> unopenable;
    std::string first;

    void Count(uint64_t n, const std::string& text, const std::string& before, const std::string& after) {
        if (text.starts_with("open:"))
            unopenable.push_back(n);
        else if (ReadsAWrongValue(text, before, after))
            wrong.push_back(n);
        else
            return;
        if (first.empty())
            first = "at write " + std::to_string(n) + ":\n" + text;
    }

    void Expect(WriteFailure failure, const std::string& before, const std::string& after) const {
        EXPECT_TRUE(unopenable.empty())
            << FailureName(failure) << ", " << unopenable.size() << " positions; " << first;
        EXPECT_TRUE(wrong.empty()) << FailureName(failure) << ", " << wrong.size() << " positions; before:\n"
                                   << before << "after:\n"
                                   << after << first;
    }
};

// The drop writes the renames of every later column's files, then the catalogue's change. The walk finds the
// first position whose failure, lasting until Close, leaves the catalogue without `a` (a failure at an
// earlier one, and so at every one before it, leaves the catalogue naming it), and fails each write from six
// before that one to the one after it, once, three in a row and until Close: the failures that find the
// renames on disk and the catalogue still naming `a`, and those that find the drop done. The database must
// open after each, with `a` or without it as the catalogue on disk says, also in the database object that
// made the drop. Opening a table this wide costs seconds, so the walk runs only on an optimised build.
TEST_F(WideTableWalk, ADropCutShortLeavesEveryColumnItsOwnValues) {
    BuildTable(DropOfA(), ManyColumns());
    std::string before;
    std::string after;
    uint64_t writes = 0;
    ReadBeforeAndAfter(before, after, writes);
    ASSERT_EQ(after.find("a="), std::string::npos) << after;

    uint64_t low = 1;
    uint64_t high = writes + 1;
    while (low < high) {
        const uint64_t middle = (low + high) / 2;
        const std::string text = ChangeAndRead(middle, WriteFailure::kUntilClose);
        if (text.find("a-") != std::string::npos)
            high = middle;
        else
            low = middle + 1;
    }
    const uint64_t catalogue = low;
    std::vector<uint64_t> positions;
    for (uint64_t n = catalogue > 6 ? catalogue - 6 : 1; n <= writes && n <= catalogue + 1; ++n)
        positions.push_back(n);

    for (const WriteFailure failure :
         {WriteFailure::kUntilClose, WriteFailure::kOnce, WriteFailure::kThreeInARow}) {
        Tally tally;
        for (const uint64_t n : positions)
            tally.Count(n, ChangeAndRead(n, failure), before, after);
        std::printf(
            "wide drop, %s: %zu of %llu positions walked (catalogue from %llu), %zu unopenable, %zu "
            "wrong with error 0\n",
            FailureName(failure), positions.size(), static_cast<unsigned long long>(writes),
            static_cast<unsigned long long>(catalogue), tally.unopenable.size(), tally.wrong.size());
        tally.Expect(failure, before, after);
    }
}

// A change of a column's maximum length or type writes the new files beside the old ones, marks the column in
// the catalogue, stores the catalogue's new form, and only then puts the new files in the old ones' place,
// under the names of a table this wide too. Each of its writes fails until Close: the database must open,
// with each watched column's old form and values or its new ones. A failure that ends, once or three in a
// row, is walked from six writes before the first one after which a kill leaves the new form to six after
// it, where the files change their names: the writes before copy the values, which a failure only cuts
// short, and each position costs seconds here.
class WideConversionWalk : public WideTableWalk {
protected:
    void WalkEveryWrite(const ColumnChange& change) {
        BuildTable(change, ManyColumns());
        std::string before;
        std::string after;
        uint64_t writes = 0;
        ReadBeforeAndAfter(before, after, writes);
        ASSERT_NE(before, after);
        uint64_t firstKept = writes;
        for (const WriteFailure failure : kWalkedFailures) {
            const bool isKill = failure == WriteFailure::kUntilClose;
            const uint64_t from = isKill ? 1 : (firstKept > 6 ? firstKept - 6 : 1);
            const uint64_t to = isKill ? writes : std::min(writes, firstKept + 6);
            Tally tally;
            for (uint64_t n = from; n <= to; ++n) {
                const std::string text = ChangeAndRead(n, failure);
                if (isKill && text == after)
                    firstKept = std::min(firstKept, n);
                tally.Count(n, text, before, after);
            }
            std::printf(
                "wide conversion, %s: positions %llu to %llu, %zu unopenable, %zu wrong with error 0\n",
                FailureName(failure), static_cast<unsigned long long>(from),
                static_cast<unsigned long long>(to), tally.unopenable.size(), tally.wrong.size());
            tally.Expect(failure, before, after);
        }
    }
};

TEST_F(WideConversionWalk, ALongerMaxLengthCutShortLeavesTheOldFormOrTheNew) {
    WalkEveryWrite(ChangeOfP([](QNK_DataBase& database) {
        static_cast<LimitedField&>(ColumnOfP(database, "s")).SetMaxLength(30);
    }));
}

TEST_F(WideConversionWalk, ATypeChangeCutShortLeavesTheOldFormOrTheNew) {
    WalkEveryWrite(ChangeOfP([](QNK_DataBase& database) {
        database.FindBaseObject("p")->ChangeType(ColumnOfP(database, "n"), FieldType::kVarChar, 20);
    }));
}

// A drop whose catalogue change fails to reach the disk at first, and does later, must leave the database
// object that made it without the column too, or its next open finds a column missing. Every position of a
// narrow table's drop, the database read again by that object, or by a new one after a failure until Close.
TEST_F(NarrowTableDrop, EveryFailedWriteLeavesADatabaseThatOpensWithItsOwnValues) {
    std::string before;
    std::string after;
    uint64_t writes = 0;
    ReadBeforeAndAfter(before, after, writes);
    ASSERT_EQ(after.find("a="), std::string::npos) << after;
    for (const WriteFailure failure : {WriteFailure::kUntilClose, WriteFailure::kOnce,
                                       WriteFailure::kThreeInARow, WriteFailure::kFourInARow}) {
        for (uint64_t n = 1; n <= writes; ++n) {
            const std::string text = ChangeAndRead(n, failure);
            EXPECT_FALSE(text.starts_with("open:"))
                << FailureName(failure) << " at write " << n << ": " << text;
            EXPECT_FALSE(ReadsAWrongValue(text, before, after))
                << FailureName(failure) << " at write " << n << ":\n"
                << text;
        }
    }
}

}  // namespace
}  // namespace quenlo
