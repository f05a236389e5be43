// Random changes to a table, with every query of its index compared to a std::set that the field itself
// orders.

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "fields/base/type_names.h"
#include "tables/index/index_fixture.h"

namespace quenlo {
namespace {

using Entry = std::pair<std::string, RecID>;

// The model is two containers that change together: mKeysOf holds the keys of each live record,
// and mEntries the same pairs in the field's order. Change() alters the table first and the model
// after it, and Check() puts the same questions to the index and to Expected(). A record whose
// value is null stays in mKeysOf without keys, because the entry count of the index includes it.
class IndexModel : public IndexFixture {
protected:
    // Integer division shares the steps among the rounds, so 9000 steps are 1500 changes a round.
    // The model starts empty for each column, since its order is that of the current field.
    void Run(const Column& column, uint32_t steps) {
        Create(column);
        mEntries.clear();
        mKeysOf.clear();
        constexpr uint32_t kRounds = 6;
        for (uint32_t round = 0; round < kRounds && !HasFailure(); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // The table grows for four rounds and then dwindles, so that pages also merge and runs end.
            for (uint32_t step = 0; step < steps / kRounds; ++step)
                Change(round < 4 ? 70 : 0);
            if (round == 1 || round == 4)
                Reopen();
            if (round == 2)
                Index().Rebuild();
            if (round == 3)
                Index().Defragment();
            Check();
        }
        // Empties the table. About a quarter of these steps only update a record, so there are
        // more steps than records.
        while (!mKeysOf.empty())
            Change(0);
        EXPECT_TRUE(Index().IsEmpty());
    }

private:
    uint32_t Below(uint32_t limit) { return static_cast<uint32_t>(mRandom() % limit); }

    // Half of all keys are two values, which so get runs of pages.
    std::string RandomKey() {
        const uint32_t kind = Below(4);
        // Kinds 0 and 1 give the seeds 0 and 77, kind 2 one of 150 small seeds, and kind 3 a full
        // 64-bit number that hardly ever repeats.
        const uint64_t seed = kind < 2 ? kind * 77 : kind == 2 ? Below(150) : mRandom();
        const double special[] = {0.0, -0.0, NAN, -NAN, INFINITY, -INFINITY};
        // Seed 0 becomes a zero of either sign, and seeds 1 to 5 pick the other special values.
        // The rest are cut to 32 bits and divided by 8, so 77 gives 9.625.
        const double real =
            seed < 6 ? special[seed == 0 ? Below(2) : seed] : static_cast<int32_t>(seed) / 8.0;
        switch (Field().GetType()) {
            case FieldType::kFloat: return NumberKey(static_cast<float>(real));
            case FieldType::kDouble: return NumberKey(real);
            case FieldType::kString:
            case FieldType::kVarChar:
            case FieldType::kFixedBinary:
            case FieldType::kVarBinary: return StringKey(TextOf(seed));
            default: return NumberKey(seed).substr(0, Field().GetValueSize());
        }
    }

    // The leading letters give many texts a common beginning, and then one character follows for
    // every six bits of the seed. Seed 77 gives eight times 'a' (77 % 5 * 4), byte 0x80 (77 % 8 is
    // 5) and 'b' (77 / 64 is 1). Seed 0 gives an empty text.
    static std::string TextOf(uint64_t seed) {
        constexpr std::string_view kCharacters = "abAB \x80\xE9\xFF";
        std::string text(seed % 97 == 5 ? 230 : seed % 5 * 4, 'a');
        for (; seed != 0; seed /= 64)
            text += kCharacters[seed % 8];
        return text;
    }

