// Every writing operation, after each history that a table can have behind it, with writes failing at every
// position in each way that a disk or a process fails: the database opens, read-only and writable, each
// value reads as it was before or after (or as the session's earlier statements, stored or not, left it),
// the indexes, ORDER BY and UNIQUE keys agree with a scan, later statements succeed, and DIAGNOSE names what
// is left over. One test for each cell, so that they spread over the cores.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/scope_guard.h"
#include "core/crypto/encryption.h"
#include "kernel/cursor/cursor.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/fields/object_ptr.h"
#include "kernel/fields/string_fields.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
#include "objects/table/base_object.h"
#include "platform/file.h"
#include "support/errors.h"
#include "support/temp_dir.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

constexpr int kRecords = 8;
constexpr std::string_view kKey = "k";
constexpr std::string_view kNewKey = "k2";
constexpr int32_t kXML = 2;

/// What the table `p` has been through before the operation.
enum class History : uint8_t {
    kFresh,
    kDroppedBefore,      ///< A column dropped in an earlier session.
    kAddedBefore,        ///< A column added and filled in an earlier session.
    kDeletedInSession,   ///< Records deleted earlier in the operation's session, not flushed.
    kDeleteBetweenAdds,  ///< An INSERT, a DELETE and an INSERT earlier in the session, not flushed.
    kConvertedBefore,    ///< A MaxLength and a type changed in an earlier session.
    kNulls,              ///< NULL in every nullable column of every other record.
    kNoChained,          ///< No Text or BLOB column in the database yet.
    kInherited,          ///< `p` the leaf of root → middle → p, a method field over an inherited column.
    kEncrypted,          ///< `p` under a key of its own.
    /// Another database open in the same cache, with inserts and a delete not flushed, whose writes the
    /// failures meet too.
    kOtherDatabase,
    // A table of more fields than a sub-number's spare bits can name costs thousands of writes a cell: the
    // drop, the change of length and the change of type of such a table are walked in
    // wide_table_walk_test.cpp instead.
};

struct HistoryCase {
    History history;
    const char* name;
};

constexpr HistoryCase kHistories[] = {
    {History::kFresh, "Fresh"},
    {History::kDroppedBefore, "DroppedBefore"},
    {History::kAddedBefore, "AddedBefore"},
    {History::kDeletedInSession, "DeletedInSession"},
    {History::kDeleteBetweenAdds, "DeleteBetweenAdds"},
    {History::kConvertedBefore, "ConvertedBefore"},
    {History::kNulls, "Nulls"},
    {History::kNoChained, "NoTextOrBlob"},
    {History::kInherited, "Inherited"},
    {History::kEncrypted, "Encrypted"},
    {History::kOtherDatabase, "OtherDatabase"},
};

/// What an operation needs of the fixture, so that the cells without it are left out.
enum Need : uint8_t {
    kChained = 1,  ///< The Text `x` and the BLOB `b`: not in `kNoChained`.
    kParent = 2,   ///< A parent level: only in `kInherited`.
    kOwnKey = 4,   ///< Sets a key where there is none: not in `kEncrypted`.
    kOwnId =
        8,  ///< Links by `p.id` as a column of `p`'s own, which a link refuses (613): not in `kInherited`.
};

/// What the operation and the readers after it get: the key of `p`, and files outside the database.
struct Context {
    History history;
    std::string importFile;
    std::string dumpFile;
};

struct Operation {
    const char* name;
    std::function<void(QNK_DataBase&, const Context&)> run;
    uint8_t needs;
    /// Whether it can leave a mark or aside files, which the next open settles.
    bool marks;
};

QNK_BaseObject& Table(QNK_DataBase& database, std::string_view name) {
    QNK_BaseObject* const table = database.FindBaseObject(name);
    Require(table != nullptr, ErrorCode::kBaseObjectNotFound);
    return *table;
}

