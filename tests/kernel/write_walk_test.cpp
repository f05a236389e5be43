// The walk itself: a state that is neither before nor after is counted, however little of it differs, so that
// a walk that finds nothing has looked.

#include "support/write_walk.h"

#include <cctype>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "fields/base/base_field.h"
#include "fields/base/field_flags.h"
#include "fields/base/field_index.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

/// A record of `FillParentsAndChildren` with values of several blocks in `x` and `b`.
constexpr RecID kLongRecord = 5;

struct Damage {
    const char* name;
    /// Changes the database as a fault would, before it is described.
    std::function<void(QNK_DataBase&)> state;
    /// Changes the description instead, for what no sound engine lets a test make.
    std::function<void(std::string&)> reading;
    bool readsWrongly;  ///< Whether a value then reads wrongly with error 0.
    const char* wrongValue;
    bool misjudges;  ///< Whether a reader then answers what the values do not say.
};

const Damage kDamages[] = {
    {"a flag lost",
     [](QNK_DataBase& database) {
         database.FindBaseObject("p")->FindField("n")->ClearFlag(FieldFlag::kNullable);
     },
     nullptr, false, "", false},
    {"a long value's blocks swapped",
     [](QNK_DataBase& database) {
         QNK_BaseObject& table = *database.FindBaseObject("p");
         ASSERT_TRUE(table.GoToRecID(kLongRecord));
         QNK_Field& field = *table.FindField("x");
         const std::string value = field.GetStringValue().value_or("");
         constexpr size_t kBlock = 1024;
         ASSERT_GT(value.size(), 2 * kBlock);
         field.SetString(value.substr(kBlock, kBlock) + value.substr(0, kBlock) + value.substr(2 * kBlock));
         table.UpdateRecord();
     },
     nullptr, true, "table p, record 5: x reads", false},
    {"a later column reading old bytes", nullptr,
     [](std::string& description) {
         // Record 1's second new column, the last value of its line after the later change, as a column that
         // took a dropped one's files reads it.
         const size_t later = description.find("after a later change:");
         ASSERT_NE(later, std::string::npos);
         const size_t line = description.find("\n  1: ", later);
         ASSERT_NE(line, std::string::npos);
         const size_t last = description.rfind(" []", description.find('\n', line + 1));
         ASSERT_TRUE(last != std::string::npos && last > line);
         description.replace(last, 3, " [v1v]");
     },
     true, "after the later change, table p, record 1: later1 reads [v1v]", false},
    {"an index missing a record", nullptr,
     [](std::string& description) {
         // What the check of an index writes after the records of its table when a search misses one.
         const size_t table = description.find("table c:");
         ASSERT_NE(table, std::string::npos);
         description.insert(table, "  index of v: 3 missed\n");
     },
     false, "", true},
};

class WriteWalkSupport : public WriteWalkTest, public testing::WithParamInterface<Damage> {
protected:
    void SetUp() override {
        Build([](QNK_DataBase& database) { FillParentsAndChildren(database, 10); });
    }
};

