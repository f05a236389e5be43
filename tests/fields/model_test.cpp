// A table with a column of every type is changed at random, and must go on agreeing with a plain model.

#include <map>
#include <random>

#include "core/base/scope_guard.h"
#include "fields/base/type_names.h"
#include "fields/binary/binary_field.h"
#include "fields/blob/blob_field.h"
#include "support/test_database.h"

namespace quenlo {
namespace {

using enum FieldType;

// The test starts with one column of each, and later draws new types from the same list.
constexpr FieldType kTypes[] = {kBoolean,     kByte,      kShort,    kUShort, kMedium,  kUMedium,
                                kLong,        kULong,     kLLong,    kULLong, kFloat,   kDouble,
                                kDate,        kTime,      kDateTime, kString, kVarChar, kText,
                                kFixedBinary, kVarBinary, kBLOB,     kPicture};

/// The bytes of a string, binary or BLOB value, the text of any other, and nothing for NULL.
using Value = std::optional<std::string>;

// Values of these types are compared byte by byte, and all but the BLOB types are cut to the
// column's length.
bool HoldsBytes(FieldType type) {
    return IsStringType(type) || IsBinaryType(type) || IsBlobType(type);
}

// Boolean counts as a number here.
bool IsNumber(FieldType type) {
    return !HoldsBytes(type) && !IsDateType(type);
}

// Gives a value in the form in which the model keeps it. Binary values are taken from the buffer
// with their length, so that NULs and other unprintable bytes are compared as they are.
Value ValueOf(KRT_BaseField& field) {
    if (field.IsNull())
        return std::nullopt;
    if (IsBlobType(field.GetType()))
        return static_cast<BF_BLOB&>(field).ReadAll();
    if (IsBinaryType(field.GetType()))
        return std::string(AsText({field.GetBuffer(), field.GetLength()}));
    return field.GetValueAsString();
}

// The counterpart of ValueOf(): takes a value in the model's form. The binary types need their own
// classes, because there the value is raw bytes and not a text to be parsed.
void Assign(KRT_BaseField& field, const Value& value) {
    if (!value)
        field.SetNull();
    else if (field.GetType() == kFixedBinary)
        static_cast<BF_FixedBinary&>(field).SetBytes(AsBytes(*value));
    else if (field.GetType() == kVarBinary)
        static_cast<BF_VarBinary&>(field).SetBytes(AsBytes(*value));
    else
        field.SetValueFromText(*value);
}

// The model of one column: its settings and the value expected in each record. All columns hold
// the same record numbers. An empty `key` means that the column has none of its own and goes by
// the table's.
struct Column {
    std::string name;
    FieldType type;
    // The model counts on this length for a string or binary column that AddColumnOf() makes
    // without naming one.
    size_t maxLength = 20;
    bool nullable = false;
    std::string key = {};
    std::map<RecID, Value> values = {};

