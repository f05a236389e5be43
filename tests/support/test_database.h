#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/database/database.h"
#include "objects/table/base_object.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace quenlo {

/// Starts the engine for the life of a test: languages, date format, caches and the formula compiler.
class ScopedEngine {
public:
    explicit ScopedEngine(uint32_t cacheSize = 4 << 20);
    ScopedEngine(const ScopedEngine&) = delete;
    ScopedEngine& operator=(const ScopedEngine&) = delete;
    ~ScopedEngine();
};

/// A column for `TestDatabase::AddTable`. A size of 0 is 20 for the string and binary types.
struct TestColumn {
    std::string name;
    FieldType type;
    FieldFlags flags = 0;
    uint32_t size = 0;
    std::optional<std::string> method = {};
};

/// The values of a record as texts, in the order of the table's fields; nothing is NULL.
using TestRow = std::vector<std::optional<std::string>>;

/// A test with an open, empty database in a folder of its own.
class TestDatabase : public testing::Test {
protected:
    static constexpr uint8_t kAllVolumes = 4;

    TestDatabase() { Create(); }

    /// Starts again with an empty database. Tables and fields found before are gone, here and in `Reopen`.
    void Create(uint8_t mode = kAllVolumes, ByteOrder order = ByteOrder::kLittleEndian);
    /// Closes the database, if it is open, and opens it with these keys.
    void Reopen(std::string_view dataKey = {}, std::string_view structureKey = {});
    /// Closes the database, write-protects its files and opens it again.
    void ReopenReadOnly();

    ENX_DataBase& Db() { return mDatabase; }
    /// The location that `Create` and `Open` take.
    std::string Path() const { return mDir.Path("test"); }
    /// The bytes of all files in the folder, one file after the other.
    std::string ReadAllFiles() const;

    ENX_BaseObject& AddTable(std::string_view name, std::initializer_list<TestColumn> columns = {});
    static KRT_BaseField& AddColumn(ENX_BaseObject& table, const TestColumn& column);
    /// An ObjectPtr column.
    static KRT_BaseField& AddPointer(ENX_BaseObject& table, std::string_view name, ENX_BaseObject& target,
                                     DeletionControl control);

    /// Both throw when there is none.
    ENX_BaseObject& Table(std::string_view name);
    KRT_BaseField& Field(std::string_view table, std::string_view name);

    /// Adds a record. `row` has a value for each stored field, or ends early; the rest are NULL.
    static RecID AddRow(ENX_BaseObject& table, const TestRow& row);
    /// The values of all fields in `record`, to which the table moves.
    static TestRow ReadRow(ENX_BaseObject& table, RecID record);
    /// The values of `field` in all records; the table does not move.
    static TestRow ReadColumn(const KRT_BaseField& field);

    TempDir mDir;

private:
    ScopedEngine mEngine;
    ENX_DataBase mDatabase;
};

/// The members of a set, in its own order.
std::vector<RecID> Members(const KRT_Set& records);
std::vector<RecID> Members(FoundRecords records);

}  // namespace quenlo
