#pragma once

// A failed write at every position of an operation, and what each failure leaves behind: what the reopen
// reads, and what a later change does there.
//
// A position costs a copy of the files, an open, a later change and two descriptions of every record, so a
// walk keeps its database small: a few dozen records on the smallest cache already spread an operation's
// writes widely.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quenlo {

class ENX_DataBase;
class QNK_DataBase;

/// What a database holds, as text: for each user table its name and fields with their types and the flags
/// that a user sets (Indexed, Unique, Nullable, ByWords, Compressed, Method with its formula), each
/// record's values (or the code that reading one gave), for each indexed field the records that its index
/// misses by their own value (by each of its words, in a field indexed by words) or lists though they are
/// gone, and DIAGNOSE's verdict, with the fields that it could not check for want of a key, and its report
/// when it finds problems. Databases of equal contents give equal texts, however their files are laid out.
std::string DescribeContents(ENX_DataBase& database);

/// `DescribeContents`, then a later change as a user makes one after the reopen, and the contents after it:
/// each user table takes two new VarChar(50) columns, which read empty in every record of a sound database,
/// and then a record with a value in every field that is no method: values of several blocks in Text and
/// BLOB, in a pointer the record added to its target, "4242" in the others. That record is described as
/// "new", whatever number it takes, and a pointer to it as "[new]". A step that fails is described by its
/// code and the others are still made. The change stays in the database.
std::string DescribeAndChange(ENX_DataBase& database);

/// A value of `length` bytes for a chained column that tells its column and each part of it apart: a chain
/// whose blocks come in another order, or that reads another column's, gives another text.
std::string LongValue(std::string_view name, size_t length);

/// Makes `p (id Long <idFlag>, n Long)` with 8 records and `d (up ObjectPtr REFERENCES p ON DELETE SET NULL,
/// k Long)`, whose records point to p's odd ones: a pointer that a DELETE zeroes.
void BuildPointedTable(QNK_DataBase& database, std::string_view idFlag);

enum class WriteFailure : uint8_t {
    kOnce,         ///< One write fails; the next ones, those of Close included, succeed.
    kUntilClose,   ///< That write and all after it fail until the database is closed: what a crash leaves.
    kThreeInARow,  ///< That write and the two after it fail, the next ones succeed: a failure that a retry
                   ///< meets too.
    kFourInARow,   ///< The same with four: a retry of the retry meets it too.
    /// One write fails and the session goes on, then a crash at each later write of that session: a
    /// position for each pair, the first failure at a few writes spread over the operation.
    kOnceThenKilled,
    /// A crash, and where the next open writes, to settle what the crash left, a second crash before each
    /// write of that open and its Close: a position for each pair, each crash at each write of an operation
    /// or open of few writes, else at a few dozen spread over it.
    kKilledTwice,
};

/// What a crash leaves, one failed write, and a failure that a retry meets too: the kinds that a walk of a
/// change goes through.
inline constexpr WriteFailure kWalkedFailures[] = {WriteFailure::kUntilClose, WriteFailure::kOnce,
                                                   WriteFailure::kThreeInARow};

/// A few words for `failure`, for the line of counts and the messages of a test.
const char* FailureName(WriteFailure failure);

/// The parts of a walk. Each runs on the copy of the template at `path`.
struct WalkSteps {
    /// Makes ready, with no failure: mostly opens the database.
    std::function<void(const std::string& path)> begin;
    /// The change under test; a failure that it throws is its own to report.
    std::function<void()> operation;
    /// Closes what `begin` and `operation` opened; may throw too.
    std::function<void()> end;
    /// Opens the database at `path`, gives `DescribeAndChange` of it and closes it again. It may leave the
    /// files changed: the walk copies the template again before it runs anything else there.
    std::function<std::string(const std::string& path)> inspect;
    /// For `kKilledTwice`: opens the database at `path` as `inspect` does, and closes it, reading nothing.
    std::function<void(const std::string& path)> settle = {};
    /// Parts of `operation` whose outcomes a value may read as too, each run as `operation` is, between
    /// `begin` and `end`: for a session, its earlier statements alone, which a crash may keep without the
    /// operation, and the operation alone, which a crash may keep without them. Where there are any, a record
    /// must also read as one of the states has it, not as values of several under one number; where these
    /// are the two, it may also read column by column as the operation left some of its columns and not the
    /// others, over the earlier statements or without them.
    std::vector<std::function<void()>> parts = {};
};

/// How what a failure leaves is held against the states before and after.
enum class Holding : uint8_t {
    kWhole,     ///< The whole description, reopen and later change, as before or as after.
    kByRecord,  ///< Each record as before or as after by itself, in the reopen and the later change alike,
                ///< and the rest as before or after: for a change that goes record by record.
};

