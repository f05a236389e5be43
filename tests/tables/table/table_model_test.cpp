/*
 * Compares a table with a plain std::map while random operations act on both. Store works out from
 * the map whether a write must succeed or be refused as a duplicate key, and changes the map on
 * success. At intervals, searches through condition trees and a walk over all records must give
 * what the map gives. The test parameter also seeds the random generator, so a failing run can be
 * repeated.
 */
#include <array>
#include <functional>
#include <map>
#include <random>

#include "support/bare_table.h"
#include "support/errors.h"
#include "tables/search/apply_formula.h"

namespace quenlo {
namespace {

using Value = BareTable::Value;

enum Column : size_t { kKey, kNumber, kName, kNote, kColumnCount };
using Row = std::array<Value, kColumnCount>;

const std::vector<BareColumn> kColumns = {
    {"key", FieldType::kLong, FieldFlag::kUnique},
    {"number", FieldType::kShort, FieldFlag::kIndexed | FieldFlag::kNullable},
    {"name", FieldType::kVarChar, FieldFlag::kIndexed | FieldFlag::kNullable},
    {"note", FieldType::kText, FieldFlag::kIndexed},
};

/// Runs random operations on a table and on a map, in the byte order given as the parameter.
class TableModel : public BareTableTest, public testing::WithParamInterface<uint8_t> {
protected:
    uint32_t Below(size_t limit) { return static_cast<uint32_t>(mRandom() % limit); }
    KRT_BaseField& Field(size_t column) { return (*mTable)[kColumns[column].name]; }
    // Needs at least one row, since Below(0) would divide by zero. Step adds a record when the map
    // is empty.
    RecID AnyRecord() { return std::next(mRows.begin(), Below(mRows.size()))->first; }

    // Narrow ranges make equal values and key conflicts frequent: with 300 rows, one new key in
    // five is already taken. The added xs, up to 300 in name and 1800 in note, make lengths vary
    // widely when a value is replaced.
    Value AnyValue(size_t column) {
        if (column == kKey)
            return std::to_string(Below(1500));
        if (Below(5) == 0)
            return std::nullopt;
        if (column == kNumber)
            return std::to_string(Below(12));
        return std::to_string(Below(12)) + std::string(Below(3) * (column == kName ? 150 : 900), 'x');
    }

    Records Where(const std::function<bool(RecID, const Row&)>& holds) const {
        Records records;
        for (const auto& [record, row] : mRows) {
            if (holds(record, row))
                records.push_back(record);
        }
        return records;
    }

    /// Changes some fields of `row`, and stores it as `record` unless its key is another record's.
    void Store(RecID record, Row row, const std::function<void()>& write) {
        for (size_t column = 0; column < kColumnCount; ++column) {
            // A new row comes in without a key, and the key is column 0, so it is set first; from
            // then on each column is changed half the time. A skipped column keeps its old value,
            // or NULL in a new row.
            if (!row[kKey] || Below(2) == 0)
                mTable->Set(kColumns[column].name, row[column] = AnyValue(column));
        }
        const bool isFree = Where([&](RecID other, const Row& held) {
                                return other != record && held[kKey] == row[kKey];
                            }).empty();
        // After a refusal the map stays as it was. A failed ASSERT leaves just this method; the
        // loop in the test then ends through HasFailure.
        ASSERT_EQ(ErrorOf(write), isFree ? ErrorCode::kNoError : ErrorCode::kFieldIsUnique);
        if (isFree) {
            ASSERT_EQ(mTable->GetCurrentRecord(), record);
            mRows[record] = row;
        }
    }

    void Add() {
        // AddRecord is expected to fill the lowest gap: with records 1, 2 and 4, the new one is 3.
        RecID lowestFree = 1;
        while (mRows.contains(lowestFree))
            ++lowestFree;
        mTable->SetBlank();
        Store(lowestFree, {}, [&] { mTable->AddRecord(true); });
    }