    /// What the column gives back after it was given `value`.
    Value Stored(const Value& value) const {
        // Neither a length nor the nullable flag matters to a BLOB type, so even NULL comes back
        // as it was given.
        if (IsBlobType(type))
            return value;
        if (value)
            return HoldsBytes(type) ? value->substr(0, maxLength) : *value;
        if (nullable)
            return std::nullopt;
        // A column that is not nullable turns NULL into the zero of its type: "0" for a number, an
        // empty string for bytes.
        switch (type) {
            case kDate: return "00/00/0000";
            case kTime: return "00:00:00";
            case kDateTime: return "00/00/0000 00:00:00";
            default: return HoldsBytes(type) ? "" : "0";
        }
    }
};

/// What `value` becomes in a column of type `to`; false when the model does not know. Every number is one
/// that all numeric types hold.
bool Convert(FieldType from, FieldType to, Value& value) {
    // NULL stays NULL here; the caller applies Stored() afterwards, which replaces it if the new
    // column is not nullable.
    if (!value)
        return true;
    const bool isText = IsStringType(from) || from == kText;
    // At most two digits, so that the number fits even the smallest type. An empty string passes
    // as well and becomes 0.
    const bool isDigits = value->size() <= 2 && value->find_first_not_of("0123456789") == std::string::npos;
    if (IsNumber(to) && (IsNumber(from) || (IsStringType(from) && isDigits))) {
        const int number = value->empty() ? 0 : std::stoi(*value);
        // For Boolean any number but 0 becomes 1, so "17" turns into "1".
        value = std::to_string(to == kBoolean ? int{number != 0} : number);
        return true;
    }
    // Numbers, dates and texts have a known string form; binary values, BLOBs and pictures are
    // left to the false case.
    if (IsStringType(to))
        return !HoldsBytes(from) || isText;
    if (IsBinaryType(to))
        return HoldsBytes(from);
    if (IsBlobType(to))
        return !IsBinaryType(from) && (to != kText || isText || !HoldsBytes(from));
    // Only dates and times are left to succeed. A string is accepted if it looks like one made by
    // AnyValue(): "12/17/2002" has 10 characters, "13:45:17" has 8, and both with a space have 19.
    // A date and time cut to 10 characters therefore still converts to a date.
    const size_t length = to == kDateTime ? 19 : to == kDate ? 10 : 8;
    return IsStringType(from) && value->starts_with(to == kTime ? "13:" : "12/") && value->size() == length &&
           IsDateType(to);
}

struct RunSettings {
    uint32_t seed;
    uint8_t mode;
    ByteOrder order;
};

// Each action changes the table and the model side by side, and Check() compares the two. Actions
// draw from one random generator, so adding or reordering a draw changes everything that follows
// it in a run.
class FieldModelTest : public TestDatabase, public testing::WithParamInterface<RunSettings> {
protected:
    // From 0 to bound - 1. The bound must not be 0, so callers check for empty containers or add
    // 1.
    uint32_t Below(size_t bound) { return static_cast<uint32_t>(mRandom() % bound); }
    ENX_BaseObject& T() { return Table("t"); }
    KRT_BaseField& FieldOf(const Column& column) { return Field("t", column.name); }
    Column& AnyColumn() { return mColumns[Below(mColumns.size())]; }

    /// Moves to a random record; 0 when there is none.
    RecID GoToAnyRecord() {
        // The first column can speak for all, since every record has an entry in each. This needs
        // at least one column, which ReplaceColumn() ensures by adding one for each it drops.
        const std::map<RecID, Value>& values = mColumns.front().values;
        const RecID record = values.empty() ? 0 : std::next(values.begin(), Below(values.size()))->first;
        // With an empty table it goes to record 0, which must fail.
        EXPECT_EQ(T().GoTo(record), record != 0);
        return record;
    }

    std::string AnyBytes(FieldType type) {
        const bool isText = IsStringType(type) || type == kText;
        // One value in four may have up to 1499 bytes, enough to span several BLOB blocks; the
        // others have at most 11.
        std::string bytes(Below(Below(4) == 0 ? 1500 : 12), ' ');
        for (char& byte : bytes)
            byte = isText ? "ab \xE9"[Below(4)] : static_cast<char>(Below(256));
        return bytes;
    }

    Value AnyValue(FieldType type) {
        if (Below(6) == 0)
            return std::nullopt;
        // From 10 to 27: always two digits, a valid day and a valid second, and within the range
        // of every numeric type.
        const std::string two = std::to_string(10 + Below(18));
        switch (type) {
            case kBoolean: return std::to_string(Below(2));
            case kDate: return "12/" + two + "/2002";
            case kTime: return "13:45:" + two;
            case kDateTime: return "12/" + two + "/2002 13:45:" + two;
            default: return IsNumber(type) ? two : AnyBytes(type);
        }
    }

