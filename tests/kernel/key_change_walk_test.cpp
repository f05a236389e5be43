// Whichever write fails while a key changes, the data read whole under the old key or under the new one.

#include <algorithm>
#include <filesystem>
#include <map>

#include <gmock/gmock.h>

#include "core/crypto/encryption.h"
#include "fields/base/base_field.h"
#include "fields/base/key_change_mark.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
#include "objects/table/base_object.h"
#include "platform/file.h"
#include "support/errors.h"
#include "support/key_route.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

constexpr std::string_view kKey = "k";

class KeyChangeWalk : public WriteWalkTest, public testing::WithParamInterface<KeyRoute> {
protected:
    static constexpr int kRecords = 250;

    KeyChangeWalk() {
        Build([](QNK_DataBase& database) { FillParentsAndChildren(database, kRecords); });
        openWithKeys = [route = GetParam()](QNK_DataBase& database, const std::string& path) {
            if (route == KeyRoute::kDatabase)
                database.SetEncryption(MakeKey(kKey));
            database.Open(path);
            QNK_BaseObject& table = *database.FindBaseObject("p");
            if (route == KeyRoute::kTable)
                table.SetEncryption(MakeKey(kKey));
            if (route == KeyRoute::kField)
                table.FindField("s")->SetEncryption(MakeKey(kKey));
        };
    }

    WalkResult WalkChange(WriteFailure failure) {
        return Walk(
            [route = GetParam()](QNK_DataBase& database) {
                const KeyPtr none = MakeKey("");
                const KeyPtr key = MakeKey(kKey);
                QNK_BaseObject& table = *database.FindBaseObject("p");
                switch (route) {
                    case KeyRoute::kDatabase: return database.ChangeEncryption(none, key);
                    case KeyRoute::kTable: return table.ChangeEncryption(none, key);
                    case KeyRoute::kField: return table.FindField("s")->ChangeEncryption(none, key);
                }
            },
            failure);
    }
};

TEST_P(KeyChangeWalk, OneFailedWriteLosesNothing) {
    const WalkResult result = WalkChange(WriteFailure::kOnce);
    EXPECT_GT(result.writes, 0U);
    EXPECT_TRUE(result.losses.empty()) << Describe(result);
}

// Without a journal, a crash after the first file has taken its new content leaves the others under the old
// key. The columns it had begun stay marked, and no key reads them until the change runs again (which
// `KeyChangeCutShort` holds): what is lost is refused, never read wrongly. How far that reaches is counted.
TEST_P(KeyChangeWalk, ACrashReadsNoValueWrongly) {
    constexpr size_t kMostLosses[] = {322, 222, 21};
    const WalkResult result = WalkChange(WriteFailure::kUntilClose);
    EXPECT_TRUE(result.wrongValues.empty()) << Describe(result);
    EXPECT_LE(result.losses.size(), kMostLosses[static_cast<int>(GetParam())]) << Describe(result);
}

// A failure that a retry meets too may cost the change, but what it rewrote is read under the key that it is
// in, or not read at all.
TEST_P(KeyChangeWalk, ThreeFailedWritesInARowReadNoValueWrongly) {
    const WalkResult result = WalkChange(WriteFailure::kThreeInARow);
    EXPECT_GT(result.writes, 0U);
    EXPECT_TRUE(result.wrongValues.empty()) << Describe(result);
}

INSTANTIATE_TEST_SUITE_P(EachRoute, KeyChangeWalk, EveryKeyRoute(), KeyRouteName);

// A change cut short by a crash, or by a failure that its put-back meets too, and then run again in a new
// session. Each value is read in both sessions under either key; what reads without error must be the value
// before or after, and the change run again must end with every value as after.
struct Fixture {
    const char* name;
    const char* schema;
    int records;
    std::function<std::string(int)> values;  ///< The VALUES of record i.
    /// Makes the tables in place of `schema`, where one statement cannot.
    std::function<void(ENX_DataBase&)> make = {};
    /// Statements run, without a Flush, in the session of the change, before it.
    std::vector<std::string> history = {};
};

