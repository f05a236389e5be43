// Records whose Text and BLOB values span many blocks, changed with one write failing at every position of
// the change and of the Close after it: each record keeps all of its old values or takes all of its new ones,
// no block is left that no record holds, and a record added after the reopen leaves every other one as it
// was.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/io/cache.h"
#include "fields/blob/blob_field.h"
#include "kernel/cursor/cursor.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
#include "platform/file.h"
#include "support/errors.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

/// The line of `text` that names `record`, with its end.
std::string RecordLine(const std::string& text, const std::string& record) {
    const size_t start = text.find("\n  " + record + ":");
    if (start == std::string::npos)
        return {};
    return text.substr(start + 1, text.find('\n', start + 1) - start);
}

/// Whether DIAGNOSE finds no problem; its report otherwise.
std::string DiagnoseText(QNK_DataBase& database) {
    std::string report;
    return database.GetStored().Diagnose(report, true) ? std::string() : report;
}

class ChainedValueWalk : public WriteWalkTest {
protected:
    static constexpr const char* kTable = "CREATE TABLE p (id Long, x Text(256), b BLOB)";

    /// `p` with 40 records, whose values take one block or several.
    void BuildLongValues() {
        Build([](QNK_DataBase& database) {
            database.SqlExecute(kTable);
            for (int i = 1; i <= 40; ++i) {
                const std::string n = std::to_string(i);
                database.SqlExecute("INSERT INTO p VALUES (" + n + ", '" + n + std::string(i * 37, 'x') +
                                    "', '" + n + std::string(i * 31, 'b') + "')");
            }
        });
    }

    /// Walks `operation` as `Walk` does, and after each reopen also adds a record of long values: what that
    /// record takes must be free, and what it reads must be its own.
    WalkResult WalkWithLaterRecord(const std::function<void(QNK_DataBase&)>& prepare,
                                   const std::function<void(QNK_DataBase&)>& operation, WriteFailure failure,
                                   Holding holding) {
        QNK_DataBase* database = nullptr;
        const WalkSteps steps = {
            .begin =
                [&](const std::string& path) {
                    database = &QNK_NewDataBase();
                    database->Open(path);
                    prepare(*database);
                },
            .operation = [&] { operation(*database); },
            .end =
                [&] {
                    QNK_DataBase& closing = *std::exchange(database, nullptr);
                    const ErrorCode code = ErrorOf([&] { closing.Close(); });
                    QNK_DeleteDataBase(closing);
                    Require(code == ErrorCode::kNoError, code);
                },
            .inspect = [](const std::string& path) { return InspectWithLaterRecord(path); },
        };
        return WalkWrites(templateDir.Path(), "test", steps, failure, holding);
    }

    /// What `DescribeContents` gives, and a last line on what adding a record on a copy of the files did to
    /// the others.
    static std::string InspectWithLaterRecord(const std::string& path) {
        const TempDir scratch;
        const std::filesystem::path source(path);
        const std::string copy = scratch.Path("later");
        std::filesystem::copy(source.parent_path(), copy);
        const std::string copyPath = copy + "/" + source.filename().string();

        QNK_DataBase& reader = QNK_NewDataBase();
        std::string text;
        std::string later;
        const ErrorCode code = ErrorOf([&] {
            reader.Open(copyPath);
            text = DescribeContents(reader.GetStored());
            const std::string x(3000, 'N');
            const std::string b(2000, 'M');
            reader.SqlExecute("INSERT INTO p VALUES (1000, '" + x + "', '" + b + "')");
            const std::string now = DescribeContents(reader.GetStored());
            const auto cursor = reader.SqlSelect("SELECT x, b FROM p WHERE id = 1000");
            const auto read = [&](const char* name) {
                return static_cast<BF_BLOB&>(*cursor->FindField(name)->GetStored()).ReadAll();
            };
            if (cursor->GetRecordCount() != 1 || read("x") != x || read("b") != b)
                later += " the new record reads wrongly;";
            for (size_t start = text.find("\n  "); start != std::string::npos;
                 start = text.find("\n  ", start + 1)) {
                const std::string line = text.substr(start + 1, text.find('\n', start + 1) - start);
                const std::string record = line.substr(2, line.find(':') - 2);
                if (!line.empty() && std::isdigit(line[2]) != 0 && RecordLine(now, record) != line)
                    later += " record " + record + " changed;";
            }
            if (const std::string report = DiagnoseText(reader); !report.empty())
                later += " DIAGNOSE: " + report.substr(0, 300);
            reader.Close();
        });
        QNK_DeleteDataBase(reader);
        Require(code == ErrorCode::kNoError, code);
        std::replace(later.begin(), later.end(), '\n', ' ');
        return text + "after a later record:" + (later.empty() ? " sound" : later) + "\n";
    }

    /// Reports a walk's count of lost positions for one failure and for a failure that lasts until Close.
    void ExpectWholeRecords(const char* what, const std::function<void(QNK_DataBase&)>& operation,
                            Holding holding, const std::function<void(QNK_DataBase&)>& prepare = {}) {
        const auto ready = [&](QNK_DataBase& database) {
            if (prepare)
                prepare(database);
        };
        const WalkResult once = WalkWithLaterRecord(ready, operation, WriteFailure::kOnce, holding);
        EXPECT_TRUE(once.losses.empty()) << what << ": " << Describe(once);
        const WalkResult lasting = WalkWithLaterRecord(ready, operation, WriteFailure::kUntilClose, holding);
        std::cout << what << ": one failure loses " << once.losses.size() << " of " << once.writes
                  << ", a lasting one " << lasting.losses.size() << " of " << lasting.writes << "\n";
    }
};