    void AddColumnOf(FieldType type) {
        Column column = {"c" + std::to_string(++mColumnsMade), type};
        // BLOB types get a block size between 128 and 427. The name comes from a counter that only
        // rises, so the name of a dropped column is not used again.
        AddColumn(T(), {column.name, type, 0, IsBlobType(type) ? 128 + Below(300) : 0});
        // Records that exist already get what the new column makes of NULL.
        for (const RecID record : Members(T().GetAllRecords()))
            column.values[record] = column.Stored(std::nullopt);
        mColumns.push_back(std::move(column));
    }

    /// Half of the new records start as a copy of another.
    void AddRecord() {
        // With an empty table there is nothing to copy, so the record starts blank and each column
        // is assigned.
        const RecID original = Below(2) == 0 ? GoToAnyRecord() : 0;
        if (original == 0)
            T().ClearRecordBuffer();
        std::vector<Value> row;
        for (Column& column : mColumns) {
            // A kept column is not assigned at all: its value must reach the new record from the
            // buffer that GoToAnyRecord() filled.
            const bool keeps = original != 0 && Below(2) == 0;
            row.push_back(keeps ? column.values[original] : AnyValue(column.type));
            if (!keeps)
                Assign(FieldOf(column), row.back());
        }
        // The record's number is known only now, which is why the row was collected first.
        const RecID record = T().AddRecord();
        for (size_t i = 0; i < row.size(); ++i)
            mColumns[i].values[record] = mColumns[i].Stored(row[i]);
    }

    void EditPieces(BF_BLOB& field, std::string& value) {
        for (uint32_t edits = 1 + Below(3); edits != 0; --edits) {
            const std::string piece = AnyBytes(field.GetType());
            // An empty value can only be resized, because the offset of a write must be at least 1
            // here: a write at 0 would replace the whole value.
            if (value.empty() || Below(3) == 0) {
                // A Text is extended with NULs, which would end its keys.
                value.resize(field.GetType() == kText ? Below(value.size() + 1) : piece.size());
                field.Truncate(static_cast<uint32_t>(value.size()));
            } else {
                // From 1 to the size; the size itself appends. `replace` stops at the end of the
                // old value, so a longer piece extends it.
                const uint32_t offset = 1 + Below(value.size());
                value.replace(offset, piece.size(), piece);
                field.WriteData(AsBytes(piece), offset);
            }
        }
    }

    void UpdateRecord() {
        const RecID record = GoToAnyRecord();
        for (Column& column : mColumns) {
            if (record == 0 || Below(3) != 0)
                continue;
            Value& value = column.values[record];
            // Pieces are edited only in a value that exists; a NULL is assigned as a whole. The
            // reference lets EditPieces() change the model in place.
            if (IsBlobType(column.type) && value && Below(2) == 0) {
                EditPieces(static_cast<BF_BLOB&>(FieldOf(column)), *value);
            } else {
                const Value given = AnyValue(column.type);
                Assign(FieldOf(column), given);
                value = column.Stored(given);
            }
        }
        // Called even when there is no current record or no column was changed.
        T().UpdateRecord();
    }

    void DeleteRecord() {
        const RecID record = GoToAnyRecord();
        EXPECT_EQ(T().DeleteRecord(), record != 0);
        for (Column& column : mColumns)
            column.values.erase(record);
    }

    // Brings the model in line after a change of settings. What is lost stays lost: a NULL that
    // became "0" is still "0" when the column turns nullable again.
    static void Restore(Column& column) {
        for (auto& [record, value] : column.values)
            value = column.Stored(value);
    }

    void ToggleFlag(Column& column) {
        // The nullable flag is listed twice to be drawn twice as often, as it is the one that
        // alters values.
        constexpr FieldFlags kFlags[] = {FieldFlag::kIndexed, FieldFlag::kNullable, FieldFlag::kNullable,
                                         FieldFlag::kByWords, FieldFlag::kCompressed};
        const FieldFlags flag = kFlags[Below(std::size(kFlags))];
        KRT_BaseField& field = FieldOf(column);
        if (field.HasFlag(flag))
            field.ClearFlags(flag, true);
        else
            field.SetFlags(flag, true);
        // Asks the column instead of assuming that the change took place, since not every type
        // accepts each flag.
        column.nullable = field.HasFlag(FieldFlag::kNullable);
        Restore(column);
    }