/// `root (id, a, v)`, `middle (x, s)` under it and `p (c, sum = a + c)` under that: every record of `p` has a
/// part at each level.
void MakeLevels(ENX_DataBase& database) {
    const auto add = [](ENX_BaseObject& table, std::string_view name, FieldType type,
                        FieldParameters parameters) {
        KRT_BaseField* const field = table.CreateField(name, type, parameters);
        ASSERT_NE(field, nullptr) << name;
        if (type == FieldType::kVarChar || name == "id")
            field->SetFlags(FieldFlag::kIndexed, true);
    };
    ENX_BaseObject& root = *database.CreateBaseObject("root");
    add(root, "id", FieldType::kLong, {});
    add(root, "a", FieldType::kLong, {});
    add(root, "v", FieldType::kVarChar, {.size = 50});
    ENX_BaseObject& middle = ENX_BaseObject::Make(database, "middle", &root, InheritanceType::kExclusive);
    middle.InitTables();
    middle.SaveToCatalogue();
    add(middle, "x", FieldType::kText, {});
    add(middle, "s", FieldType::kString, {.size = 20});
    ENX_BaseObject& leaf = ENX_BaseObject::Make(database, "p", &middle, InheritanceType::kExclusive);
    leaf.InitTables();
    leaf.SaveToCatalogue();
    add(leaf, "c", FieldType::kLong, {});
    add(leaf, "sum", FieldType::kLong, {.method = "a + c"});
}

const Fixture kFixtures[] = {
    {"VarChar", "CREATE TABLE p (id Long INDEXED, s String(20) INDEXED, v VarChar(100))", 150,
     [](int i) {
         const std::string n = std::to_string(i);
         return n + ", 's" + n + "', 'v" + n + std::string(static_cast<size_t>(i % 90), 'v') + "'";
     }},
    // Text values of several blocks, so that a chain is rewritten too.
    {"Text", "CREATE TABLE p (id Long INDEXED, s String(20), x Text(256))", 30,
     [](int i) {
         const std::string n = std::to_string(i);
         return n + ", 's" + n + "', 'x" + n + std::string(static_cast<size_t>(i * 37), 'x') + "'";
     }},
    // Records deleted and not yet stored: a crash before the Flush brings them back, as they were.
    {"Deleted",
     "CREATE TABLE p (id Long INDEXED, s VarChar(50) INDEXED, x Text, b BLOB, vb VarBinary(40), n Long)",
     20,
     [](int i) {
         const std::string n = std::to_string(i);
         return n + ", 'secret s" + n + "', 'x" + n + "', 'b" + n + "', 'vb" + n + "', " + n;
     },
     {},
     {"DELETE FROM p WHERE id = 3 OR id = 8"}},
    {"Levels", nullptr, 20,
     [](int i) {
         const std::string n = std::to_string(i);
         return n + ", " + n + "00, 'v" + n + "', 'x" + n + "', 's" + n + "', " + n;
     },
     MakeLevels},
};

enum class Cut { kOnce, kUntilClose, kThreeInARow };

/// Each value of each record of `p` by record and field, as read, or the error that reading it gave.
using Values = std::map<std::string, std::string>;

struct Tally {
    uint64_t writes = 0;
    std::vector<uint64_t> wrong;  ///< Positions where a value reads, without error, neither before nor after.
    std::vector<uint64_t> unfinished;  ///< Where the change run again leaves a value that is not as after.
    std::vector<uint64_t> falseZero;   ///< Of those, where it reported no error.
    std::vector<uint64_t> unnamed;   ///< Where neither key reads every value, and DIAGNOSE says all is right.
    std::vector<uint64_t> misnamed;  ///< Where one key reads every value, and DIAGNOSE names a key change.
    std::vector<uint64_t> refused;   ///< Where neither key reads every value: what a later open reports.
    std::string first;
    std::string unfinishedFirst;
};