QNK_Field& Column(QNK_DataBase& database, std::string_view table, std::string_view name) {
    QNK_Field* const field = Table(database, table).FindField(name);
    Require(field != nullptr, ErrorCode::kField);
    return *field;
}

std::function<void(QNK_DataBase&, const Context&)> Sql(std::string statement) {
    return [statement](QNK_DataBase& database, const Context&) { database.SqlExecute(statement); };
}

std::function<void(QNK_DataBase&, const Context&)> SetFlag(const char* table, const char* column,
                                                           FieldFlags flag, bool on) {
    return [=](QNK_DataBase& database, const Context&) {
        QNK_Field& field = Column(database, table, column);
        on ? field.SetFlag(flag) : field.ClearFlag(flag);
    };
}

std::function<void(QNK_DataBase&, const Context&)> ChangeType(const char* column, FieldType type,
                                                              uint32_t size) {
    return [=](QNK_DataBase& database, const Context&) {
        QNK_BaseObject& table = Table(database, "p");
        table.ChangeType(Column(database, "p", column), type, size);
    };
}

std::function<void(QNK_DataBase&, const Context&)> SetMaxLength(const char* column, int32_t length) {
    return [=](QNK_DataBase& database, const Context&) {
        static_cast<LimitedField&>(Column(database, "p", column)).SetMaxLength(length);
    };
}

KeyPtr OldKey(const Context& context) {
    return MakeKey(context.history == History::kEncrypted ? kKey : "");
}