    void Change(uint32_t percentAdds) {
        const bool adds = mKeysOf.empty() || Below(100) < percentAdds;
        RecID record = 0;
        if (!adds) {
            // Takes the first live record at or above a random number, which skips deleted ones:
            // with records 2 and 5 left, a 3 picks 5. The number is below the highest record, so
            // the search does not run off the end while that record is live.
            record = mKeysOf.lower_bound(Below(mTable->GetHighestRecord()))->first;
            ASSERT_TRUE(mTable->GoTo(record));
            if (Below(4) != 0) {
                mTable->DeleteRecord(true);
                ASSERT_TRUE(Index().Exists());
                Forget(record);
                return;
            }
        }
        SetValue(Below(20) != 0 ? std::optional(RandomKey()) : std::nullopt);
        // The field itself derives the keys, so a null value and a value with several words need
        // no case of their own here.
        std::vector<std::string> keys;
        for (const void* key : Field().GetKeys())
            keys.emplace_back(static_cast<const char*>(key), Field().GetKeySize(key));

        const ErrorCode error = ErrorOf([&] {
            if (adds)
                record = mTable->AddRecord(true);
            else
                mTable->UpdateRecord(false);
        });
        // The table would hide a failure of the index by deleting it.
        ASSERT_TRUE(Index().Exists());
        // A refusal is right only if the model already has an equal key. The model then stays as
        // it is, since the table has not taken the change.
        if (error == ErrorCode::kFieldIsUnique && Field().HasFlag(FieldFlag::kUnique) && !keys.empty()) {
            ASSERT_FALSE(Expected(&keys[0], true, &keys[0], true).empty());
            return;
        }
        ASSERT_EQ(error, ErrorCode::kNoError);
        // Drops the old keys of an updated record. For an added one there is nothing to drop.
        Forget(record);
        mKeysOf[record] = keys;
        for (const std::string& key : keys)
            mEntries.emplace(key, record);
    }

    void Forget(RecID record) {
        for (const std::string& key : mKeysOf[record])
            mEntries.erase({key, record});
        mKeysOf.erase(record);
    }

    // Lists the records of a range in order of key and then record number, which is the order of
    // the index. A null bound leaves that side open, and bounds in reverse order give nothing.
    Records Expected(const std::string* left, bool leftInclusive, const std::string* right,
                     bool rightInclusive) {
        Records records;
        // Record numbers break ties, so 0 stands before all entries of the key and UINT32_MAX
        // after them. With entries (5,1), (5,2) and (7,1), an exclusive left bound of 5 starts at
        // (7,1).
        auto entry = left ? mEntries.lower_bound({*left, leftInclusive ? 0 : UINT32_MAX}) : mEntries.begin();
        const Entry end{right ? *right : "", rightInclusive ? UINT32_MAX : 0};
        // Without a right bound, `end` is no real key and must not reach the comparison, so
        // `right` is tested first.
        for (; entry != mEntries.end() && (!right || mEntries.key_comp()(*entry, end)); ++entry)
            records.push_back(entry->second);
        return records;
    }

    void Check() {
        ASSERT_TRUE(Index().Exists());
        EXPECT_EQ(Index().GetEntryCount(), mKeysOf.size());
        // Lookups come first, while most pages are still unread after a reopening.
        for (int i = 0; i < 30; ++i)
            CheckKey(RandomKey());
        for (int i = 0; i < 12; ++i)
            CheckRange(RandomKey(), RandomKey());
        ASSERT_EQ(AllRecords(), Expected(nullptr, true, nullptr, true));
        // A record with several words has several places in mEntries, and so no single rank to
        // compare.
        if (!Field().HasFlag(FieldFlag::kByWords))
            CheckSortMap();
    }

    void CheckKey(const std::string& key) {
        const Records expected = Expected(&key, true, &key, true);
        // A value that no expected count should equal, so that a miss which leaves the count
        // unwritten is noticed.
        uint32_t count = 99;
        EXPECT_EQ(Index().FindKey(key.data(), &count), !expected.empty());
        EXPECT_EQ(count, expected.size());
        KRT_ArraySet found;
        Index().AppendRecordsOf(key.data(), found);
        EXPECT_EQ(ToRecords(found), expected);
        EXPECT_EQ(ToRecords(Index().FindRange(true, key.data(), key.data(), true)), expected);
    }