std::string Show(const std::vector<uint64_t>& positions) {
    std::string text = std::to_string(positions.size());
    for (size_t i = 0; i < positions.size() && i < 12; ++i)
        text += (i == 0 ? " (" : " ") + std::to_string(positions[i]);
    return text + (positions.empty() ? "" : ")");
}

class KeyChangeCutShort : public WriteWalkTest,
                          public testing::WithParamInterface<std::tuple<KeyRoute, int, Cut>> {
protected:
    KeyRoute Route() const { return std::get<0>(GetParam()); }
    const Fixture& Table() const { return kFixtures[std::get<1>(GetParam())]; }

    KeyChangeCutShort() {
        Build([&](QNK_DataBase& database) {
            if (Table().make) {
                Table().make(database.GetStored());
                // The kernel's tables are bound at the opening.
                database.Close();
                database.Open(templateDir.Path("test"));
            } else {
                database.SqlExecute(Table().schema);
            }
            for (int i = 1; i <= Table().records; ++i)
                database.SqlExecute("INSERT INTO p VALUES (" + Table().values(i) + ")");
        });
    }

    void OpenUnder(QNK_DataBase& database, const std::string& path, std::string_view key) const {
        if (Route() == KeyRoute::kDatabase && !key.empty())
            database.SetEncryption(MakeKey(key));
        database.Open(path);
        if (Route() == KeyRoute::kDatabase || key.empty())
            return;
        QNK_BaseObject& table = *database.FindBaseObject("p");
        if (Route() == KeyRoute::kTable)
            table.SetEncryption(MakeKey(key));
        else
            table.FindField("s")->SetEncryption(MakeKey(key));
    }

    /// The history, then the change.
    void Change(QNK_DataBase& database) const {
        for (const std::string& statement : Table().history)
            database.SqlExecute(statement);
        ChangeKey(database);
    }

    void ChangeKey(QNK_DataBase& database) const {
        const KeyPtr none = MakeKey("");
        const KeyPtr key = MakeKey(kKey);
        QNK_BaseObject& table = *database.FindBaseObject("p");
        switch (Route()) {
            case KeyRoute::kDatabase: return database.ChangeEncryption(none, key);
            case KeyRoute::kTable: return table.ChangeEncryption(none, key);
            case KeyRoute::kField: return table.FindField("s")->ChangeEncryption(none, key);
        }
    }

    /// Runs `action` on a database of its own and closes it; the error of either.
    template <class Action>
    static ErrorCode InSession(Action&& action) {
        QNK_DataBase& database = QNK_NewDataBase();
        ErrorCode code = ErrorOf([&] { action(database); });
        const ErrorCode closing = ErrorOf([&] { database.Close(); });
        QNK_DeleteDataBase(database);
        return code != ErrorCode::kNoError ? code : closing;
    }

    /// The values under `key`; none when the database does not open so.
    Values Read(const std::string& path, std::string_view key) const {
        Values values;
        InSession([&](QNK_DataBase& database) {
            OpenUnder(database, path, key);
            ENX_BaseObject& table = *database.GetStored().FindUserTable("p");
            table.GetAllRecords().ForEach([&](RecID record) {
                const std::string row = std::to_string(record) + ".";
                const bool reached = table.GoTo(record);
                for (KRT_BaseField* const field : table.GetFields()) {
                    std::optional<std::string> value;
                    const ErrorCode code = ErrorOf([&] { value = field->GetValueAsString(); });
                    values[row + field->GetName()] = !reached ? "unreachable"
                                                     : code != ErrorCode::kNoError
                                                         ? "error " + std::to_string(static_cast<int>(code))
                                                         : value.value_or("NULL");
                }
            });
        });
        return values;
    }

    /// DIAGNOSE's report under `key`, "Problems found!" first where it finds any; none when the database
    /// does not open so.
    std::optional<std::string> Diagnosis(const std::string& path, std::string_view key) const {
        std::optional<std::string> diagnosis;
        InSession([&](QNK_DataBase& database) {
            OpenUnder(database, path, key);
            std::string report;
            const bool sound = database.GetStored().Diagnose(report, true);
            diagnosis = (sound ? "" : "Problems found!\n") + report;
        });
        return diagnosis;
    }

    static bool IsSound(const std::optional<std::string>& diagnosis) {
        return diagnosis && !diagnosis->starts_with("Problems found!");
    }

    static bool NamesKeyChange(const std::optional<std::string>& diagnosis) {
        return diagnosis && diagnosis->find("key change was cut short") != std::string::npos;
    }

    static bool IsError(const std::string& value) { return value.starts_with("error "); }

    /// The values of `found` that read without error but are neither in `before` nor in `after`.
    static std::vector<std::string> Wrong(const Values& found, const Values& before, const Values& after) {
        std::vector<std::string> wrong;
        for (const auto& [name, value] : found) {
            const auto old = before.find(name);
            const auto now = after.find(name);
            if (!IsError(value) && (old == before.end() || old->second != value) &&
                (now == after.end() || now->second != value))
                wrong.push_back(name + " = " + value.substr(0, 40));
        }
        return wrong;
    }

    /// `found` without the records that the history deleted where they read whole as before, as a crash
    /// before the delete was stored leaves them.
    static Values WithoutRestored(Values found, const Values& before, const Values& after) {
        std::map<std::string, bool> restored;
        for (const auto& [name, value] : before) {
            const std::string row = name.substr(0, name.find('.') + 1);
            if (!after.contains(name)) {
                const auto seen = found.find(name);
                restored.try_emplace(row, true);
                restored[row] = restored[row] && (seen == found.end() || seen->second == value);
            }
        }
        std::erase_if(found, [&](const auto& value) {
            const auto row = restored.find(value.first.substr(0, value.first.find('.') + 1));
            return row != restored.end() && row->second;
        });
        return found;
    }

    /// Whether `found` holds the values of `after`, and the record added in between if `added`.
    static bool IsAsAfter(Values found, const Values& after, bool added) {
        if (added) {
            const auto id = std::find_if(found.begin(), found.end(), [&](const auto& value) {
                return value.second == "9999" && !after.contains(value.first);
            });
            if (id == found.end())
                return false;
            const std::string row = id->first.substr(0, id->first.find('.') + 1);
            if (found[row + "s"] != "late")
                return false;
            std::erase_if(found, [&](const auto& value) { return value.first.starts_with(row); });
        }
        return found == after;
    }

    Tally WalkCuts(Cut cut) {
        const TempDir work;
        const std::string copy = work.Path("copy");
        const std::string path = copy + "/test";
        const auto fresh = [&] {
            std::filesystem::remove_all(copy);
            std::filesystem::copy(templateDir.Path(), copy);
        };
        fresh();
        const Values whole = Read(path, "");
        Tally tally;
        const platform::FileCounts start = platform::GetFileCounts();
        EXPECT_EQ(InSession([&](QNK_DataBase& database) {
                      database.Open(path);
                      Change(database);
                  }),
                  ErrorCode::kNoError);
        const platform::FileCounts stop = platform::GetFileCounts();
        // Open writes before the change: count from after it in the walk too.
        const Values after = Read(path, kKey);
        const Values before = WithoutRestored(whole, whole, after);
        tally.writes = (stop.writes - start.writes) + (stop.syncs - start.syncs);

        for (uint64_t n = 1; n <= tally.writes; ++n) {
            fresh();
            InSession([&](QNK_DataBase& database) {
                database.Open(path);
                switch (cut) {
                    case Cut::kOnce: platform::FailNthWrite(n); break;
                    case Cut::kUntilClose: platform::FailNthWrite(n, true); break;
                    case Cut::kThreeInARow: platform::FailWritesInARow(n, 3); break;
                }
                ErrorOf([&] { Change(database); });
            });
            platform::FailNthWrite(0);

            const Values plain = WithoutRestored(Read(path, ""), whole, after);
            const Values keyed = WithoutRestored(Read(path, kKey), whole, after);
            std::vector<std::string> wrong = Wrong(plain, whole, after);
            for (const std::string& value : Wrong(keyed, whole, after))
                wrong.push_back("under the key: " + value);
            if (!wrong.empty()) {
                tally.wrong.push_back(n);
                if (tally.first.empty())
                    tally.first = "at write " + std::to_string(n) + ": " + wrong.front() + "\n";
            }
            // What a later open cannot read, DIAGNOSE must name, under whichever key opens the database;
            // where one key reads every value, it has no key change to name.
            const std::optional<std::string> plainDiagnosis = Diagnosis(path, "");
            const std::optional<std::string> keyedDiagnosis = Diagnosis(path, kKey);
            if (plain != before && keyed != after)
                tally.refused.push_back(n);
            if (plain != before && keyed != after && (IsSound(plainDiagnosis) || IsSound(keyedDiagnosis)))
                tally.unnamed.push_back(n);
            if ((plain == before && NamesKeyChange(plainDiagnosis)) ||
                (keyed == after && NamesKeyChange(keyedDiagnosis)))
                tally.misnamed.push_back(n);

            // A session in between adds a record where it can, and moves the volume's segments.
            const bool added = InSession([&](QNK_DataBase& database) {
                                   database.Open(path);
                                   ErrorOf([&] { database.GetStored().DefragmentAll(); });
                                   database.SqlExecute("INSERT INTO p (id, s) VALUES (9999, 'late')");
                               }) == ErrorCode::kNoError;
            const ErrorCode again = InSession([&](QNK_DataBase& database) {
                database.Open(path);
                ChangeKey(database);
            });
            const Values finished = WithoutRestored(Read(path, kKey), whole, after);
            if (!IsAsAfter(finished, after, added)) {
                tally.unfinished.push_back(n);
                const auto unlike = std::find_if(finished.begin(), finished.end(), [&](const auto& value) {
                    const auto now = after.find(value.first);
                    return now != after.end() && now->second != value.second;
                });
                if (tally.unfinishedFirst.empty() && unlike != finished.end())
                    tally.unfinishedFirst = "after write " + std::to_string(n) +
                                            " run again: " + unlike->first + " = " +
                                            unlike->second.substr(0, 40) + "\n";
                if (again == ErrorCode::kNoError)
                    tally.falseZero.push_back(n);
            }
        }
        return tally;
    }
};