    void UpdateInBulk() {
        // Starts at 1 to leave out the key, as one value in several records would break its
        // uniqueness.
        const size_t column = 1 + Below(kColumnCount - 1);
        const Value value = AnyValue(column);
        const uint32_t oneIn = Below(2) == 0 ? 2 : 20;
        KRT_ArraySet records;
        // The loop covers gaps and one number past the end. The bulk update must skip these, as
        // the map does.
        for (RecID record = 1; record <= mTable->GetHighestRecord() + 1; ++record) {
            if (Below(oneIn) != 0)
                continue;
            records.Append(record);
            if (mRows.contains(record))
                mRows[record][column] = value;
        }
        mTable->Set(kColumns[column].name, value);
        KRT_ApplyFormula(Field(column), std::make_unique<KRT_ReplaceFormula>(Field(column)), records).Run();
    }

    void Step() {
        // Adds outnumber deletes, 48 to 25 in a hundred, so the table grows while gaps keep
        // opening.
        const uint32_t choice = mRows.empty() ? 0 : Below(100);
        if (choice < 48)
            return Add();
        const RecID record = AnyRecord();
        ASSERT_TRUE(mTable->GoTo(record));
        if (choice < 70) {
            Store(record, mRows[record], [&] { mTable->UpdateRecord(true); });
        } else if (choice < 95) {
            mTable->DeleteRecord(false);
            mRows.erase(record);
        } else if (choice < 98) {
            UpdateInBulk();
        } else if (choice < 99) {
            mDataBase->Flush();
        } else {
            Reopen();
        }
    }

    ConditionNode Leaf(size_t column, CompareOperator op, std::string value, bool negated = false) {
        return {ConditionNode::Kind::kLeaf, {}, &Field(column), Comparison{op, std::move(value)}, negated};
    }

    void ExpectSelects(const ConditionNode& node, const std::function<bool(const Row&)>& holds) {
        ASSERT_EQ(Members(mTable->Select(node)), Where([&](RecID, const Row& row) { return holds(row); }));
    }

    void CheckSearches() {
        using enum CompareOperator;
        const std::string text = std::to_string(Below(12));
        const auto both = [](ConditionNode::Kind kind, ConditionNode a, ConditionNode b) {
            return ConditionNode{kind, {std::move(a), std::move(b)}, nullptr, {}, false};
        };
        ExpectSelects(both(ConditionNode::Kind::kAnd, Leaf(kKey, kLess, "700"), Leaf(kName, kIsNull, "")),
                      [&](const Row& row) { return std::stoi(*row[kKey]) < 700 && !row[kName]; });
        ExpectSelects(both(ConditionNode::Kind::kOr, Leaf(kNumber, kIsNull, ""), Leaf(kName, kEqual, text)),
                      [&](const Row& row) { return !row[kNumber] || row[kName] == text; });
        // The negated test includes rows whose number is NULL, since an empty optional differs
        // from the text.
        ExpectSelects(Leaf(kNumber, kEqual, text, true),
                      [&](const Row& row) { return row[kNumber] != text; });
        // For the text "1", both forms must also find values that begin with 10 or 11.
        for (const size_t column : {kName, kNote}) {
            const auto begins = [&](const Row& row) { return row[column] && row[column]->starts_with(text); };
            ExpectSelects(Leaf(column, kRegEx, "^" + text), begins);
            ExpectSelects(Leaf(column, kLeft, text), begins);
        }
    }

    void CheckValues() {
        std::map<RecID, Row> stored;
        for (bool more = mTable->First(); more; more = mTable->Next()) {
            for (size_t column = 0; column < kColumnCount; ++column)
                stored[mTable->GetCurrentRecord()][column] = Field(column).GetValueAsString();
        }
        ASSERT_EQ(stored, mRows);
    }

    std::mt19937 mRandom{GetParam()};
    std::map<RecID, Row> mRows;
};

TEST_P(TableModel, ValuesAndSearchesEqualTheModels) {
    CreateDataBase(kDefaultMode, GetParam());
    MakeTable(kColumns);
    for (int step = 1; step <= 2500 && !HasFailure(); ++step) {
        SCOPED_TRACE(step);
        Step();
        if (step % 125 == 0) {
            CheckSearches();
            CheckValues();
        }
    }
    // Indexes built afresh from the stored values must answer like those kept up through all the
    // steps.
    for (const auto& field : mTable->GetFields())
        field->RebuildIndex();
    CheckSearches();
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, TableModel, testing::Values(1, 2));

}  // namespace
}  // namespace quenlo