/// Every writing operation of the host members and the statements, each on the fixture's small tables.
const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        // Statements.
        {"CreateTable", Sql("CREATE TABLE r (k Long INDEXED, t VarChar(20))"), 0, false},
        {"CreateTableWithABlob", Sql("CREATE TABLE r (k Long, b BLOB)"), 0, false},
        {"DropTable", Sql("DROP TABLE d"), 0, true},
        {"AddLong", Sql("ALTER TABLE p ADD z Long"), 0, true},
        {"AddIndexed", Sql("ALTER TABLE p ADD z VarChar(20) INDEXED"), 0, true},
        {"AddUnique", Sql("ALTER TABLE q ADD z Long UNIQUE"), 0, true},
        {"AddNotNull", Sql("ALTER TABLE p ADD z Long NOT NULL"), 0, true},
        {"AddWords", Sql("ALTER TABLE p ADD z VarChar(40) WORDS"), 0, true},
        {"AddCompressedText", Sql("ALTER TABLE p ADD z Text(100) COMPRESSED"), 0, true},
        {"AddMethod", Sql("ALTER TABLE p ADD z Long METHOD(n * 2)"), 0, true},
        {"AddReference", Sql("ALTER TABLE c ADD z ObjectPtr REFERENCES p ON DELETE SET NULL"), 0, true},
        {"DropColumn", Sql("ALTER TABLE p DROP e"), 0, true},
        {"DropIndexed", Sql("ALTER TABLE p DROP vb"), 0, true},
        {"DropText", Sql("ALTER TABLE p DROP b"), kChained, true},
        {"Insert", Sql("INSERT INTO p (id, s, v, vb, e, n) VALUES (800, 's800', 'v800', 'vb800', 8000, 80)"),
         0, false},
        {"InsertSelect", Sql("INSERT INTO d (k) SELECT n FROM p"), 0, false},
        {"Update", Sql("UPDATE p SET v = 'updated', n = 99 WHERE id < 4"), 0, false},
        {"UpdateUniqueKey", Sql("UPDATE p SET id = 900 WHERE id = 2"), 0, false},
        {"DeleteCascadeAndSetNull", Sql("DELETE FROM p WHERE id = 2 OR id = 5"), 0, false},
        {"DeleteTheLastRecords", Sql("DELETE FROM p WHERE id > 0"), 0, false},
        {"Reindex", Sql("REINDEX DATABASE"), 0, false},
        {"Compact", Sql("COMPACT"), 0, true},
        {"Defragment", Sql("DEFRAGMENT"), 0, true},
        {"ConvertRdbLink", Sql("CONVERT RDBLINK d.k = p.id INTO d.link"), kOwnId, false},
        // A field's settings.
        {"Rename", [](QNK_DataBase& database, const Context&) { Column(database, "p", "v").SetName("v2"); },
         0, false},
        {"IndexedOn", SetFlag("p", "n", FieldFlag::kIndexed, true), 0, true},
        {"IndexedOff", SetFlag("p", "v", FieldFlag::kIndexed, false), 0, true},
        {"UniqueOn", SetFlag("p", "e", FieldFlag::kUnique, true), 0, true},
        {"ByWordsOn", SetFlag("p", "v", FieldFlag::kByWords, true), 0, true},
        {"NullableOff", SetFlag("p", "n", FieldFlag::kNullable, false), 0, true},
        {"CompressedBlob", SetFlag("p", "b", FieldFlag::kCompressed, true), kChained, true},
        {"CompressedText", SetFlag("p", "x", FieldFlag::kCompressed, true), kChained, true},
        {"MaxLengthLonger", SetMaxLength("s", 30), 0, true},
        {"MaxLengthCut", SetMaxLength("v", 6), 0, true},
        {"LongToDouble", ChangeType("e", FieldType::kDouble, 0), 0, true},
        {"LongToVarChar", ChangeType("n", FieldType::kVarChar, 20), 0, true},
        {"VarCharIndexedToText", ChangeType("v", FieldType::kText, 100), 0, true},
        {"TextToVarChar", ChangeType("x", FieldType::kVarChar, 4000), kChained, true},
        {"Method",
         [](QNK_DataBase& database, const Context&) { Column(database, "p", "m").SetMethod("n * 3"); }, 0,
         true},
        {"FieldKey",
         [](QNK_DataBase& database, const Context& context) {
             Column(database, "p", "s").ChangeEncryption(OldKey(context), MakeKey(kNewKey));
         },
         kOwnKey, true},
        {"Target",
         [](QNK_DataBase& database, const Context&) {
             static_cast<QNK_ObjectPtr&>(Column(database, "d", "link")).SetTarget(&Table(database, "c"));
         },
         0, true},
        // The host's records.
        {"AddRecord",
         [](QNK_DataBase& database, const Context&) {
             QNK_BaseObject& table = Table(database, "p");
             table.SetBlank();
             for (const char* const column : {"id", "s", "v", "vb"})
                 Column(database, "p", column).SetString("801");
             table.AddRecord();
         },
         0, false},
        {"UpdateRecord",
         [](QNK_DataBase& database, const Context&) {
             QNK_BaseObject& table = Table(database, "p");
             Require(table.GoToRecID(2), ErrorCode::kInternal);
             Column(database, "p", "v").SetString("host update");
             Column(database, "p", "n").SetString("77");
             table.UpdateRecord();
         },
         0, false},
        {"DeleteRecord",
         [](QNK_DataBase& database, const Context&) {
             QNK_BaseObject& table = Table(database, "p");
             Require(table.GoToRecID(4), ErrorCode::kInternal);
             table.DeleteRecord();
         },
         0, false},
        {"CursorUpdateAll",
         [](QNK_DataBase& database, const Context&) {
             const auto cursor = database.SqlSelect("SELECT v, n FROM p WHERE id < 5");
             Require(cursor && cursor->FirstRecord(), ErrorCode::kInternal);
             cursor->FindField("v")->SetString("cursor update");
             cursor->UpdateAllRecords();
         },
         0, false},
        {"CursorDeleteAll",
         [](QNK_DataBase& database, const Context&) {
             const auto cursor = database.SqlSelect("SELECT id FROM p WHERE id > 5");
             Require(cursor != nullptr, ErrorCode::kInternal);
             cursor->DeleteAllRecords();
         },
         0, false},
        {"CursorRecordCount",
         [](QNK_DataBase& database, const Context&) {
             const auto cursor = database.SqlSelect("SELECT id FROM p");
             Require(cursor != nullptr, ErrorCode::kInternal);
             cursor->SetRecordCount(2);
         },
         0, false},
        {"ImportText",
         [](QNK_DataBase& database, const Context& context) {
             const auto cursor = database.SqlSelect("SELECT id, s, v, n FROM p");
             Require(cursor != nullptr, ErrorCode::kInternal);
             cursor->ImportText(context.importFile, '\t', '\r', "");
         },
         0, false},
        {"DeleteAllRecords",
         [](QNK_DataBase& database, const Context&) { Table(database, "p").DeleteAllRecords(); }, 0, true},
        {"DeleteAllRecordsOfTheParent",
         [](QNK_DataBase& database, const Context&) { Table(database, "root").DeleteAllRecords(); }, kParent,
         true},
        {"DeleteAllRecordsOfTheMiddle",
         [](QNK_DataBase& database, const Context&) { Table(database, "middle").DeleteAllRecords(); },
         kParent, true},
        {"CreateBaseObject",
         [](QNK_DataBase& database, const Context&) {
             QNK_BaseObject& table = *database.CreateBaseObject("h");
             QNK_Field& field = *table.CreateField("hv", FieldType::kVarChar, {.size = 20});
             field.SetString("host table");
             table.AddRecord();
         },
         0, false},
        {"DeleteBaseObject",
         [](QNK_DataBase& database, const Context&) { database.DeleteBaseObject(&Table(database, "d")); }, 0,
         true},
        {"TableRename", [](QNK_DataBase& database, const Context&) { Table(database, "p").SetName("p2"); }, 0,
         false},
        // Keys and settings.
        {"DatabaseKey",
         [](QNK_DataBase& database, const Context&) {
             database.ChangeEncryption(MakeKey(""), MakeKey(kNewKey));
         },
         kOwnKey, true},
        {"TableKey",
         [](QNK_DataBase& database, const Context& context) {
             Table(database, "p").ChangeEncryption(OldKey(context), MakeKey(kNewKey));
         },
         0, true},
        {"StructureKey",
         [](QNK_DataBase& database, const Context&) {
             database.ChangeStructureEncryption(MakeKey(""), MakeKey(kNewKey));
         },
         kOwnKey, true},
        {"Settings",
         [](QNK_DataBase& database, const Context&) {
             database.SetSchemaVersion(7);
             database.SetDateFormat(DateOrder::kDayMonthYear);
         },
         0, false},
        {"LoadDump",
         [](QNK_DataBase& database, const Context& context) {
             database.LoadDump(context.dumpFile, "f.qdb", kXML);
         },
         0, true},
        {"SortMap",
         [](QNK_DataBase& database, const Context&) {
             const auto cursor = database.SqlSelect("SELECT id FROM p ORDER BY n");
             Require(cursor != nullptr, ErrorCode::kInternal);
         },
         0, false},
        {"InsertAndFlush",
         [](QNK_DataBase& database, const Context&) {
             database.SqlExecute("INSERT INTO p (id, s, v, n) VALUES (802, 's802', 'v802', 82)");
             database.Flush();
         },
         0, false},
    };
    return operations;
}

