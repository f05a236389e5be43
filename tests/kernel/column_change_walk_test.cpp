// Columns added and dropped with a write failing at every position, held against the states before and after
// by what the reopened database reads, every field's flags, and what a later change of the table does there:
// a column added after the reopen must start empty, and a record added must read back as it was written.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto/encryption.h"
#include "fields/base/base_field.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "objects/database/database.h"
#include "objects/table/base_object.h"
#include "support/errors.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

constexpr int kRecords = 20;

/// A BLOB's value as it reads as text: its bytes in hexadecimal.
std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        text += text.empty() ? "" : " ";
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

/// The value that column `name` of record `record` holds in every state that a walk accepts: the fixture's
/// values, NULL in a column added later, and the values of the record added later.
std::optional<std::string> Expected(std::string_view name, RecID record) {
    const std::string i = std::to_string(record);
    if (record > kRecords) {
        if (name == "id")
            return i;
        if (name == "n")
            return std::to_string(10 * record);
        if (name == "v")
            return std::nullopt;
        return name == "b" ? Hex("later b") : "later " + std::string(name);
    }
    if (name == "id")
        return i;
    if (name == "v" || name == "x")
        return "secret " + std::string(name) + i;
    if (name == "b")
        return Hex("secret b" + i);
    if (name == "n")
        return std::to_string(10 * record);
    return std::nullopt;
}

/// The fields of the user tables with their flags, one line each.
std::string DescribeFlags(ENX_DataBase& database) {
    std::string text;
    for (ENX_BaseObject* const table : database.GetUserTables()) {
        for (KRT_BaseField* const field : table->GetFields())
            text += "field " + table->GetName() + "." + field->GetName() + " flags " +
                    std::to_string(field->GetFlags()) + "\n";
    }
    return text;
}

/// Whether a value of table `p` reads, with no error, other than any accepted state holds.
bool ReadsWronglyWithoutError(ENX_DataBase& database) {
    ENX_BaseObject* const table = database.FindUserTable("p");
    if (!table)
        return false;
    bool wrong = false;
    ErrorOf([&] {
        table->GetAllRecords().ForEach([&](RecID record) {
            if (!table->GoTo(record))
                return;
            for (KRT_BaseField* const field : table->GetFields()) {
                std::optional<std::string> value;
                if (ErrorOf([&] { value = field->GetValueAsString(); }) != ErrorCode::kNoError)
                    continue;
                // A column of the change itself may be empty or NULL where it was not yet filled.
                if (field->GetName() == "z")
                    continue;
                const std::optional<std::string> expected = Expected(field->GetName(), record);
                // A column added later starts empty.
                if (value != expected && (expected || value != ""))
                    wrong = true;
            }
        });
    });
    return wrong;
}

class ColumnChangeWalk : public WriteWalkTest {
protected:
    /// `p (id Long, v VarChar(50) [INDEXED], x Text(100), [b BLOB,] n Long)` with `kRecords` records, in a
    /// database under `key` when one is given.
    void BuildTable(bool indexed, bool withBlob = false, std::string_view key = {}) {
        key_ = key;
        Build([&](QNK_DataBase& database) {
            if (!key.empty())
                database.ChangeEncryption(MakeKey(""), MakeKey(key));
            database.SqlExecute(std::string("CREATE TABLE p (id Long, v VarChar(50)") +
                                (indexed ? " INDEXED" : "") + ", x Text(100)" + (withBlob ? ", b BLOB" : "") +
                                ", n Long)");
            for (int i = 1; i <= kRecords; ++i) {
                const std::string n = std::to_string(i);
                database.SqlExecute("INSERT INTO p (id, v, x, " + std::string(withBlob ? "b, " : "") +
                                    "n) VALUES (" + n + ", 'secret v" + n + "', 'secret x" + n + "', " +
                                    (withBlob ? "'secret b" + n + "', " : "") + std::to_string(10 * i) + ")");
            }
        });
        withBlob_ = withBlob;
    }

    struct Counts {
        WalkResult result;
        std::vector<uint64_t> silent;  ///< The positions after which a value reads wrongly with error 0.
    };

    /// Walks `statement` and the Close after it. The inspection describes the reopened database with its
    /// flags, then, on a copy of its own, adds two columns and a record and describes it again, with the
    /// code of each statement.
    Counts WalkChange(const std::string& statement, WriteFailure failure) {
        QNK_DataBase* database = nullptr;
        std::vector<bool> silent;
        const TempDir scratch;
        const WalkSteps steps = {
            .begin = [&](const std::string& path) { database = &Open(path); },
            .operation = [&] { database->SqlExecute(statement); },
            .end =
                [&] {
                    QNK_DataBase& closing = *std::exchange(database, nullptr);
                    const ErrorCode code = ErrorOf([&] { closing.Close(); });
                    QNK_DeleteDataBase(closing);
                    Require(code == ErrorCode::kNoError, code);
                },
            .inspect = [&](const std::string& path) { return Inspect(path, scratch, silent); },
        };
        Counts counts;
        counts.result = WalkWrites(templateDir.Path(), "test", steps, failure);
        // The first two inspections are of the states before and after.
        for (size_t n = 2; n < silent.size(); ++n) {
            if (silent[n])
                counts.silent.push_back(n - 1);
        }
        return counts;
    }

    static std::string Positions(const std::vector<uint64_t>& positions) {
        std::string text = std::to_string(positions.size()) + ":";
        for (const uint64_t n : positions)
            text += " " + std::to_string(n);
        return text;
    }