TEST_F(ChainedValueWalk, UpdateOfTwoLongChainedColumnsLeavesEachRecordWhole) {
    BuildLongValues();
    ExpectWholeRecords(
        "UPDATE",
        [](QNK_DataBase& db) {
            db.SqlExecute("UPDATE p SET x = '" + std::string(2500, 'L') + "', b = '" +
                          std::string(1800, 'M') + "' WHERE id > 20");
        },
        Holding::kByRecord);
}

TEST_F(ChainedValueWalk, UpdatedRecordWithTwoLongValuesIsWholeOldOrWholeNew) {
    BuildLongValues();
    ExpectWholeRecords(
        "UpdateRecord", [](QNK_DataBase& db) { db.FindBaseObject("p")->UpdateRecord(); }, Holding::kWhole,
        [](QNK_DataBase& db) {
            QNK_BaseObject& table = *db.FindBaseObject("p");
            table.GoToRecID(40);
            table.FindField("x")->SetString(std::string(120000, 'K'));
            table.FindField("b")->SetString(std::string(90000, 'J'));
            table.UpdateRecord();
            table.FindField("x")->SetString(std::string(2500, 'L'));
            table.FindField("b")->SetString(std::string(1800, 'M'));
        });
}

TEST_F(ChainedValueWalk, InsertsOfLongValuesLeaveNoBlockThatNoRecordHolds) {
    Build([](QNK_DataBase& database) { database.SqlExecute(kTable); });
    ExpectWholeRecords(
        "INSERT",
        [](QNK_DataBase& db) {
            for (int k = 1; k <= 40; ++k) {
                db.SqlExecute("INSERT INTO p VALUES (" + std::to_string(k) + ", '" + std::string(3000, 'T') +
                              "', '" + std::string(2000, 'B') + "')");
            }
        },
        Holding::kByRecord);
}

/// Edits that no record takes, without any failing write: what they wrote is released.
class RefusedChains : public testing::Test {
protected:
    void SetUp() override {
        KRT_InitCaches(1 << 20);
        QNK_StartUp();
        db = &QNK_NewDataBase();
        db->Create(dir.Path("test"), 4096, 1);
    }

    void TearDown() override {
        QNK_DeleteDataBase(*db);
        QNK_ShutDown();
        KRT_FreeCaches();
    }

    /// The values of a Text or BLOB column, each followed by a blank.
    std::string Values(std::string_view query) const {
        std::string values;
        const auto cursor = db->SqlSelect(query);
        for (bool more = cursor->FirstRecord(); more; more = cursor->NextRecord())
            values += static_cast<BF_BLOB&>(*cursor->GetField(1)->GetStored()).ReadAll() + " ";
        return values;
    }

    TempDir dir;
    QNK_DataBase* db = nullptr;
};

TEST_F(RefusedChains, AnUpdateThatAUniqueTextRefusesKeepsNoNewValue) {
    db->SqlExecute("CREATE TABLE t (id Long, u Text(256) UNIQUE, b BLOB)");
    db->SqlExecute("INSERT INTO t VALUES (1, 'one', 'first')");
    db->SqlExecute("INSERT INTO t VALUES (2, 'two', 'second')");
    QNK_BaseObject& table = *db->FindBaseObject("t");
    table.GoToRecID(2);
    table.FindField("u")->SetString("one");
    table.FindField("b")->SetString(std::string(3000, 'B'));
    EXPECT_EQ(ErrorOf([&] { table.UpdateRecord(); }), ErrorCode::kFieldIsUnique);
    EXPECT_EQ(DiagnoseText(*db), "");
    EXPECT_EQ(table.FindField("u")->GetString(), "two") << "the field shows what is stored";

    table.FindField("u")->SetString("three");
    table.UpdateRecord();
    EXPECT_EQ(Values("SELECT u FROM t"), "one three ");
    EXPECT_EQ(Values("SELECT b FROM t"), "first second ");
}

TEST_F(RefusedChains, ACursorEditOfARowWhoseRecordIsGoneFailsAndKeepsNoNewValue) {
    db->SqlExecute("CREATE TABLE t (id Long, x Text(100))");
    for (int i = 1; i <= 5; ++i)
        db->SqlExecute("INSERT INTO t VALUES (" + std::to_string(i) + ", 'x" + std::to_string(i) + "')");
    const auto cursor = db->SqlSelect("SELECT id, x FROM t");
    db->SqlExecute("DELETE FROM t WHERE id = 2");
    cursor->SetCurrentPosition(2);
    cursor->FindField("x")->SetString("NEWX");
    EXPECT_EQ(ErrorOf([&] { cursor->UpdateRecord(); }), ErrorCode::kRecordNotFound);
    EXPECT_EQ(DiagnoseText(*db), "");
    cursor->SetCurrentPosition(3);
    cursor->FindField("x")->SetString("NEW3");
    EXPECT_TRUE(cursor->UpdateRecord());
    EXPECT_EQ(Values("SELECT x FROM t"), "x1 NEW3 x4 x5 ");

    db->SqlExecute("DELETE FROM t");
    cursor->FindField("x")->SetString("ALL");
    EXPECT_EQ(ErrorOf([&] { cursor->UpdateAllRecords(); }), ErrorCode::kRecordNotFound);
    EXPECT_EQ(DiagnoseText(*db), "");
}

}  // namespace
}  // namespace quenlo