/// Whether `operation` can run on the fixture of `history`.
bool Applies(const Operation& operation, History history) {
    if ((operation.needs & kChained) && history == History::kNoChained)
        return false;
    if ((operation.needs & kParent) && history != History::kInherited)
        return false;
    if ((operation.needs & kOwnKey) && history == History::kEncrypted)
        return false;
    if ((operation.needs & kOwnId) && history == History::kInherited)
        return false;
    return true;
}

/// The walked failures of a cell.
std::vector<WriteFailure> Failures(const Operation& operation) {
    std::vector<WriteFailure> failures = {WriteFailure::kUntilClose, WriteFailure::kThreeInARow,
                                          WriteFailure::kOnceThenKilled};
    if (operation.marks)
        failures.push_back(WriteFailure::kKilledTwice);
    return failures;
}

struct Cell {
    size_t operation;
    size_t history;
};

std::vector<Cell> Cells() {
    std::vector<Cell> cells;
    for (size_t operation = 0; operation < Operations().size(); ++operation) {
        for (size_t history = 0; history < std::size(kHistories); ++history) {
            if (Applies(Operations()[operation], kHistories[history].history))
                cells.push_back({operation, history});
        }
    }
    return cells;
}

class CrashMatrix : public WriteWalkTest, public testing::WithParamInterface<Cell> {
protected:
    const Operation& Op() const { return Operations()[GetParam().operation]; }
    History Hist() const { return kHistories[GetParam().history].history; }

