/*
 * Builds one table straight from a list of column descriptions and hands the fixture itself to the
 * fields as their owner, so name lookups go through FindField. Create keeps the descriptions in
 * mColumns; Reopen closes the database and builds the fields from them again, so it needs an
 * earlier Create. Tests then write and read records as texts, in which a fixed word stands for
 * NULL.
 */
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/start_up.h"
#include "core/text/ascii.h"
#include "fields/factory/field_factory.h"
#include "sql/expr/formula.h"
#include "support/bare_database.h"
#include "support/errors.h"
#include "support/volume_fixture.h"
#include "tables/table/indexed_table.h"

namespace quenlo {

/// One record table on the smallest cache, whose values are set and read as texts.
class TableFixture : public testing::Test, public FieldOwner {
protected:
    struct Column {
        const char* name;
        FieldType type;
        // Flags that a test gives replace this default instead of adding to it.
        FieldFlags flags = FieldFlag::kNullable;
        std::string formula = {};
    };

    using Row = std::vector<std::string>;
    static constexpr const char* kNull = "NULL";

    TableFixture() {
        KRT_StartUp();
        InstallFormulaCompiler();
    }
    ~TableFixture() override {
        // Members die only after this body, so without this call the table and database would
        // outlive the engine.
        Close();
        KRT_ShutDown();
    }

    /// Starts again with an empty database.
    void Create(std::vector<Column> columns) {
        Close();
        mColumns = std::move(columns);
        mDataBase.Create(mDir.Path("db"), 4096, 4, static_cast<uint8_t>(ByteOrder::kLittleEndian));
        OpenTable();
    }

    void Reopen() {
        Close();
        mDataBase.Open(mDir.Path("db"));
        OpenTable();
    }

    KRT_BaseField& Field(std::string_view name) { return *FindField(name); }

    /// Gives the values to the stored columns, in their order.
    RecID Add(const Row& row) {
        mTable->SetBlank();
        auto value = row.begin();
        for (const auto& field : mTable->GetFields()) {
            // A column with a formula uses up no value, and a short row leaves the rest blank. The
            // step past the value happens in the comparison, so value[-1] is the one just
            // compared: for {"NULL", "5"} the first column stays blank and the second gets "5".
            if (!field->IsMethod() && value != row.end() && *value++ != kNull)
                field->SetValueFromText(value[-1]);
        }
        return mTable->AddRecord(true);
    }

    static std::string TextOf(KRT_BaseField& field) { return field.GetValueAsString().value_or(kNull); }

    /// What a cursor would show of a column.
    Row Stored(std::string_view name) {
        Row values;
        Field(name).Scan(mTable->GetExistingRecords(),
                         [&](RecID, KRT_BaseField& copy) { values.push_back(TextOf(copy)); });
        return values;
    }

    /// The records that the index of a Long column gives for `value`.
    std::vector<RecID> Find(std::string_view name, int32_t value) {
        // FindValue takes a bare pointer, so the type of the value has to be the column's own.
        const KRT_ArraySet found(Field(name).FindValue(&value));
        return {found.begin(), found.end()};
    }

    KRT_BaseField* FindField(std::string_view name) const override {
        if (mTable) {
            for (const auto& field : mTable->GetFields()) {
                if (EqualsNoCase(field->GetName(), name))
                    return field.get();
            }
        }
        return nullptr;
    }

    // Destruction runs upwards from mTable, so the folder goes last, once the database has let go
    // of its files.
    TempDir mDir;
    ScopedCaches mCaches;
    BareDataBase mDataBase;
    std::unique_ptr<KRT_IndexedTable> mTable;

private:
    void OpenTable() {
        mTable = std::make_unique<KRT_IndexedTable>(mDataBase, 1, TableKind::kUser);
        for (const Column& column : mColumns) {
            std::unique_ptr<KRT_BaseField> field = KRT_MakeField(column.name, column.type);
            if (!column.formula.empty())
                field->SetMethodText(column.formula, false, false);
            field->SetFlags(column.flags, false);
            field->SetOwner(this);
            mTable->AddField(std::move(field), false);
        }
        mTable->Init();
    }

    void Close() {
        // The table works on the database, so it goes first; with no table yet this does nothing.
        mTable.reset();
        mDataBase.Close();
    }

    const std::string& GetName() const override { return mName; }
    RecID GetCatalogueItem() const override { return 0; }
    CipherPair GetCiphers() const override { return {}; }
    std::string GetKeyExample() const override { return {}; }
    bool IsLocked() const override { return false; }
    std::vector<KRT_BaseField*> FindDependentMethods(const KRT_BaseField&) const override { return {}; }
    void RecompileMethods() override {}

    std::string mName = "t";
    std::vector<Column> mColumns;
};

}  // namespace quenlo