    void ChangeLength(Column& column) {
        // Only columns with a length of their own pass this cast; for the others the step does
        // nothing.
        auto* const field = dynamic_cast<BF_STRING*>(&FieldOf(column));
        if (!field)
            return;
        // Half of the lengths are at most 30, the rest up to 1200. Longer values are cut, and a
        // later increase does not bring their ends back.
        column.maxLength = 1 + Below(Below(2) == 0 ? 30 : 1200);
        field->SetMaxLength(static_cast<uint16_t>(column.maxLength), true);
        Restore(column);
    }

    void ChangeType(Column& column) {
        // Worked out on a copy, so that giving up halfway leaves the model as it was.
        Column changed = column;
        changed.type = kTypes[Below(std::size(kTypes))];
        if (column.type == kBLOB || changed.type == column.type)
            return;
        for (auto& [record, value] : changed.values) {
            // One value with an unknown result is enough to call off the change before the table
            // is touched. An empty table lets any pair of types through, apart from a change from
            // BLOB.
            if (!Convert(column.type, changed.type, value))
                return;
        }
        const KRT_BaseField* const field = T().ChangeFieldType(FieldOf(column), changed.type, 200);
        // A length of 200 is asked for, but the column decides; values are then cut to what it
        // reports.
        changed.maxLength = field->GetSettings().maxLength;
        // These three types do not take over the nullable flag.
        changed.nullable =
            column.nullable && changed.type != kBoolean && changed.type != kBLOB && changed.type != kPicture;
        Restore(changed);
        column = std::move(changed);
    }

    void ChangeKey(Column& column) {
        const std::string key = Below(2) == 0 ? "" : "key of " + column.name + std::to_string(Below(9));
        // What is stored is enciphered with the column's own key or, without one, with the
        // table's, so that is the old key to name. Half of the changes take the column's own key
        // away.
        FieldOf(column).ChangeEncryptionKey(MakeKey(column.key.empty() ? mTableKey : column.key),
                                            MakeKey(key));
        column.key = key;
    }

    void ChangeTableKey() {
        const std::string key = Below(2) == 0 ? "" : "table " + std::to_string(Below(9));
        // `mTableKey` must keep the old key until the call is done, since the call needs both.
        T().ChangeEncryption(MakeKey(mTableKey), MakeKey(key));
        mTableKey = key;
    }

    /// The columns behind it move down, and their files are renamed.
    void ReplaceColumn() {
        const auto column = mColumns.begin() + Below(mColumns.size());
        T().DropField(FieldOf(*column));
        // Erased only after the drop, which still needs the column's name.
        mColumns.erase(column);
        AddColumnOf(kTypes[Below(std::size(kTypes))]);
    }

    void ReopenWithKeys() {
        Reopen();
        // Keys are not remembered across a reopening. The table's key comes first, then the keys
        // of the columns that have their own.
        if (!mTableKey.empty())
            T().SetEncryption(MakeKey(mTableKey));
        for (const Column& column : mColumns) {
            if (!column.key.empty())
                FieldOf(column).UseEncryptionKey(MakeKey(column.key));
        }
    }

    void CheckValues(const Column& column) {
        KRT_BaseField& field = FieldOf(column);
        std::map<RecID, Value> stored;
        field.Scan(T().GetAllRecords(),
                   [&](RecID record, KRT_BaseField& copy) { stored[record] = ValueOf(copy); });
        // Comparing whole maps also catches records that are missing or that should not be there.
        ASSERT_EQ(stored, column.values);
    }