    /// One line of counts, for the log of a run.
    static void Print(std::string_view what, std::string_view failure, const Counts& counts) {
        std::printf(
            "%.*s, %.*s: %zu of %llu positions lose data, %zu do not open, %s read wrongly with error 0\n",
            static_cast<int>(what.size()), what.data(), static_cast<int>(failure.size()), failure.data(),
            counts.result.losses.size(), static_cast<unsigned long long>(counts.result.writes),
            counts.result.unopenable.size(), Positions(counts.silent).c_str());
    }

private:
    QNK_DataBase& Open(const std::string& path) const {
        QNK_DataBase& database = QNK_NewDataBase();
        if (!key_.empty())
            database.SetEncryption(MakeKey(key_));
        database.Open(path);
        return database;
    }

    std::string Inspect(const std::string& path, const TempDir& scratch, std::vector<bool>& silent) const {
        const std::string folder = scratch.Path("later");
        std::filesystem::remove_all(folder);
        std::filesystem::copy(std::filesystem::path(path).parent_path(), folder);

        std::string text;
        bool wrong = false;
        QNK_DataBase* reader = nullptr;
        const ErrorCode code = ErrorOf([&] {
            reader = &Open(folder + "/test");
            text = DescribeContents(reader->GetStored()) + DescribeFlags(reader->GetStored());
            wrong = ReadsWronglyWithoutError(reader->GetStored());
            const std::string columns = withBlob_ ? "id, x, b, n" : "id, x, n";
            const std::string values = withBlob_ ? "21, 'later x', 'later b', 210" : "21, 'later x', 210";
            for (const std::string& statement : {std::string("ALTER TABLE p ADD a0 VarChar(50)"),
                                                 std::string("ALTER TABLE p ADD a1 VarChar(50)"),
                                                 "INSERT INTO p (" + columns + ", a0, a1) VALUES (" + values +
                                                     ", 'later a0', 'later a1')"}) {
                const ErrorCode later = ErrorOf([&] { reader->SqlExecute(statement); });
                text += statement.substr(0, 24) + ": error " + std::to_string(static_cast<int>(later)) + "\n";
            }
            text += DescribeContents(reader->GetStored());
            wrong = wrong || ReadsWronglyWithoutError(reader->GetStored());
            reader->Close();
        });
        if (reader)
            QNK_DeleteDataBase(*reader);
        silent.push_back(wrong);
        Require(code == ErrorCode::kNoError, code);
        return text;
    }

    std::string key_;
    bool withBlob_ = false;
};

struct DropCase {
    const char* name;
    bool indexed;
    bool withBlob;
};

constexpr DropCase kDrops[] = {
    {"DROP v", false, false},
    {"DROP v INDEXED", true, false},
    {"DROP v with BLOB", false, true},
};

// A drop that fails leaves its files under a number that no field has; the next field made there must not
// take them for its own, whether the drop's deletion was met again or not.
TEST_F(ColumnChangeWalk, AFailedWriteInADropLeavesNoFilesToALaterField) {
    for (const DropCase& drop : kDrops) {
        BuildTable(drop.indexed, drop.withBlob);
        const Counts once = WalkChange("ALTER TABLE p DROP v", WriteFailure::kOnce);
        Print(drop.name, "once", once);
        EXPECT_TRUE(once.result.losses.empty()) << drop.name << ": " << Describe(once.result);
        EXPECT_TRUE(once.silent.empty()) << drop.name << ": " << Positions(once.silent);
    }
}

// A crash may tear the drop, but the next open puts the files in step with the catalogue again. What the
// catalogue's own files keep of the deleted properties is not this change's to order: where a crash leaves
// them torn, DIAGNOSE reports it, and every value still reads right.
TEST_F(ColumnChangeWalk, ACrashInADropLeavesNoValueReadingWrongly) {
    for (const DropCase& drop : kDrops) {
        BuildTable(drop.indexed, drop.withBlob);
        const Counts crash = WalkChange("ALTER TABLE p DROP v", WriteFailure::kUntilClose);
        Print(drop.name, "until Close", crash);
        EXPECT_TRUE(crash.silent.empty()) << drop.name << ": " << Positions(crash.silent);
        EXPECT_TRUE(crash.result.unopenable.empty()) << drop.name << ": " << Describe(crash.result);
        for (size_t i = 0; i < crash.result.losses.size(); ++i) {
            EXPECT_NE(crash.result.left[i].find("DIAGNOSE"), std::string::npos)
                << drop.name << " at write " << crash.result.losses[i] << ": " << crash.result.left[i];
        }
    }
}

// A column whose flag cannot be set is dropped again, so that the statement can be run once more.
TEST_F(ColumnChangeWalk, AColumnAddedByAFailedWriteHasAllItsFlagsOrIsAbsent) {
    for (const std::string_view key : {"", "k"}) {
        BuildTable(false, false, key);
        for (const std::string statement :
             {"ALTER TABLE p ADD z Long INDEXED", "ALTER TABLE p ADD z Long METHOD(n + 1) INDEXED"}) {
            const std::string what = statement + (key.empty() ? "" : ", encrypted");
            const Counts once = WalkChange(statement, WriteFailure::kOnce);
            Print(what, "once", once);
            EXPECT_TRUE(once.result.losses.empty()) << what << ": " << Describe(once.result);
            EXPECT_TRUE(once.silent.empty()) << what << ": " << Positions(once.silent);
            const Counts crash = WalkChange(statement, WriteFailure::kUntilClose);
            Print(what, "until Close", crash);
            EXPECT_TRUE(crash.silent.empty()) << what << ": " << Positions(crash.silent);
        }
    }
}

}  // namespace
}  // namespace quenlo
