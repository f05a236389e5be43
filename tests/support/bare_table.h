/*
 * Gives tests a table that answers its own fields' questions about ownership, and a fixture that
 * holds the engine, the database and that table. The constructor turns each column description
 * into a field, and values then pass in and out as optional texts by field name. The fixture keeps
 * the descriptions so that it can build the same table again over the same files. Making a table
 * or reopening destroys the previous one, so references to it must not be kept.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/ascii.h"
#include "fields/factory/field_factory.h"
#include "support/bare_database.h"
#include "support/temp_dir.h"
#include "tables/table/indexed_table.h"

namespace quenlo {

using Records = std::vector<RecID>;

inline Records Members(const KRT_BitSet& set) {
    Records records;
    set.ForEach([&](RecID record) { records.push_back(record); });
    return records;
}

inline Records Members(const FoundRecords& set) {
    Records records;
    set.ForEach([&](RecID record) { records.push_back(record); });
    return records;
}

struct BareColumn {
    std::string name;
    FieldType type;
    FieldFlags flags = 0;
    // Empty for a stored column, otherwise the formula that computes it.
    std::string method = {};
};

/// An open table of a `BareDataBase` that is its fields' owner too. Values are texts; nothing is NULL.
class BareTable final : public FieldOwner, public KRT_IndexedTable {
public:
    using Value = std::optional<std::string>;

    BareTable(KRT_DataBase& database, const std::vector<BareColumn>& columns, uint32_t id = 1,
              TableKind kind = TableKind::kUser)
        : KRT_IndexedTable(database, id, kind) {
        for (const BareColumn& column : columns) {
            std::unique_ptr<KRT_BaseField> field = KRT_MakeField(column.name, column.type);
            // As the first base, FieldOwner dies after the table base, whose fields point to it.
            field->SetOwner(this);
            if (!column.method.empty())
                field->SetMethodText(column.method, false, false);
            field->SetFlags(column.flags, false);
            AddField(std::move(field), false);
        }
        Init();
    }

    KRT_BaseField& operator[](std::string_view name) const { return *FindField(name); }

    // Clearing first makes an absent value NULL and lets a present one replace what the field
    // held.
    void Set(std::string_view name, const Value& value) {
        (*this)[name].SetNull();
        if (value)
            (*this)[name].SetValueFromText(*value);
    }
    Value Get(std::string_view name) const { return (*this)[name].GetValueAsString(); }

    RecID Add(const std::vector<std::pair<std::string, Value>>& values) {
        SetBlank();
        // Fields not named here stay as SetBlank left them; of two entries for one name the later
        // wins.
        for (const auto& [name, value] : values)
            Set(name, value);
        return AddRecord(true);
    }

    /// The records that meet a search condition on one field.
    Records Find(std::string_view name, std::string_view condition) {
        return Members(FindBySearchText((*this)[name], condition).value());
    }

    // Names match without regard to case, and an unknown one gives null, so operator[] needs a
    // name that exists.
    KRT_BaseField* FindField(std::string_view name) const override {
        for (const auto& field : GetFields()) {
            if (EqualsNoCase(field->GetName(), name))
                return field.get();
        }
        return nullptr;
    }

private:
    const std::string& GetName() const override { return mName; }
    RecID GetCatalogueItem() const override { return 0; }
    CipherPair GetCiphers() const override { return {}; }
    std::string GetKeyExample() const override { return {}; }
    bool IsLocked() const override { return false; }
    std::vector<KRT_BaseField*> FindDependentMethods(const KRT_BaseField& field) const override {
        std::vector<KRT_BaseField*> methods;
        for (const auto& other : GetFields()) {
            // GetMethod is used only once IsMethod holds. With b and m = b + 1, asking for b gives
            // m, while asking for m gives nothing.
            if (other->IsMethod() && other->GetMethod()->UsesField(field))
                methods.push_back(other.get());
        }
        return methods;
    }
    void RecompileMethods() override {}

    std::string mName = "t";
};

/// A running engine with the smallest cache, and a folder for one `BareDataBase`.
class BareTableTest : public testing::Test {
protected:
    BareTableTest();
    ~BareTableTest() override;

    std::string Location() const;
    void CreateDataBase(uint8_t mode = kDefaultMode, uint8_t byteOrder = 0);
    /// Replaces the table by one over the same files, after closing and opening the database.
    BareTable& Reopen();
    /// Creates the database when it is not open.
    BareTable& MakeTable(std::vector<BareColumn> columns);

    TempDir mFolder;
    std::optional<BareDataBase> mDataBase;
    std::vector<BareColumn> mColumns;
    // Declared after the database, so it is destroyed first.
    std::optional<BareTable> mTable;
};

}  // namespace quenlo
