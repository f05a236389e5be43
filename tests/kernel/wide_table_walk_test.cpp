// A column dropped from a table of more columns than a sub-number's spare bits can name, with writes failing
// around the catalogue's change of the drop: no value may read wrongly with error 0, and the database must
// open.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/io/cache.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "platform/file.h"
#include "support/errors.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

/// Byte columns after `a`, `d` and `e`: with `RecID`, 16,404 fields, past the 16,383 that a sub-number's
/// spare bits can name.
constexpr int kManyColumns = 16400;
constexpr int kWideRecords = 5;
/// The columns whose values tell a shift of the files: the dropped one, those after it, and the last one.
constexpr const char* kWatched[] = {"a", "d", "e", "c0", "c16399"};

/// Drops `a` from `t (a Long, d Long, e VarChar(20), ...)` with writes failing, and reads the watched columns
/// again.
class DropWalk : public WriteWalkTest {
protected:
    /// Fills the template's `t`, whose columns after `a`, `d` and `e` are those of `columns`.
    void BuildTable(const std::string& columns) {
        Build([&](QNK_DataBase& database) {
            ASSERT_EQ(database.SqlExecute("CREATE TABLE t (a Long, d Long, e VarChar(20)" + columns + ")"),
                      0);
            for (int i = 1; i <= kWideRecords; ++i) {
                const std::string n = std::to_string(i);
                database.SqlExecute("INSERT INTO t (a, d, e, c0, c16399) VALUES (" + n + ", " +
                                    std::to_string(100 + i) + ", 'e" + n + "', " + std::to_string(50 + i) +
                                    ", " + std::to_string(200 + i) + ")");
            }
        });
    }

    /// The texts of `Read` before the drop and after one that no failure meets; `writes` gets the drop's
    /// count of writes.
    void ReadBeforeAndAfter(std::string& before, std::string& after, uint64_t& writes) {
        QNK_DataBase& database = QNK_NewDataBase();
        database.Open(templateDir.Path("test"));
        before = Read(database);
        database.Close();
        QNK_DeleteDataBase(database);
        after = DropAndRead(0, WriteFailure::kOnce, &writes);
    }

    /// The watched columns of every record, as "name=value" or "name:code", each missing column as "name-".
    static std::string Read(QNK_DataBase& database) {
        QNK_BaseObject& table = *database.FindBaseObject("t");
        std::string text;
        for (RecID record = 1; record <= kWideRecords; ++record) {
            const ErrorCode moved = ErrorOf([&] { table.GoToRecID(record); });
            for (const char* const name : kWatched) {
                QNK_Field* const field = table.FindField(name);
                std::string value;
                const ErrorCode code = moved != ErrorCode::kNoError ? moved : ErrorOf([&] {
                    if (field)
                        value = field->GetString();
                });
                text += std::string(name) +
                        (!field                        ? "-"
                         : code != ErrorCode::kNoError ? ":" + std::to_string(static_cast<int>(code))
                                                       : "=" + value) +
                        " ";
            }
            text += "\n";
        }
        return text;
    }

    /// Drops `a` from a copy of the template with writes failing from `position` on as `failure` says (none
    /// for 0), and reads the copy again: what it reads, or "open: code". `writes` gets the count of writes.
    /// After a failure that lasts until Close, as after a crash, a new database object reads the copy; after
    /// one that ends, the one that made the drop, as a program goes on after a failing write.
    std::string DropAndRead(uint64_t position, WriteFailure failure, uint64_t* writes = nullptr) {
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
        ErrorOf([&] { database.SqlExecute("ALTER TABLE t DROP a"); });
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
};

/// A walk of so many columns' drop would take long on the walk's smallest cache: on a cache that holds them
/// the drop writes only where it writes back, which are the positions that matter.
class WideTableWalk : public DropWalk {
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
        std::string columns;
        for (int i = 0; i < kManyColumns; ++i)
            columns += ", c" + std::to_string(i) + " Byte";
        BuildTable(columns);
    }
};

/// The same columns but for those between `c0` and `c16399`.
class NarrowTableDrop : public DropWalk {
protected:
    void SetUp() override { BuildTable(", c0 Byte, c16399 Byte"); }
};

/// Whether `found` reads, with error 0, a value in some record that is neither the one it has in `before` nor
/// the one in `after`: the texts of `Read`, which list the same records and columns in the same order.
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
        const bool isValue = words[i].find('=') != std::string::npos;
        if (isValue && (i >= old.size() || words[i] != old[i]) && (i >= now.size() || words[i] != now[i]))
            return true;
    }
    return false;
}

// The drop writes the renames of every later column's files, then the catalogue's change. The walk finds the
// first position whose failure, lasting until Close, leaves the catalogue without `a` (a failure at an
// earlier one, and so at every one before it, leaves the catalogue naming it), and fails each write from six
// before that one to the one after it, once, three in a row and until Close: the failures that find the
// renames on disk and the catalogue still naming `a`, and those that find the drop done. The database must
// open after each, with `a` or without it as the catalogue on disk says, also in the database object that
// made the drop. Opening a table this wide costs seconds, so the walk runs only on an optimised build.
TEST_F(WideTableWalk, ADropCutShortLeavesEveryColumnItsOwnValues) {
    std::string before;
    std::string after;
    uint64_t writes = 0;
    ReadBeforeAndAfter(before, after, writes);
    ASSERT_EQ(after.find("a="), std::string::npos) << after;

    uint64_t low = 1;
    uint64_t high = writes + 1;
    while (low < high) {
        const uint64_t middle = (low + high) / 2;
        const std::string text = DropAndRead(middle, WriteFailure::kUntilClose);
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
        std::vector<uint64_t> wrong;
        std::vector<uint64_t> unopenable;
        std::string first;
        for (const uint64_t n : positions) {
            const std::string text = DropAndRead(n, failure);
            if (text.starts_with("open:"))
                unopenable.push_back(n);
            else if (ReadsAWrongValue(text, before, after))
                wrong.push_back(n);
            else
                continue;
            if (first.empty())
                first = "at write " + std::to_string(n) + ":\n" + text;
        }
        std::printf(
            "wide drop, %s: %zu of %llu positions walked (catalogue from %llu), %zu unopenable, %zu "
            "wrong with error 0\n",
            failure == WriteFailure::kOnce         ? "once"
            : failure == WriteFailure::kUntilClose ? "until Close"
                                                   : "three in a row",
            positions.size(), static_cast<unsigned long long>(writes),
            static_cast<unsigned long long>(catalogue), unopenable.size(), wrong.size());
        EXPECT_TRUE(unopenable.empty()) << unopenable.size() << " positions; " << first;
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " positions; before:\n"
                                   << before << "after:\n"
                                   << after << first;
    }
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
            const std::string text = DropAndRead(n, failure);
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
