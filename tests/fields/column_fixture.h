/*
 * Gives tests a real table with a single column, without the rest of a database. Create() makes
 * the volume, the field and its records; Reopen() closes everything and rebuilds the field from a
 * catalogue kept in memory, so what a test then sees comes from the files and the saved
 * properties. Values go in as texts through Add() and come out through Stored(), with "NULL"
 * standing for no value. The fixture itself acts as the owner that the field asks for its table's
 * name and ciphers.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/start_up.h"
#include "core/text/text_helpers.h"
#include "core/volume/embeded_file.h"
#include "fields/factory/field_factory.h"
#include "support/bare_database.h"
#include "support/errors.h"
#include "support/volume_fixture.h"
#include "tables/table/indexed_table.h"

namespace quenlo {

/// The properties of one column, which outlive the closing of its database.
class OneItemCatalogue final : public FieldCatalogue {
public:
    // Every method ignores the item it is given, since there is just this one.
    static constexpr RecID kItem = 1;

    RecID AddFieldItem(RecID, RecID) override { return kItem; }
    void DeleteItem(RecID) override { mValues.clear(); }
    // A property that was not set reads as an empty string, which the lookup also inserts.
    std::string GetProperty(RecID, FieldProperty id) override { return mValues[id]; }
    std::string GetPropertyText(RecID, FieldProperty id) override { return mValues[id]; }
    void SetProperty(RecID, FieldProperty id, std::string_view value) override { mValues[id] = value; }
    // No text and an empty text are stored alike and cannot be told apart later.
    void SetPropertyText(RecID, FieldProperty id, std::optional<std::string_view> text) override {
        mValues[id] = text.value_or("");
    }
    void DeleteProperty(RecID, FieldProperty id) override { mValues.erase(id); }
    void Flush() override {}

private:
    std::map<FieldProperty, std::string> mValues;
};

/// A table of one column, whose values are given and read as texts.
class ColumnTest : public testing::Test, private FieldOwner {
protected:
    using Texts = std::vector<std::string>;
    using Records = std::vector<RecID>;
    static constexpr const char* kNull = "NULL";

    ColumnTest() { KRT_StartUp(); }
    // The table and database must be gone before the library shuts down, but as members they would
    // be destroyed only after this body.
    ~ColumnTest() override {
        Close();
        KRT_ShutDown();
    }

    // Starts afresh, so a test may call it repeatedly. The properties of the previous column are
    // cleared first, and the new ones are saved before any value is added, because Reopen() builds
    // the field from them alone.
    void Create(FieldType type, FieldFlags flags, const Texts& values, ByteOrder order = kNativeByteOrder) {
        Close();
        mDataBase.catalogue.DeleteItem(OneItemCatalogue::kItem);
        mDataBase.Create(mDir.Path("db"), 4096, 4, static_cast<uint8_t>(order));
        std::unique_ptr<KRT_BaseField> field = KRT_MakeField("f", type);
        field->SetFlags(flags, false);
        OpenTable(std::move(field));
        Field().SaveProperties();
        for (const std::string& value : values)
            Add(value);
    }

    // The table goes first, since it was built on the database. Calling this with nothing open is
    // normal: Create() does so at the start of a test.
    void Close() {
        mTable.reset();
        mDataBase.Close();
    }

    void Reopen() {
        Close();
        mDataBase.Open(mDir.Path("db"));
        OpenTable(KRT_BaseField::CreateFromCatalogue(mDataBase.catalogue, OneItemCatalogue::kItem));
    }

    KRT_BaseField& Field() { return *mTable->GetFields().Get(1); }

    // For "NULL" the blank record is added as it is. Other values are read as XML, which for
    // binary columns means hex such as "41 42"; a Text takes its value literally.
    void Add(const std::string& value) {
        mTable->SetBlank();
        if (value != kNull && Field().GetType() == FieldType::kText)
            Field().SetValueFromText(value);
        else if (value != kNull)
            Field().SetValueFromXML(value);
        mTable->AddRecord(true);
    }

    void Delete(RecID record) {
        ASSERT_TRUE(mTable->GoTo(record));
        mTable->DeleteRecord(false);
    }

    // Reads each record through the copy that Scan() hands out, in the order of the scan.
    Texts Stored() {
        Texts values;
        Field().Scan(mTable->GetExistingRecords(), [&](RecID, KRT_BaseField& copy) {
            values.push_back(copy.IsNull() ? kNull : copy.GetValueAsString().value());
        });
        return values;
    }

    /// The start of the value file, deciphered.
    std::string StoredBytes(uint32_t count) {
        std::string bytes(count, 0);
        Field().GetValueFile()->ReadFrom(0, bytes.data(), count);
        return Hex(bytes);
    }

    // The value may be left out for conditions such as kIsNull that need none.
    Records Where(CompareOperator op, std::string value = {}) {
        return ToRecords(Field().FindByCondition({op, std::move(value)}).value());
    }

    // Two overloads, so that Where() can take a search result in either form.
    static Records ToRecords(const KRT_BitSet& set) {
        const KRT_ArraySet records(set);
        return {records.begin(), records.end()};
    }
    static Records ToRecords(FoundRecords set) {
        const KRT_ArraySet records = std::move(set).ToArraySet();
        return {records.begin(), records.end()};
    }

    bool IsSound() {
        std::string report;
        return Field().Diagnose(report, false);
    }

    struct DataBase : BareDataBase {
        FieldCatalogue* GetFieldCatalogue() override { return &catalogue; }
        OneItemCatalogue catalogue;
    };

    // Members are destroyed from the last to the first, so the directory outlives the caches and
    // the database that use it.
    TempDir mDir;
    ScopedCaches mCaches;
    DataBase mDataBase;
    std::unique_ptr<KRT_IndexedTable> mTable;
    // Null for a table without a key; GetKeyExample() then returns an empty text without asking
    // for an encryptor.
    KeyPtr mTableKey;

private:
    static std::string Hex(std::string_view bytes) {
        std::string text;
        for (const char byte : bytes)
            AppendHex(text, byte);
        return text;
    }

    // The owner is set before the field joins the table, so that it can be asked from then on.
    // Used for new and reopened columns alike.
    void OpenTable(std::unique_ptr<KRT_BaseField> field) {
        mTable = std::make_unique<KRT_IndexedTable>(mDataBase, 1, TableKind::kUser);
        field->SetOwner(this);
        mTable->AddField(std::move(field));
        // As a database's open does, before the files are opened.
        mTable->GetFields().Get(1)->SettleConversion();
        mTable->Init();
    }

    const std::string& GetName() const override { return mName; }
    RecID GetCatalogueItem() const override { return 0; }
    KRT_BaseField* FindField(std::string_view) const override { return nullptr; }
    CipherPair GetCiphers() const override { return MakeCipherPair(mTableKey); }
    std::string GetKeyExample() const override {
        return mTableKey ? GetCiphers().encryptor->GetExample() : "";
    }
    bool IsLocked() const override { return false; }
    std::vector<KRT_BaseField*> FindDependentMethods(const KRT_BaseField&) const override { return {}; }
    void RecompileMethods() override {}

    std::string mName = "t";
};

}  // namespace quenlo