    void SetUp() override {
        // A failure here is a killed process, never a lost machine: a sync adds nothing but its wait.
        platform::LetSyncsReachTheDisk(false);
        context.history = Hist();
        context.importFile = files.Path("import.txt");
        context.dumpFile = files.Path("d.xml");
        WriteImportFile();
        MakeDump();
        Build([&](QNK_DataBase& database) { Fill(database); });
        if (Hist() == History::kOtherDatabase) {
            BuildOther();
            inspectBeside = [this](const std::string& folder) { JudgeOther(folder); };
        }
        isJudged = true;
        if (Hist() == History::kEncrypted) {
            openToChange = [](QNK_DataBase& database, const std::string& path) {
                database.Open(path);
                Table(database, "p").SetEncryption(MakeKey(kKey));
            };
        }
        openWithKeys = [history = Hist(), name = std::string_view(Op().name)](QNK_DataBase& database,
                                                                              const std::string& path) {
            // The keys that the operation sets, and the table's own of an encrypted history.
            if (name == "DatabaseKey")
                database.SetEncryption(MakeKey(kNewKey));
            if (name == "StructureKey")
                database.SetStructureEncryption(MakeKey(kNewKey));
            database.Open(path);
            QNK_BaseObject* const table = database.FindBaseObject("p");
            if (table && history == History::kEncrypted)
                ErrorOf([&] { table->SetEncryption(MakeKey(kKey)); });
            if (table && name == "TableKey")
                ErrorOf([&] { table->SetEncryption(MakeKey(kNewKey)); });
            if (QNK_Field* const field = table ? table->FindField("s") : nullptr; field && name == "FieldKey")
                ErrorOf([&] { field->SetEncryption(MakeKey(kNewKey)); });
        };
    }

    void TearDown() override { platform::LetSyncsReachTheDisk(true); }

    void WriteImportFile() const {
        std::ofstream file(context.importFile, std::ios::binary);
        for (int i = 1; i <= 6; ++i)
            file << 500 + i << "\ts" << 500 + i << "\t" << (i % 3 == 0 ? std::string(600, 'w') : "w") << i
                 << "\t" << 50 + i << "\r";
    }

    void MakeDump() const {
        QNK_DataBase& source = QNK_NewDataBase();
        source.Create(files.Path("source"), 1024, 4);
        source.SqlExecute("CREATE TABLE d1 (id Long INDEXED, x Text(100), n Long)");
        for (int i = 1; i <= 4; ++i) {
            const std::string n = std::to_string(i);
            source.SqlExecute("INSERT INTO d1 VALUES (" + n + ", '" + LongValue("x" + n, 300) + "', " + n +
                              ")");
        }
        source.Dump(context.dumpFile, kXML);
        source.Close();
        QNK_DeleteDataBase(source);
    }

