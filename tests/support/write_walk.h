#pragma once

// One failed write at a time, at every position of an operation, and what each failure leaves behind.
//
// A position costs a copy of the files, an open and a description of every record, so a walk keeps its
// database small: a few dozen records on the smallest cache already spread an operation's writes widely.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quenlo {

class ENX_DataBase;
class QNK_DataBase;

/// What a database holds, as text: for each user table its name and fields, each record's values (or the
/// code that reading one gave), for each indexed field the records that its index misses by their own value
/// or lists though they are gone, and DIAGNOSE's report when it finds problems. Databases of equal contents
/// give equal texts, however their files are laid out.
std::string DescribeContents(ENX_DataBase& database);

enum class WriteFailure : uint8_t {
    kOnce,        ///< One write fails; the next ones, those of Close included, succeed.
    kUntilClose,  ///< That write and all after it fail until the database is closed: what a crash leaves.
};

/// The parts of a walk. Each runs on the copy of the template at `path`.
struct WalkSteps {
    /// Makes ready, with no failure: mostly opens the database.
    std::function<void(const std::string& path)> begin;
    /// The change under test; a failure that it throws is its own to report.
    std::function<void()> operation;
    /// Closes what `begin` and `operation` opened; may throw too.
    std::function<void()> end;
    /// Opens the database at `path`, describes it and closes it again.
    std::function<std::string(const std::string& path)> inspect;
};

/// How what a failure leaves is held against the states before and after.
enum class Holding : uint8_t {
    kWhole,     ///< The whole database as before or as after.
    kByRecord,  ///< Each record as before or as after, by itself: for a change that goes record by record.
};

struct WalkResult {
    uint64_t writes = 0;           ///< Of `operation` and `end` together, where none fails.
    std::vector<uint64_t> losses;  ///< The positions after which the database is neither as before nor after.
    std::vector<uint64_t> unopenable;  ///< Those of them after which the database no longer opens at all.
    std::string firstLoss;             ///< What the first of them left.
    std::vector<std::string> left;     ///< For each of them, what is neither as before nor as after.
};

/// Copies the files of `templateDir` to a new folder for each write position n = 1 … writes, fails the n-th
/// write there as `failure` says, and compares what `inspect` finds with the states before and after an
/// operation that no failure meets.
WalkResult WalkWrites(const std::string& templateDir, const std::string& name, const WalkSteps& steps,
                      WriteFailure failure, Holding holding = Holding::kWhole);

/// Gives the first positions of a result and what the first loss left, for the message of an expectation.
std::string Describe(const WalkResult& result);

/// The engine on the smallest cache, where writes come in the middle of an operation, and a database
/// `test` made in a folder of its own that each walk starts from.
class WriteWalkTest : public testing::Test {
protected:
    WriteWalkTest();
    ~WriteWalkTest() override;

    /// Makes the template: `fill` runs on a new database, which is closed after it.
    void Build(const std::function<void(QNK_DataBase&)>& fill);

    /// Walks `operation` on the template's database and the Close after it.
    WalkResult Walk(const std::function<void(QNK_DataBase&)>& operation, WriteFailure failure,
                    Holding holding = Holding::kWhole);

    /// For an operation that enciphers: opens the database at `path` with its keys. What reads with error 326
    /// without keys is read again through it.
    std::function<void(QNK_DataBase&, const std::string& path)> openWithKeys;

    /// Two tables with a link and a field of each common kind: `p (id Long INDEXED, s String(20) INDEXED,
    /// v VarChar(200) INDEXED, x Text(256), b BLOB, n Long)` and `c (up ObjectPtr REFERENCES p ON DELETE
    /// CASCADE, w Long INDEXED, name VarChar(40))`, with `records` records each; child i points to parent i.
    static void FillParentsAndChildren(QNK_DataBase& database, int records);

    TempDir templateDir;
};

}  // namespace quenlo