struct WalkResult {
    uint64_t writes = 0;           ///< Of `operation` and `end` together, where none fails.
    uint64_t positions = 0;        ///< Failed at: `writes`, or the pairs of a failure of two steps.
    std::vector<uint64_t> losses;  ///< The positions after which the database is neither as before nor after.
    std::vector<uint64_t> unopenable;  ///< Those of them after which the database no longer opens at all.
    std::string firstUnopenable;       ///< Where the first of them failed, and with which code.
    std::string firstLoss;             ///< What the first of them left.
    std::vector<std::string> left;     ///< For each of them, what is neither as before nor as after.
    /// Those of them after which a value reads without an error and is neither what its record and field
    /// held before nor after, in the reopen or the later change: the worst a failure can leave. A record
    /// missing, or a code read, is not one.
    std::vector<uint64_t> wrongValues;
    std::string firstWrongValue;  ///< Which value the first of them read.
    /// Those of them that are as before or as after but for DIAGNOSE's finding problems in the reopen, the
    /// later change included: a leftover that DIAGNOSE names and that no later change trips on.
    std::vector<uint64_t> diagnosedOnly;
    /// Those of them after which an index misses a record by its own value, or gives one that is gone, in
    /// the reopen or the later change: an open keeps only an index that holds what the records hold.
    std::vector<uint64_t> indexMisses;
    /// Those of them after which the later change cannot add its record: a table that takes no more.
    std::vector<uint64_t> refusedAdds;
    /// The positions after which the database reads wholly as after: the change was kept.
    std::vector<uint64_t> kept;
    /// Those of them that DIAGNOSE, in the reopen, finds all right: a loss that nothing names.
    std::vector<uint64_t> undiagnosed;
    /// The positions, lost or not, after which a reader that a description checks answers what the stored
    /// values do not say, with error 0 or with a code where the state before and after gives none: an index
    /// search, an ORDER BY, a UNIQUE key, a later statement, or a read-only open that writes.
    std::vector<uint64_t> misjudged;
    std::string firstMisjudged;  ///< What the first of them answered.
};

/// Copies the files of `templateDir` to a new folder for each write position n = 1 … writes, fails the n-th
/// write of `operation` and `end` there as `failure` says, and compares what `inspect` finds with what it
/// finds before and after an operation that no failure meets. A position is sound only when the reopen and
/// the later change both match the same of those two states. Prints one line of counts to standard output,
/// under the running test's name and `label`, so that a run of the suite can be summed up.
WalkResult WalkWrites(const std::string& templateDir, const std::string& name, const WalkSteps& steps,
                      WriteFailure failure, Holding holding = Holding::kWhole, std::string_view label = {});

/// The `begin` of a walk that opens the database at `path` into `database`, which the caller deletes, by
/// `CloseAndDelete` for one.
void OpenInto(QNK_DataBase*& database, const std::string& path);
/// The `end` of a walk: closes and deletes the database that `database` holds, if any, and passes on what the
/// Close gave.
void CloseAndDelete(QNK_DataBase*& database);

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

    /// Walks `operation` on the template's database and the Close after it; `label` tells apart the walks of
    /// one test in the line of counts.
    WalkResult Walk(const std::function<void(QNK_DataBase&)>& operation, WriteFailure failure,
                    Holding holding = Holding::kWhole, std::string_view label = {});

    /// Walks a session: the unflushed statements `earlier`, then `operation`, then the Close, each record
    /// held by itself. A record may read as before, as after, or as after `earlier` alone or `operation`
    /// alone, and as one of them whole.
    WalkResult WalkSession(const std::function<void(QNK_DataBase&)>& earlier,
                           const std::function<void(QNK_DataBase&)>& operation, WriteFailure failure,
                           std::string_view label = {});

    /// Walks the open and Close of the database in `folder`, which a crash has left for that open to settle:
    /// a failure at each of their writes, then what the next opens find. The state before is what an open
    /// with no failure settles it to, and so is the state after.
    WalkResult WalkSettlingOpen(const std::string& folder, WriteFailure failure, std::string_view label = {});

    /// For an operation that enciphers: opens the database at `path` with its keys. What reads with error 326
    /// without keys, or does not open for want of a key, is read again through it, from the
    /// files as the walk left them.
    std::function<void(QNK_DataBase&, const std::string& path)> openWithKeys;
    /// For a template that is enciphered already: opens the database at `path` with its keys for the
    /// operation. Without it the operation runs on a database opened without keys.
    std::function<void(QNK_DataBase&, const std::string& path)> openToChange;
    /// For a walk whose template folder holds another database beside `test`: called with the folder of each
    /// copy that the walk inspects, before the inspection, the states before and after included, to judge
    /// what the failures left of that database.
    std::function<void(const std::string& folder)> inspectBeside;
    /// Describes the database once more after the later change, in a session of its own: for a change that
    /// an open may finish, what the open after that one finds.
    bool isReopenedAgain = false;
    /// Judges each state by more readers: first a read-only open, which must open, leave the database's files
    /// as they are and read one of the states, and then, after the later change, an ORDER BY of each indexed
    /// column against a scan, a second INSERT of a UNIQUE column's value, which must be refused, and a later
    /// INSERT, UPDATE and DELETE, which must succeed. A reader that answers otherwise writes a line "judge:
    /// ..." in the description.
    bool isJudged = false;

    /// Two tables with a link and a field of each common kind: `p (id Long INDEXED, s String(20) INDEXED,
    /// v VarChar(200) INDEXED, x Text(256), b BLOB, n Long)` and `c (up ObjectPtr REFERENCES p ON DELETE
    /// CASCADE, w Long INDEXED, name VarChar(40))`, with `records` records each; child i points to parent i.
    /// One parent in 25, from the 5th, has values of several blocks in `x` and `b`.
    static void FillParentsAndChildren(QNK_DataBase& database, int records);

    TempDir templateDir;

private:
    /// `Walk`, with the `WalkSteps::parts` of `operation`.
    WalkResult WalkWithParts(const std::function<void(QNK_DataBase&)>& operation,
                             const std::vector<std::function<void(QNK_DataBase&)>>& parts,
                             WriteFailure failure, Holding holding, std::string_view label);
};

}  // namespace quenlo