    /// The columns of `p` after `id`, which in `kInherited` come at three levels.
    void CreateTables(QNK_DataBase& database) const {
        const History history = Hist();
        const bool chained = history != History::kNoChained;
        const std::string x = chained ? ", x Text(100)" : "";
        const std::string b = chained ? ", b BLOB" : "";
        const std::string gone = history == History::kDroppedBefore ? ", gone Long" : "";
        if (history == History::kInherited) {
            database.SqlExecute("CREATE TABLE root (id Long UNIQUE, s String(20) INDEXED)");
            ENX_DataBase& stored = database.GetStored();
            ENX_BaseObject& middle = ENX_BaseObject::Make(
                stored, "middle", Table(database, "root").GetStored(), InheritanceType::kExclusive);
            middle.SaveToCatalogue();
            middle.InitTables();
            ENX_BaseObject& leaf = ENX_BaseObject::Make(stored, "p", &middle, InheritanceType::kExclusive);
            leaf.SaveToCatalogue();
            leaf.InitTables();
            const std::string path = database.GetName();
            database.Close();
            database.Open(path);
            database.SqlExecute("ALTER TABLE middle ADD v VarChar(50) INDEXED");
            database.SqlExecute("ALTER TABLE middle ADD x Text(100)");
            for (const char* const column :
                 {"b BLOB", "vb VarBinary(40) INDEXED", "e Long", "n Long", "m Long METHOD(id + n)"})
                database.SqlExecute(std::string("ALTER TABLE p ADD ") + column);
        } else {
            database.SqlExecute(
                "CREATE TABLE p (id Long UNIQUE, s String(20) INDEXED, v VarChar(50) INDEXED" + x + b + gone +
                ", vb VarBinary(40) INDEXED, e Long, n Long, m Long METHOD(n + 1))");
        }
        database.SqlExecute(
            "CREATE TABLE c (up ObjectPtr REFERENCES p ON DELETE CASCADE, w Long INDEXED, "
            "name VarChar(40))");
        database.SqlExecute(
            "CREATE TABLE d (up ObjectPtr REFERENCES p ON DELETE SET NULL, k Long, link ObjectPtr(p))");
        // Empty, so that a UNIQUE column can be added to it.
        database.SqlExecute("CREATE TABLE q (k Long)");
    }

    void Fill(QNK_DataBase& database) const {
        const History history = Hist();
        CreateTables(database);
        const bool chained = history != History::kNoChained;
        for (int i = 1; i <= kRecords; ++i) {
            const std::string n = std::to_string(i);
            const bool nulls = history == History::kNulls && i % 2 == 0;
            const auto value = [&](const std::string& text) { return nulls ? std::string("NULL") : text; };
            const std::string x = i % 4 == 1 ? LongValue("x" + n, 350) : "x" + n;
            const std::string b = i % 4 == 2 ? LongValue("b" + n, 400) : "b" + n;
            std::string columns = "id, s, v, vb, e, n";
            std::string values = n + ", " + value("'s" + n + "'") + ", " + value("'v" + n + "-zz'") + ", " +
                                 value("'vb" + n + "'") + ", " + value(std::to_string(100 + i)) + ", " +
                                 value(std::to_string(7 * i));
            if (chained) {
                columns += ", x, b";
                values += ", " + value("'" + x + "'") + ", " + value("'" + b + "'");
            }
            if (history == History::kDroppedBefore) {
                columns += ", gone";
                values += ", " + n;
            }
            database.SqlExecute("INSERT INTO p (" + columns + ") VALUES (" + values + ")");
            database.SqlExecute("INSERT INTO c VALUES (" + n + ", " + std::to_string(2 * i) + ", 'child " +
                                n + "')");
            if (i % 2 == 1)
                database.SqlExecute("INSERT INTO d (up, k) VALUES (" + n + ", " + n + ")");
        }
        if (history == History::kInherited) {
            database.SqlExecute("INSERT INTO root VALUES (90, 'root only')");
            database.SqlExecute("INSERT INTO middle (id, s, v) VALUES (91, 'middle only', 'm91')");
        }
        const std::string path = database.GetName();
        const auto reopen = [&] {
            database.Close();
            database.Open(path);
        };
        switch (history) {
            case History::kDroppedBefore:
                reopen();
                database.SqlExecute("ALTER TABLE p DROP gone");
                break;
            case History::kAddedBefore:
                reopen();
                database.SqlExecute("ALTER TABLE p ADD a VarChar(20) INDEXED");
                database.SqlExecute("UPDATE p SET a = 'added'");
                break;
            case History::kConvertedBefore:
                reopen();
                static_cast<LimitedField&>(Column(database, "p", "s")).SetMaxLength(24);
                Table(database, "p").ChangeType(Column(database, "p", "e"), FieldType::kLLong, 0);
                break;
            case History::kEncrypted:
                Table(database, "p").ChangeEncryption(MakeKey(""), MakeKey(kKey));
                break;
            default: break;
        }
    }