    /// Searches for NULL, and for the value of one record where that does not make an index.
    void CheckSearches(const Column& column) {
        KRT_BaseField& field = FieldOf(column);
        const auto recordsWith = [&](const Value& wanted) {
            std::vector<RecID> records;
            for (const auto& [record, value] : column.values) {
                // Two values count as equal if their first 255 bytes agree, because a search goes
                // no further: two texts of 300 bytes that differ at byte 280 are both found. If
                // either is NULL, both must be.
                if (value && wanted ? value->substr(0, 255) == wanted->substr(0, 255) : value == wanted)
                    records.push_back(record);
            }
            return records;
        };
        EXPECT_EQ(Members(field.FindNulls()), recordsWith(std::nullopt));
        // An index by words holds single words, so a search for the whole value would not match
        // the model.
        if (column.values.empty() || !field.HasFlag(FieldFlag::kIndexed) ||
            field.HasFlag(FieldFlag::kByWords))
            return;
        const auto& [record, wanted] = *std::next(column.values.begin(), Below(column.values.size()));
        if (!wanted || wanted->empty())
            return;
        // The search value is read into a copy, which leaves the column's own buffer alone.
        const std::unique_ptr<KRT_BaseField> copy = field.MakeCopy();
        copy->ReadRecord(record);
        EXPECT_EQ(Members(copy->FindValue()), recordsWith(wanted));
    }

    void Check() {
        for (const Column& column : mColumns) {
            SCOPED_TRACE(column.name + " " + std::string(KRT_TypeCodeToName(column.type)));
            CheckValues(column);
            CheckSearches(column);
        }
        std::string report;
        EXPECT_TRUE(T().Diagnose(report, true)) << report;
    }

    // Of 20 cases, 6 add or delete a record. While the table grows, three in four of these add;
    // otherwise three in four delete.
    void TakeStep(bool grows) {
        switch (Below(20)) {
            case 0: ReopenWithKeys(); break;
            case 1: ChangeKey(AnyColumn()); break;
            case 2: Below(3) == 0 ? ChangeTableKey() : ReplaceColumn(); break;
            case 3:
            case 4: ChangeLength(AnyColumn()); break;
            case 5:
            case 6:
            case 7: ChangeType(AnyColumn()); break;
            case 8:
            case 9:
            case 10: ToggleFlag(AnyColumn()); break;
            case 11:
            case 12:
            case 13: UpdateRecord(); break;
            default: (Below(4) != 0) == grows ? AddRecord() : DeleteRecord();
        }
    }

    /// Running the tests with --gtest_shuffle and --gtest_repeat tries other seeds.
    std::mt19937 mRandom{GetParam().seed +
                         (GTEST_FLAG_GET(shuffle) ? 3 * testing::UnitTest::GetInstance()->random_seed() : 0)};
    std::vector<Column> mColumns;
    uint32_t mColumnsMade = 0;
    std::string mTableKey;
};

TEST_P(FieldModelTest, EveryColumnKeepsItsValues) {
    Db().Close();
    const ScopedEngine smallestCache(1);
    // Declared after the engine and so run before the engine goes: the database must be closed by
    // then.
    const ScopeGuard close([&] { Db().Close(); });
    Create(GetParam().mode, GetParam().order);
    AddTable("t");
    for (const FieldType type : kTypes)
        AddColumnOf(type);

    // The table fills and runs empty, twice.
    for (int step = 0; step < 1000 && !HasFailure(); ++step) {
        SCOPED_TRACE(step);
        // Of each 500 steps, 220 grow the table and 280 shrink it, which leaves time for it to run
        // empty.
        TakeStep(step % 500 < 220);
        if (step % 5 == 0)
            Check();
    }
    // A last look at what reached the files, with nothing left in memory from the run.
    ReopenWithKeys();
    Check();
}

// A different seed for each volume gives each its own sequence of steps.
INSTANTIATE_TEST_SUITE_P(Volumes, FieldModelTest,
                         testing::Values(RunSettings{1, 1, ByteOrder::kLittleEndian},
                                         RunSettings{2, 1, ByteOrder::kBigEndian},
                                         RunSettings{3, 4, ByteOrder::kBigEndian}));

}  // namespace
}  // namespace quenlo
