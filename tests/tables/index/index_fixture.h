/*
 * Gives tests a table of one indexed column in a temporary folder, with helpers that build key
 * bytes and turn search results into lists of records. Create fixes the column and makes the
 * files, and has to come before anything that uses the table. Reopen goes through Close and sets
 * the table up again from the remembered column, so that a test can see what the index files kept.
 * References from Field and Index hold only until the next Close.
 */
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/io/cache.h"
#include "fields/factory/field_factory.h"
#include "fields/string/string_field.h"
#include "support/bare_database.h"
#include "support/errors.h"
#include "support/temp_dir.h"
#include "tables/index/index_variants.h"
#include "tables/table/indexed_table.h"

namespace quenlo {

using Records = std::vector<RecID>;

// The raw bytes in the machine's own order, as wide as the argument's type: an int32_t gives 4
// bytes, an int64_t 8. The type must therefore match the field.
template <class Number>
std::string NumberKey(Number number) {
    return {reinterpret_cast<const char*>(&number), sizeof number};
}

// Puts the length in one byte in front, so "abc" becomes 4 bytes, the first of them 3. The text
// may have 255 bytes at most.
inline std::string StringKey(const std::string& text) {
    return static_cast<char>(text.size()) + text;
}

inline Records ToRecords(const KRT_ArraySet& set) {
    return {set.begin(), set.end()};
}

inline Records ToRecords(const KRT_BitSet& set) {
    return ToRecords(KRT_ArraySet(set));
}

inline Records ToRecords(FoundRecords set) {
    return ToRecords(std::move(set).ToArraySet());
}

/// A table of one indexed column, on the smallest cache.
class IndexFixture : public testing::Test {
protected:
    struct Column {
        FieldType type = FieldType::kLong;
        FieldFlags flags = 0;
        ByteOrder order = ByteOrder::kLittleEndian;
        const char* key = "";
        const char* language = "ASCII";
    };

    IndexFixture() { KRT_InitCaches(1); }
    ~IndexFixture() override {
        // Members are destroyed only after this body, so the table and database must be closed
        // here, while the caches still exist.
        Close();
        KRT_FreeCaches();
    }

    void Create(const Column& column) {
        Close();
        mColumn = column;
        mDataBase.Create(mDir.Path("db"), 4096, 4, static_cast<uint8_t>(column.order));
        OpenTable();
    }

    /// As a database closes: its files are written back before its tables go, and a failure there is passed
    /// on once they have gone.
    void Close() {
        std::exception_ptr failure;
        if (mTable) {
            try {
                mDataBase.Flush();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        mTable.reset();
        mDataBase.Close();
        if (failure)
            std::rethrow_exception(failure);
    }

    void Reopen() {
        Close();
        mDataBase.Open(mDir.Path("db"));
        OpenTable();
    }

    KRT_BaseField& Field() { return *mField; }
    KRT_SecondaryIndex& Index() { return static_cast<KRT_SecondaryIndex&>(*mField->GetIndex()); }
    std::string IndexPath() const { return VolumePath(mDir.Path("db"), VolumeRole::kIndex); }

    void SetValue(const std::optional<std::string>& key) {
        // Only the address is passed on, without a length, so the key must have the form that the
        // field stores. No key means null.
        if (key)
            Field().SetValue(key->data());
        else
            Field().SetNull();
    }

    RecID Add(const std::optional<std::string>& key) {
        SetValue(key);
        return mTable->AddRecord(true);
    }

    // Both ends are included. `last` must lie below the largest int32_t, or the counter would
    // overflow.
    void AddLongs(int32_t first, int32_t last) {
        for (int32_t value = first; value <= last; ++value)
            Add(NumberKey(value));
    }

    Records AllRecords() { return ToRecords(Index().FindRangeAsArraySet(true, nullptr, nullptr, true)); }

    TempDir mDir;
    BareDataBase mDataBase;
    std::unique_ptr<KRT_IndexedTable> mTable;

private:
    void OpenTable() {
        auto field = KRT_MakeField("value", mColumn.type);
        if (mColumn.type == FieldType::kString)
            field = std::make_unique<BF_STRING>("value", 255);
        if (auto* text = dynamic_cast<BF_STRING*>(field.get()))
            text->SetLanguageByName(mColumn.language, false);
        // The index flag is always added, since Index() relies on there being one.
        field->SetFlags(mColumn.flags | FieldFlag::kIndexed, false);
        // The pointer is taken before the field moves into the table, which owns it from then on.
        mField = field.get();
        mTable = std::make_unique<KRT_IndexedTable>(mDataBase, 7, TableKind::kUser);
        mTable->AddField(std::move(field));
        mField->SetCipher(MakeCipherPair(MakeKey(mColumn.key)));
        mTable->Init();
    }

    Column mColumn;
    KRT_BaseField* mField = nullptr;
};

}  // namespace quenlo