    /// The database beside `test` of `kOtherDatabase`: `o (k Long INDEXED, t VarChar(20))`, whose record k
    /// has t = "o<k>".
    void BuildOther() const {
        QNK_DataBase& other = QNK_NewDataBase();
        other.Create(templateDir.Path(kOther), 1024, 4);
        other.SqlExecute("CREATE TABLE o (k Long INDEXED, t VarChar(20))");
        for (int k = 1; k <= kOtherRecords; ++k)
            other.SqlExecute("INSERT INTO o VALUES (" + std::to_string(k) + ", 'o" + std::to_string(k) +
                             "')");
        other.Close();
        QNK_DeleteDataBase(other);
    }

    /// Opens the database beside the one at `path` and makes there the statements that `Before` leaves
    /// unflushed; it stays open in `other` until `CloseOther`.
    void OpenOther(const QNK_DataBase& database) {
        other = &QNK_NewDataBase();
        other->Open((std::filesystem::path(database.GetName()).parent_path() / kOther).string());
        other->SqlExecute("INSERT INTO o VALUES (" + std::to_string(kOtherRecords + 1) + ", 'o" +
                          std::to_string(kOtherRecords + 1) + "')");
        other->SqlExecute("DELETE FROM o WHERE k = 2");
        other->SqlExecute("INSERT INTO o VALUES (" + std::to_string(kOtherRecords + 2) + ", 'o" +
                          std::to_string(kOtherRecords + 2) + "')");
    }

    void CloseOther() {
        if (!other)
            return;
        ErrorOf([&] { other->Close(); });
        QNK_DeleteDataBase(*std::exchange(other, nullptr));
    }

    /// The other database of the copy in `folder` must open, and each of its records read as before its
    /// session's statements or as after them, its index agreeing with a scan; the records that they leave
    /// alone must be there.
    static void JudgeOther(const std::string& folder) {
        QNK_DataBase& reader = QNK_NewDataBase();
        std::string scanned;
        std::string ordered;
        const ErrorCode code = ErrorOf([&] {
            reader.Open(folder + "/" + std::string(kOther));
            const auto read = [&](const std::string& select) {
                const auto cursor = reader.SqlSelect(select);
                Require(cursor != nullptr, ErrorCode::kInternal);
                std::vector<std::string> rows;
                for (bool more = cursor->FirstRecord(); more; more = cursor->NextRecord())
                    rows.push_back(cursor->FindField("k")->GetString() + "=" +
                                   cursor->FindField("t")->GetString());
                std::sort(rows.begin(), rows.end());
                std::string text;
                for (const std::string& row : rows)
                    text += row + " ";
                return text;
            };
            scanned = read("SELECT k, t FROM o");
            ordered = read("SELECT k, t FROM o ORDER BY k");
            reader.Close();
        });
        QNK_DeleteDataBase(reader);
        ASSERT_EQ(code, ErrorCode::kNoError) << "the other database in " << folder;
        EXPECT_EQ(scanned, ordered) << "the other database's index of k";
        for (int k = 1; k <= kOtherRecords + 2; ++k) {
            const std::string row = std::to_string(k) + "=o" + std::to_string(k) + " ";
            const bool isTouched = k == 2 || k > kOtherRecords;
            const bool isThere = scanned.find(row) != std::string::npos;
            EXPECT_TRUE(isTouched || isThere) << "the other database lost record " << k << ": " << scanned;
        }
        std::string rest = scanned;
        for (int k = 1; k <= kOtherRecords + 2; ++k) {
            const std::string row = std::to_string(k) + "=o" + std::to_string(k) + " ";
            if (const size_t at = rest.find(row); at != std::string::npos)
                rest.erase(at, row.size());
        }
        EXPECT_EQ(rest, "") << "the other database reads values that it never held: " << scanned;
    }