// Every position leaves the damage, as the states before and after a sound change have none of it.
TEST_P(WriteWalkSupport, ADamagedStateIsALossAtEveryPosition) {
    const Damage& damage = GetParam();
    QNK_DataBase* database = nullptr;
    int inspections = 0;
    const WalkSteps steps = {
        .begin = [&](const std::string& path) { OpenInto(database, path); },
        .operation = [&] { database->SqlExecute("UPDATE p SET n = 7 WHERE id = 2"); },
        .end = [&] { CloseAndDelete(database); },
        .inspect =
            [&](const std::string& path) {
                // The first two describe the states before and after.
                const bool damaged = inspections++ >= 2;
                QNK_DataBase& reader = QNK_NewDataBase();
                reader.Open(path);
                if (damaged && damage.state)
                    damage.state(reader);
                std::string text = DescribeAndChange(reader.GetStored());
                reader.Close();
                QNK_DeleteDataBase(reader);
                if (damaged && damage.reading)
                    damage.reading(text);
                return text;
            },
    };
    for (const Holding holding : {Holding::kWhole, Holding::kByRecord}) {
        inspections = 0;
        const WalkResult result =
            WalkWrites(templateDir.Path(), "test", steps, WriteFailure::kOnce, holding, damage.name);
        ASSERT_GT(result.writes, 0U);
        EXPECT_EQ(result.losses.size(), result.writes) << Describe(result);
        EXPECT_TRUE(result.unopenable.empty()) << Describe(result);
        EXPECT_EQ(result.wrongValues.size(), damage.readsWrongly ? result.writes : 0U) << Describe(result);
        EXPECT_NE(result.firstWrongValue.find(damage.wrongValue), std::string::npos)
            << result.firstWrongValue;
        EXPECT_EQ(result.misjudged.size(), damage.misjudges ? result.writes : 0U) << Describe(result);
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, WriteWalkSupport, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) {
                             std::string name = info.param.name;
                             std::erase_if(
                                 name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                             return name;
                         });

class WriteWalkDescription : public WriteWalkTest {};

// A column indexed by words has a key for each word of its value: its index is checked by each of them, as a
// search by the whole value, which is no word, finds nothing in a sound index either.
TEST_F(WriteWalkDescription, AnIndexByWordsIsCheckedByEachWordOfTheValue) {
    QNK_DataBase& database = QNK_NewDataBase();
    database.Create(templateDir.Path("words"), 1024, 4);
    database.SqlExecute("CREATE TABLE w (t VarChar(40) INDEXED WORDS, n Long)");
    for (const char* const value : {"'red fox'", "'blue fox'", "'green owl-hawk'", "NULL"})
        database.SqlExecute(std::string("INSERT INTO w VALUES (") + value + ", 1)");
    const std::string sound = DescribeContents(database.GetStored());
    // Record 3's entries go, its value stays.
    ENX_BaseObject& table = *database.GetStored().FindUserTable("w");
    ASSERT_TRUE(table.GoTo(3));
    KRT_BaseField& words = *table.GetFields().Get(1);
    words.CreateIndex();
    words.GetIndex()->RemoveRecord(3, words.GetKeys());
    const std::string damaged = DescribeContents(database.GetStored());
    database.Close();
    QNK_DeleteDataBase(database);

    EXPECT_EQ(sound.find("index of"), std::string::npos) << sound;
    EXPECT_NE(damaged.find("  index of t: 3 missed\n"), std::string::npos) << damaged;
}

/// A state that a failure in a session leaves, made from what its earlier statements alone leave.
struct SessionState {
    const char* name;
    std::function<void(std::string&)> reading;  ///< Changes the description; none leaves it as it is.
    const char* wrongValue;                     ///< What then reads wrongly with error 0, or the empty text.
    const char* operation = "ALTER TABLE p DROP n";  ///< The statement after the earlier ones.
    /// Changes what the earlier statements alone leave, as an engine that gives them other record numbers
    /// would leave it; none leaves it as it is.
    std::function<void(std::string&)> earlier = nullptr;
};

/// The values of the session's INSERT, under whatever number it takes, and what the record that the session
/// deleted first read in its Text column.
constexpr std::string_view kInsertedRecord = ": [811] [s811] NULL NULL";
constexpr std::string_view kDeletedText = "[x3xxx]";

void ReadDeletedText(std::string& description) {
    const size_t record = description.find(kInsertedRecord);
    ASSERT_NE(record, std::string::npos) << description;
    description.replace(record + kInsertedRecord.size() - 4, 4, kDeletedText);
}

/// Replaces each `from` in `description` with `to`.
void ReplaceAll(std::string& description, std::string_view from, std::string_view to) {
    for (size_t at = description.find(from); at != std::string::npos;
         at = description.find(from, at + to.size()))
        description.replace(at, from.size(), to);
}

const SessionState kSessionStates[] = {
    {"earlier statements kept alone", nullptr, ""},
    {"deleted value under the inserted record", ReadDeletedText, "x reads [x3xxx] with error 0"},
    // Each column of a record has files of its own: an update can reach the disk in some of them only.
    {"an update kept in one of its columns",
     [](std::string& description) {
         constexpr std::string_view kOld = "\n  2: [2] [s2] ";
         const size_t record = description.find(kOld);
         ASSERT_NE(record, std::string::npos) << description;
         description.replace(record, kOld.size(), "\n  2: [2] [new] ");
     },
     "", "UPDATE p SET s = 'new', n = 99 WHERE id = 2"},
    // The inserted record under the deleted one's number, as a state of the session may have it, with a
    // value of the deleted one: each value is what some state holds there, but they are of two records.
    {"deleted value under its number taken again", ReadDeletedText, "in a record that no one state holds",
     "ALTER TABLE p DROP n",
     [](std::string& description) { ReplaceAll(description, "\n  11: [811] ", "\n  3: [811] "); }},
};

class WriteWalkSession : public WriteWalkTest, public testing::WithParamInterface<SessionState> {
protected:
    void SetUp() override {
        Build([](QNK_DataBase& database) { FillParentsAndChildren(database, 10); });
    }
};

// The unflushed statements of a session before an operation can reach the disk without it, and the operation
// without them: a record may read as either left it. It reads as one of the states whole, or as the operation
// left some of its columns and not the others; the values of two records under one number read wrongly,
// though each of them alone is what some state holds there.
TEST_P(WriteWalkSession, ARecordReadsOneStateOfTheSessionWhole) {
    const SessionState& state = GetParam();
    QNK_DataBase* database = nullptr;
    int inspections = 0;
    std::string earlierAlone;
    const std::function<void()> earlier = [&] {
        database->SqlExecute("DELETE FROM p WHERE id = 3");
        database->SqlExecute("INSERT INTO p (id, s, n) VALUES (811, 's811', 82)");
    };
    const std::function<void()> change = [&] { database->SqlExecute(state.operation); };
    const WalkSteps steps = {
        .begin = [&](const std::string& path) { OpenInto(database, path); },
        .operation =
            [&] {
                earlier();
                change();
            },
        .end = [&] { CloseAndDelete(database); },
        .inspect =
            [&](const std::string& path) {
                QNK_DataBase& reader = QNK_NewDataBase();
                reader.Open(path);
                std::string text = DescribeAndChange(reader.GetStored());
                reader.Close();
                QNK_DeleteDataBase(reader);
                // Before, after, then the parts: the earlier statements alone, and the operation alone.
                const int inspection = inspections++;
                if (inspection == 2) {
                    if (state.earlier)
                        state.earlier(text);
                    earlierAlone = text;
                }
                if (inspection < 4)
                    return text;
                text = earlierAlone;
                if (state.reading)
                    state.reading(text);
                return text;
            },
        .parts = {earlier, change},
    };
    const WalkResult result =
        WalkWrites(templateDir.Path(), "test", steps, WriteFailure::kOnce, Holding::kByRecord, state.name);
    ASSERT_GT(result.writes, 0U);
    const bool wrong = *state.wrongValue != '\0';
    EXPECT_EQ(result.wrongValues.size(), wrong ? result.writes : 0U) << Describe(result);
    EXPECT_NE(result.firstWrongValue.find(state.wrongValue), std::string::npos) << result.firstWrongValue;
}

INSTANTIATE_TEST_SUITE_P(States, WriteWalkSession, testing::ValuesIn(kSessionStates),
                         [](const testing::TestParamInfo<SessionState>& info) {
                             std::string name = info.param.name;
                             std::erase_if(
                                 name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                             return name;
                         });

}  // namespace
}  // namespace quenlo