TEST_P(KeyChangeCutShort, NeverReadsAValueWronglyAndIsFinishedWhenRunAgain) {
    const Tally tally = WalkCuts(std::get<2>(GetParam()));
    const std::string counts =
        "of " + std::to_string(tally.writes) + " positions: wrong with error 0 " + Show(tally.wrong) +
        ", read whole under neither key " + Show(tally.refused) +
        ", left unfinished by the change run again " + Show(tally.unfinished) + ", of which reported 0 " +
        Show(tally.falseZero) + ", unread and not named by DIAGNOSE " + Show(tally.unnamed) +
        ", read whole and named " + Show(tally.misnamed) + "\n" + tally.first + tally.unfinishedFirst;
    std::cout << counts;
    EXPECT_GT(tally.writes, 0U);
    EXPECT_TRUE(tally.wrong.empty()) << counts;
    EXPECT_TRUE(tally.unfinished.empty()) << counts;
    EXPECT_TRUE(tally.unnamed.empty()) << counts;
    EXPECT_TRUE(tally.misnamed.empty()) << counts;
}

std::string CutName(const testing::TestParamInfo<std::tuple<KeyRoute, int, Cut>>& info) {
    constexpr const char* kCuts[] = {"Once", "UntilClose", "ThreeInARow"};
    return KeyRouteName({std::get<0>(info.param), 0}) + kFixtures[std::get<1>(info.param)].name +
           kCuts[static_cast<int>(std::get<2>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EachRoute, KeyChangeCutShort,
                         testing::Combine(EveryKeyRoute(), testing::Values(0, 1),
                                          testing::Values(Cut::kOnce, Cut::kUntilClose, Cut::kThreeInARow)),
                         CutName);

INSTANTIATE_TEST_SUITE_P(Histories, KeyChangeCutShort,
                         testing::Combine(EveryKeyRoute(), testing::Values(2),
                                          testing::Values(Cut::kUntilClose, Cut::kThreeInARow)),
                         CutName);

// Every level of the table is rewritten, the pointers that tie a record's parts together too.
INSTANTIATE_TEST_SUITE_P(Inheritance, KeyChangeCutShort,
                         testing::Combine(testing::Values(KeyRoute::kDatabase), testing::Values(3),
                                          testing::Values(Cut::kUntilClose, Cut::kThreeInARow)),
                         CutName);

// On the database route the database takes only the key that it has recorded. A column whose files all
// reached the new key before the database recorded it reads without the key as locked, and DIAGNOSE names
// it, until the change is run again or a writable open is given the new key, which finishes it.
class KeyChangeAhead : public WriteWalkTest {
protected:
    KeyChangeAhead() {
        Build([](QNK_DataBase& database) {
            database.SqlExecute("CREATE TABLE p (id Long INDEXED, s String(20) INDEXED)");
            for (int i = 1; i <= 30; ++i)
                database.SqlExecute("INSERT INTO p VALUES (" + std::to_string(i) + ", 's" +
                                    std::to_string(i) + "')");
        });
    }

    /// Runs `action` on a database of its own, opened with `key` unless it is empty, and closes it; the error
    /// of either.
    template <class Action>
    static ErrorCode InSession(const std::string& path, std::string_view key, Action&& action) {
        QNK_DataBase& database = QNK_NewDataBase();
        ErrorCode code = ErrorOf([&] {
            if (!key.empty())
                database.SetEncryption(MakeKey(key));
            database.Open(path);
            action(database);
        });
        const ErrorCode closing = ErrorOf([&] { database.Close(); });
        QNK_DeleteDataBase(database);
        return code != ErrorCode::kNoError ? code : closing;
    }

    static KRT_BaseField& Id(QNK_DataBase& database) {
        return *database.GetStored().FindUserTable("p")->GetFields().Get(1);
    }
};

TEST_F(KeyChangeAhead, AColumnAheadOfTheDatabaseWaitsForTheChangeToBeFinished) {
    const TempDir work;
    const std::string copy = work.Path("copy");
    const std::string path = copy + "/test";
    const auto change = [](QNK_DataBase& database) { database.ChangeEncryption(MakeKey(""), MakeKey(kKey)); };
    uint64_t ahead = 0;
    for (uint64_t n = 1; ahead == 0; ++n) {
        std::filesystem::remove_all(copy);
        std::filesystem::copy(templateDir.Path(), copy);
        const ErrorCode cut = InSession(path, "", [&](QNK_DataBase& database) {
            platform::FailNthWrite(n, true);
            change(database);
        });
        platform::FailNthWrite(0);
        ASSERT_NE(cut, ErrorCode::kNoError) << "no write left the column ahead of the database";
        InSession(path, "", [&](QNK_DataBase& database) {
            const std::optional<KeyChangeMark> mark = Id(database).GetKeyChange();
            if (mark && mark->GetSide() == KeyChangeMark::Side::kNew)
                ahead = n;
        });
    }
    SCOPED_TRACE("cut at write " + std::to_string(ahead));
    EXPECT_EQ(InSession(path, "",
                        [](QNK_DataBase& database) {
                            database.GetStored().FindUserTable("p")->GoTo(1);
                            Id(database).GetValueAsString();
                        }),
              ErrorCode::kWrongEncryptionKey);
    std::string report;
    InSession(path, "", [&](QNK_DataBase& database) { database.GetStored().Diagnose(report, true); });
    EXPECT_THAT(report, testing::HasSubstr("A key change was cut short"));

    const std::string opened = work.Path("opened");
    std::filesystem::copy(copy, opened);
    const auto readId = [](std::optional<std::string>& id) {
        return [&id](QNK_DataBase& database) {
            database.GetStored().FindUserTable("p")->GoTo(1);
            id = Id(database).GetValueAsString();
        };
    };
    EXPECT_EQ(InSession(path, "", change), ErrorCode::kNoError);
    std::optional<std::string> id;
    EXPECT_EQ(InSession(path, kKey, readId(id)), ErrorCode::kNoError);
    EXPECT_EQ(id, "1");
    // The open given the new key finishes the change itself.
    id.reset();
    EXPECT_EQ(InSession(opened + "/test", kKey, readId(id)), ErrorCode::kNoError);
    EXPECT_EQ(id, "1");
}

// A key change cut short at any write, from no key or from the table's own: the writable open that is given
// the old key and then the new one finishes the change, and every value reads under the new key, in that
// session and the next.
class KeyChangeFinishedAtOpen : public WriteWalkTest,
                                public testing::WithParamInterface<std::tuple<KeyRoute, std::string_view>> {
protected:
    static constexpr int kRecords = 30;
    static constexpr std::string_view kNewKey = "k2";

    KeyRoute Route() const { return std::get<0>(GetParam()); }
    std::string_view OldKey() const { return std::get<1>(GetParam()); }

    KeyChangeFinishedAtOpen() {
        Build([&](QNK_DataBase& database) {
            database.SqlExecute("CREATE TABLE p (id Long INDEXED, s String(20) INDEXED, x Text)");
            for (int i = 1; i <= kRecords; ++i) {
                const std::string n = std::to_string(i);
                database.SqlExecute("INSERT INTO p VALUES (" + n + ", 's" + n + "', 'x" + n + "')");
            }
            if (!OldKey().empty())
                database.FindBaseObject("p")->ChangeEncryption(MakeKey(""), MakeKey(OldKey()));
        });
    }

    /// The table, given the old key where it has one, and then the new key by the route if `withNew`. Once
    /// the change is done, the old key is refused.
    void OpenWithKeys(QNK_DataBase& database, const std::string& path, bool withNew) const {
        if (Route() == KeyRoute::kDatabase && withNew)
            database.SetEncryption(MakeKey(kNewKey));
        database.Open(path);
        QNK_BaseObject& table = *database.FindBaseObject("p");
        if (!OldKey().empty()) {
            const ErrorCode code = ErrorOf([&] { table.SetEncryption(MakeKey(OldKey())); });
            if (!withNew)
                Require(code == ErrorCode::kNoError, code);
        }
        if (!withNew || Route() == KeyRoute::kDatabase)
            return;
        if (Route() == KeyRoute::kTable)
            table.SetEncryption(MakeKey(kNewKey));
        else
            table.FindField("s")->SetEncryption(MakeKey(kNewKey));
    }

    /// Every value of `p` as "id s x;", or the code that opening or reading gave, and a note of each
    /// column still marked.
    std::string ReadWithKeys(const std::string& path, bool withNew) const {
        std::string text;
        QNK_DataBase& database = QNK_NewDataBase();
        const ErrorCode code = ErrorOf([&] {
            OpenWithKeys(database, path, withNew);
            ENX_BaseObject& table = *database.GetStored().FindUserTable("p");
            for (KRT_BaseField* const field : table.GetFields()) {
                if (field->GetKeyChange())
                    text += field->GetName() + " marked; ";
            }
            table.GetAllRecords().ForEach([&](RecID record) {
                table.GoTo(record);
                for (KRT_BaseField* const field : table.GetFields()) {
                    std::optional<std::string> value;
                    const ErrorCode read = ErrorOf([&] { value = field->GetValueAsString(); });
                    text += read != ErrorCode::kNoError ? "error " + std::to_string(static_cast<int>(read))
                                                        : value.value_or("NULL");
                    text += " ";
                }
                text += ";";
            });
        });
        ErrorOf([&] { database.Close(); });
        QNK_DeleteDataBase(database);
        return code == ErrorCode::kNoError ? text : "error " + std::to_string(static_cast<int>(code));
    }
};

TEST_P(KeyChangeFinishedAtOpen, TheNewKeyReadsEveryValueAfterACutAtAnyWrite) {
    std::string whole;
    for (int i = 1; i <= kRecords; ++i)
        whole += std::to_string(i) + " s" + std::to_string(i) + " x" + std::to_string(i) + " ;";
    const TempDir work;
    const std::string copy = work.Path("copy");
    const std::string path = copy + "/test";
    for (uint64_t n = 1;; ++n) {
        std::filesystem::remove_all(copy);
        std::filesystem::copy(templateDir.Path(), copy);
        QNK_DataBase& database = QNK_NewDataBase();
        const ErrorCode cut = ErrorOf([&] {
            database.Open(path);
            QNK_BaseObject& table = *database.FindBaseObject("p");
            if (!OldKey().empty())
                table.SetEncryption(MakeKey(OldKey()));
            platform::FailNthWrite(n, true);
            switch (Route()) {
                case KeyRoute::kDatabase: return database.ChangeEncryption(MakeKey(""), MakeKey(kNewKey));
                case KeyRoute::kTable: return table.ChangeEncryption(MakeKey(OldKey()), MakeKey(kNewKey));
                case KeyRoute::kField:
                    return table.FindField("s")->ChangeEncryption(MakeKey(OldKey()), MakeKey(kNewKey));
            }
        });
        ErrorOf([&] { database.Close(); });
        QNK_DeleteDataBase(database);
        platform::FailNthWrite(0);
        if (cut == ErrorCode::kNoError)
            break;
        SCOPED_TRACE("cut at write " + std::to_string(n));
        // Cut before it took effect, the change is not there to finish: the new key is refused, and the old
        // one reads every value.
        const std::string first = ReadWithKeys(path, true);
        if (first == "error " + std::to_string(static_cast<int>(ErrorCode::kWrongEncryptionKey))) {
            ASSERT_EQ(ReadWithKeys(path, false), whole);
            continue;
        }
        ASSERT_EQ(first, whole);
        ASSERT_EQ(ReadWithKeys(path, true), whole);
    }
}

// The database's own key is given before the open, and only one: a change from another key waits for the
// change to be run again.
INSTANTIATE_TEST_SUITE_P(FromNoKey, KeyChangeFinishedAtOpen,
                         testing::Combine(EveryKeyRoute(), testing::Values("")),
                         [](const testing::TestParamInfo<std::tuple<KeyRoute, std::string_view>>& info) {
                             return KeyRouteName({std::get<0>(info.param), 0});
                         });

INSTANTIATE_TEST_SUITE_P(FromTheTablesKey, KeyChangeFinishedAtOpen,
                         testing::Combine(testing::Values(KeyRoute::kTable, KeyRoute::kField),
                                          testing::Values("k")),
                         [](const testing::TestParamInfo<std::tuple<KeyRoute, std::string_view>>& info) {
                             return KeyRouteName({std::get<0>(info.param), 0});
                         });

}  // namespace
}  // namespace quenlo
