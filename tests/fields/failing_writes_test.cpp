// Whichever write fails while a column is rewritten, no value is lost.

#include <functional>

#include "core/base/scope_guard.h"
#include "fields/blob/blob_field.h"
#include "fields/string/string_field.h"
#include "platform/file.h"
#include "support/test_database.h"

namespace quenlo {
namespace {

using enum FieldType;

class FailingWritesTest : public TestDatabase {
protected:
    static constexpr uint64_t kMostUnreported = 3;

    KRT_BaseField& Column() { return Field("t", "f"); }

    /// Runs `change` on a column of `values`, with its first write failing, then its second, until none does.
    void ExpectValuesToSurvive(FieldType type, const TestRow& values, const std::function<void()>& change) {
        Db().Close();
        const ScopedEngine smallestCache(1);
        const ScopeGuard close([&] { Db().Close(); });
        // A write may fail unreported when a later one stores the same, so one success does not end the
        // series.
        uint64_t failures = 0;
        for (uint64_t failing = 1, successes = 0; successes < kMostUnreported && !HasFailure(); ++failing) {
            SCOPED_TRACE(failing);
            Create();
            ENX_BaseObject& table = AddTable("t", {{"f", type, FieldFlag::kNullable, 1000}, {"b", kBLOB}});
            for (const std::optional<std::string>& value : values)
                AddRow(table, {value});
            Db().Flush();

            // In every other round the disk stays full.
            platform::FailNthWrite(failing, failing % 2 == 0);
            const bool failed = ErrorOf(change) != ErrorCode::kNoError;
            platform::FailNthWrite(0);
            failures += failed ? 1 : 0;
            successes = failed ? 0 : successes + 1;
            EXPECT_TRUE(ReadColumn(Column()) == values);
            Reopen();
            EXPECT_TRUE(ReadColumn(Column()) == values);
        }
        EXPECT_GT(failures, 0U);
    }

    const TestRow mTexts = {"one", std::nullopt, std::string(900, 'x')};
};

TEST_F(FailingWritesTest, InAChangeToText) {
    ExpectValuesToSurvive(kVarChar, mTexts, [&] { Table("t").ChangeFieldType(Column(), kText, 0); });
}

TEST_F(FailingWritesTest, InAChangeFromText) {
    ExpectValuesToSurvive(kText, mTexts, [&] { Table("t").ChangeFieldType(Column(), kString, 950); });
}

TEST_F(FailingWritesTest, InAChangeOfLength) {
    for (const FieldType type : {kString, kVarChar})
        ExpectValuesToSurvive(type, mTexts,
                              [&] { static_cast<BF_STRING&>(Column()).SetMaxLength(950, true); });
}

TEST_F(FailingWritesTest, InAChangeOfCompression) {
    ExpectValuesToSurvive(kText, mTexts, [&] { Column().SetFlags(FieldFlag::kCompressed, true); });
}

TEST_F(FailingWritesTest, InAValueLargerThanTheCache) {
    const std::string large(150'000, 'y');
    ExpectValuesToSurvive(kText, mTexts, [&] {
        auto& blob = static_cast<BF_BLOB&>(Column());
        Table("t").GoTo(1);
        blob.WriteData(AsBytes(large), 3);
        platform::FailNthWrite(0);
        blob.Truncate(3);
    });
}

}  // namespace
}  // namespace quenlo
