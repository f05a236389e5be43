// An UPDATE of several long chained values, with writes failing at every position inside the statement and
// in the Close after it: on a fresh table and after a history, each value reads as it was or as the UPDATE
// set it, or with an error, never as anything else with error 0.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kernel/database/database.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

constexpr int kRecords = 40;

enum class History : uint8_t {
    kFresh,
    kDroppedColumn,   ///< The table lost a column before the UPDATE.
    kDeletedRecords,  ///< Records were deleted in the session of the UPDATE.
};

struct UpdateCase {
    const char* name;
    const char* sets;  ///< The SET list, with L, M and N for long values.
    History history;
    bool crashOnly;  ///< Walked only with every write failing until Close.
};

std::string Expand(std::string_view sets) {
    std::string statement;
    for (const char c : sets) {
        if (c == 'L')
            statement += std::string(2500, 'L');
        else if (c == 'M')
            statement += std::string(1800, 'M');
        else if (c == 'N')
            statement += std::string(3000, 'N');
        else
            statement += c;
    }
    return statement;
}

constexpr const char* kAllColumns = "x = 'L', s = 'new s', b = 'M', y = 'N'";
constexpr const char* kTwoColumns = "x = 'L', b = 'M'";

constexpr UpdateCase kUpdates[] = {
    {"four columns", kAllColumns, History::kFresh, false},
    {"x and b", kTwoColumns, History::kFresh, true},
    {"four columns after a drop", kAllColumns, History::kDroppedColumn, false},
    {"four columns after deletes", kAllColumns, History::kDeletedRecords, false},
};

class UpdateWalk : public WriteWalkTest {
protected:
    /// `p (id Long, x Text(256), b BLOB, y Text(256), s VarChar(40) INDEXED)` with `kRecords` records whose
    /// chained values take one block or several; with `dropped` it had a VarChar `v` before `x`, dropped.
    void BuildTable(bool dropped) {
        Build([&](QNK_DataBase& database) {
            database.SqlExecute(std::string("CREATE TABLE p (id Long, ") +
                                (dropped ? "v VarChar(50), " : "") +
                                "x Text(256), b BLOB, y Text(256), s VarChar(40) INDEXED)");
            for (int i = 1; i <= kRecords; ++i) {
                const std::string n = std::to_string(i);
                database.SqlExecute("INSERT INTO p (id, " + std::string(dropped ? "v, " : "") +
                                    "x, b, y, s) VALUES (" + n + ", " + (dropped ? "'v" + n + "', " : "") +
                                    "'" + LongValue("x" + n, i * 71) + "', '" + LongValue("b" + n, i * 53) +
                                    "', '" + LongValue("y" + n, i * 89) + "', 's" + n + "')");
            }
            if (dropped)
                database.SqlExecute("ALTER TABLE p DROP v");
        });
    }
};

TEST_F(UpdateWalk, LongValuesReadOldOrNewWhereverTheUpdateStops) {
    for (const UpdateCase& update : kUpdates) {
        BuildTable(update.history == History::kDroppedColumn);
        const std::string statement = "UPDATE p SET " + Expand(update.sets) + " WHERE id > 20";
        const bool deletes = update.history == History::kDeletedRecords;
        for (const WriteFailure failure : kWalkedFailures) {
            if (update.crashOnly && failure != WriteFailure::kUntilClose)
                continue;
            const std::string label = std::string(update.name) + ", " + FailureName(failure);
            const WalkResult result = Walk(
                [&](QNK_DataBase& db) {
                    if (deletes)
                        db.SqlExecute("DELETE FROM p WHERE id = 3 OR id = 22 OR id = 35");
                    db.SqlExecute(statement);
                },
                failure, Holding::kByRecord, label);
            EXPECT_TRUE(result.wrongValues.empty()) << label << ": " << Describe(result);
        }
    }
}

// So many records that the chains which they give up are released on the way, once their slots are
// stored, and taken by the records after them.
TEST_F(UpdateWalk, ChainsReleasedInsideALongUpdateReadNoValueWrongly) {
    constexpr RecID kMany = 100;
    Build([](QNK_DataBase& database) {
        database.SqlExecute("CREATE TABLE p (id Long, x Text(256))");
        for (RecID i = 1; i <= kMany; ++i) {
            const std::string n = std::to_string(i);
            database.SqlExecute("INSERT INTO p VALUES (" + n + ", '" + LongValue("x" + n, 3000) + "')");
        }
    });
    const auto update = [](QNK_DataBase& db) {
        QNK_BaseObject& table = *db.FindBaseObject("p");
        for (RecID record = 1; record <= kMany; ++record) {
            table.GoToRecID(record);
            table.FindField("x")->SetString(LongValue("new" + std::to_string(record), 3000));
            table.UpdateRecord();
        }
    };
    for (const WriteFailure failure : {WriteFailure::kUntilClose, WriteFailure::kThreeInARow}) {
        const WalkResult result = Walk(update, failure, Holding::kByRecord, FailureName(failure));
        EXPECT_TRUE(result.wrongValues.empty()) << FailureName(failure) << ": " << Describe(result);
    }
}

}  // namespace
}  // namespace quenlo