    /// The statements of the session before the operation, which the failures meet too.
    static void Before(QNK_DataBase& database, History history) {
        if (history == History::kDeletedInSession)
            database.SqlExecute("DELETE FROM p WHERE id = 3 OR id = 6");
        if (history == History::kDeleteBetweenAdds) {
            database.SqlExecute("INSERT INTO p (id, s, v, n) VALUES (810, 's810', 'v810', 81)");
            database.SqlExecute("DELETE FROM p WHERE id = 3");
            database.SqlExecute("INSERT INTO p (id, s, v, n) VALUES (811, 's811', 'v811', 82)");
        }
    }

    static constexpr std::string_view kOther = "other";
    static constexpr int kOtherRecords = 4;

    Context context;
    TempDir files;
    QNK_DataBase* other = nullptr;
};

/// The share of the product that a build walks. A 64-bit optimised build walks every cell, the failures of
/// two steps (a failed write and a later kill, a kill and a kill of the open after it) after a fresh table;
/// the other builds walk the fresh table, crashed.
bool IsWalked(const Cell& cell, WriteFailure failure) {
    const History history = kHistories[cell.history].history;
#ifdef NDEBUG
    if constexpr (sizeof(void*) >= 8) {
        return failure == WriteFailure::kUntilClose || failure == WriteFailure::kThreeInARow ||
               history == History::kFresh;
    }
#endif
    return history == History::kFresh && failure == WriteFailure::kUntilClose;
}

TEST_P(CrashMatrix, EveryFailureLeavesOneAllowedStateThatEveryReaderAgreesOn) {
    const Operation& operation = Op();
    const History history = Hist();
    const char* const historyName = kHistories[GetParam().history].name;
    const bool session = history == History::kDeletedInSession || history == History::kDeleteBetweenAdds;
    for (const WriteFailure failure : Failures(operation)) {
        if (!IsWalked(GetParam(), failure))
            continue;
        const std::string label = std::string(operation.name) + " after " + historyName;
        const auto run = [&](QNK_DataBase& database) {
            // The other database's Close meets the failures that are left, as a process's end would.
            const ScopeGuard closeOther([&] { CloseOther(); });
            if (history == History::kOtherDatabase)
                OpenOther(database);
            operation.run(database, context);
        };
        const WalkResult result =
            session
                ? WalkSession([&](QNK_DataBase& database) { Before(database, history); }, run, failure, label)
                : Walk(run, failure, Holding::kWhole, label);
        const size_t faults = result.wrongValues.size() + result.unopenable.size() + result.misjudged.size();
        if (faults == 0)
            continue;
        std::string reads = !result.wrongValues.empty() ? result.firstWrongValue
                            : !result.misjudged.empty() ? result.firstMisjudged
                                                        : result.firstUnopenable;
        reads = reads.substr(0, std::min<size_t>(reads.find('\n'), 160));
        ADD_FAILURE() << label << ", " << FailureName(failure) << ", " << reads << ": " << Describe(result);
    }
}

std::string CellName(const testing::TestParamInfo<Cell>& info) {
    return std::string(Operations()[info.param.operation].name) + "_" + kHistories[info.param.history].name;
}

INSTANTIATE_TEST_SUITE_P(Cells, CrashMatrix, testing::ValuesIn(Cells()), CellName);

}  // namespace
}  // namespace quenlo