    void CheckRange(const std::string& leftKey, const std::string& rightKey) {
        // One bound in six is left open on either side.
        const std::string* left = Below(6) != 0 ? &leftKey : nullptr;
        const std::string* right = Below(6) != 0 ? &rightKey : nullptr;
        const bool withLeft = Below(2) != 0;
        const bool withRight = Below(2) != 0;
        const void* from = left ? left->data() : nullptr;
        const void* to = right ? right->data() : nullptr;

        const Records expected = Expected(left, withLeft, right, withRight);
        EXPECT_EQ(ToRecords(Index().FindRangeAsArraySet(withLeft, from, to, withRight)), expected);
        // FindRange() gives each record once and in ascending order, whereas the array set above
        // keeps the order of the keys.
        const std::set<RecID> distinct(expected.begin(), expected.end());
        EXPECT_EQ(ToRecords(Index().FindRange(withLeft, from, to, withRight)),
                  Records(distinct.begin(), distinct.end()));
    }

    void CheckSortMap() {
        if (mKeysOf.empty())
            return;
        SortMap* map = Field().GetSortMap(true);
        uint32_t rank = 1;  // That of NULL.
        const std::string* previous = nullptr;
        for (const Entry& entry : mEntries) {
            // The rank goes up at the first key and wherever the key differs from the one before,
            // so keys 5, 5 and 7 have ranks 2, 2 and 3.
            rank += !previous || Field().CompareValues(previous->data(), entry.first.data()) != 0;
            ASSERT_EQ(map->Read(entry.second), rank);
            previous = &entry.first;
        }
        // Removals leave gaps in the ranks of a map that is kept.
        Field().DropSortMap();
    }

    // A fixed seed, so that a failure can be repeated. Later runs of one test continue the same
    // sequence.
    std::mt19937_64 mRandom{5};
    std::map<RecID, std::vector<std::string>> mKeysOf;
    // The comparison asks the current field each time, so entries must not outlive their column.
    // CompareValues() has to order all keys consistently, NAN included, or the set itself breaks.
    std::set<Entry, std::function<bool(const Entry&, const Entry&)>> mEntries{
        [this](const Entry& a, const Entry& b) {
            const int order = Field().CompareValues(a.first.data(), b.first.data());
            return order != 0 ? order < 0 : a.second < b.second;
        }};
};

constexpr FieldFlags kPlain = FieldFlag::kNullable;
constexpr FieldFlags kUnique = FieldFlag::kNullable | FieldFlag::kUnique;
constexpr ByteOrder kLittle = ByteOrder::kLittleEndian;
constexpr ByteOrder kBig = ByteOrder::kBigEndian;

TEST_F(IndexModel, UniquePages) {
    Run({FieldType::kDouble, kUnique, kLittle}, 9000);
    Run({FieldType::kUMedium, kUnique, kBig, "secret"}, 9000);
}

TEST_F(IndexModel, AdressedPages) {
    Run({FieldType::kByte, kPlain, kLittle, "secret"}, 9000);
    Run({FieldType::kByte, kPlain, kBig}, 9000);
}

TEST_F(IndexModel, CountedPages) {
    Run({FieldType::kLong, kPlain, kLittle}, 9000);
    Run({FieldType::kDouble, kPlain, kBig, "secret"}, 9000);
}

TEST_F(IndexModel, StringPages) {
    Run({FieldType::kString, kPlain, kLittle}, 7000);
    Run({FieldType::kVarChar, kUnique, kBig, "secret"}, 5000);
}

TEST_F(IndexModel, StringPagesOfWordsAndLanguages) {
    Run({FieldType::kVarChar, kPlain | FieldFlag::kByWords, kLittle}, 4000);
    Run({FieldType::kString, kPlain, kBig, "", "French"}, 4000);
}

// These are the types that no test above has run. With 900 steps, each round makes 150 changes.
TEST_F(IndexModel, EveryOtherKeyType) {
    for (FieldType type :
         {FieldType::kShort, FieldType::kUShort, FieldType::kMedium, FieldType::kULong, FieldType::kFloat,
          FieldType::kLLong, FieldType::kULLong, FieldType::kDate, FieldType::kTime, FieldType::kDateTime,
          FieldType::kFixedBinary, FieldType::kVarBinary}) {
        SCOPED_TRACE(static_cast<int>(type));
        // A binary column has an index only when it is unique.
        Run({type, IsBinaryType(type) ? FieldFlags{kPlain | FieldFlag::kUnique} : kPlain, kBig}, 900);
    }
}

}  // namespace
}  // namespace quenlo
