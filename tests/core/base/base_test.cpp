/*
 * Exercises the low-level building blocks: strings, the one-based pointer array, errors, failure
 * guards, number storage, search, locking and tasks. The tests build their own objects and share
 * none. Thrown failures are mostly read through ErrorOf, which runs a callable and gives the code
 * it threw, or kNoError when it threw nothing. Groups of exceptions are checked by catching a base
 * type instead.
 */
#include <cmath>
#include <thread>

#include <gmock/gmock.h>

#include "core/base/array.h"
#include "core/base/byte_order.h"
#include "core/base/first_failure.h"
#include "core/base/numeric_cast.h"
#include "core/base/partition_point.h"
#include "core/base/scope_guard.h"
#include "core/base/string.h"
#include "core/base/sync.h"
#include "core/base/task.h"
#include "support/errors.h"

namespace quenlo {
namespace {

TEST(String, TellsNullFromEmpty) {
    KRT_String text;
    EXPECT_EQ(text.Compare(nullptr), 0);
    EXPECT_EQ(text.Compare(""), -1);
    // Assigning from nullptr leaves the text as it was: null stays null here, and "ab" survives it
    // further down.
    EXPECT_EQ(text.Assign(nullptr, 3).Insert("", 0).ToUpper().CString(), nullptr);
    EXPECT_EQ(text.Find("a"), -1);
    EXPECT_EQ(text.Left(2).Compare(nullptr), 1);
    EXPECT_EQ(text.Insert("ab", 4).Assign(nullptr, 1).Compare("ab"), 0);
    // Bytes compare as unsigned: 0xE4 is 228 and follows 'z' at 122, while as a signed char it
    // would be negative and come first.
    EXPECT_GT(KRT_String("\xE4").Compare("z"), 0);
}

TEST(String, EditsWithinItsLength) {
    EXPECT_EQ(KRT_String("abc").Insert("xy", 1).View(), "axybc");
    EXPECT_EQ(KRT_String("abc").Insert("xy", 10).View(), "abcxy");
    EXPECT_EQ(KRT_String("abcde").Remove(1, 2).Remove(5, 1).View(), "ade");
    EXPECT_EQ(KRT_String("abcde", 4).Truncate(9).Right(2).View(), "cd");
    EXPECT_EQ(KRT_String("abcb").Find("b", 2), 3);
    EXPECT_EQ(KRT_String("\xE4z").ToUpper().View(), "\xE4Z");
    EXPECT_EQ(KRT_ConcatString(KRT_String(2, '-'), "x").AppendLong(-5).AppendULong(7).View(), "--x-57");
    EXPECT_EQ(KRT_String().SetULLong(UINT64_MAX).View(), "18446744073709551615");
    EXPECT_EQ(KRT_String().SetDouble(1234567.0).View(), "1.23457e+06");
    // Decoding comes first and joins C3 A9 into the single byte E9; escaping then replaces < and &
    // but leaves the apostrophe.
    EXPECT_EQ(KRT_String("<\xC3\xA9&'").FromUTF8().EscapeXML().View(), "&lt;\xE9&amp;'");
}

TEST(Array, CountsFromOneAndOwnsOnlyWhenAsked) {
    OwningArray<int> owner;
    const int* const two = owner.Append(std::make_unique<int>(2));
    owner.InsertAfter(std::make_unique<int>(1), 0);
    owner.InsertAfter(std::make_unique<int>(3), 9);
    EXPECT_EQ(owner.Get(0), nullptr);
    EXPECT_EQ(owner.Get(4), nullptr);
    EXPECT_EQ(owner.RemoveAt(4), nullptr);
    // The temporary array borrows the pointers: it is destroyed here, yet the elements are still
    // read below.
    EXPECT_EQ(KRT_Array<int>(owner).IndexOf(two), 2U);

    const std::unique_ptr<int> kept = owner.RemoveAt(1);
    EXPECT_EQ(*kept, 1);
    // Indexes start at 1, which leaves 0 free to mean that the pointer is not in the array.
    EXPECT_EQ(owner.IndexOf(kept.get()), 0U);
    EXPECT_THAT(std::vector({*owner.Get(1), *owner.Get(2)}), testing::ElementsAre(2, 3));
}

TEST(Errors, HaveTheirTextsAndGroups) {
    EXPECT_EQ(KRT_FindErrorIndex(ErrorCode{629}), 89U);
    EXPECT_EQ(xENX_ExpectedFieldNotFound().GetErrorString(), "Expected field fot found");
    for (const int32_t code : {311, -39, 38, 2})
        EXPECT_STREQ(xKRT_Exception(ErrorCode{code}).what(), "");
    EXPECT_EQ(xKRT_Exception(ErrorCode::kSyntax, "line 3").GetErrorString(), "line 3");

    // EXPECT_THROW also accepts a class derived from the one named, so these lines pin the
    // inheritance that catching a whole group relies on.
    EXPECT_THROW(throw xKRT_InvPage(), xKRT_SXCorrupted);
    EXPECT_THROW(throw xKRT_WrongEncryptionKey(), xKRT_DataFileError);
    EXPECT_EQ(ErrorOf([] { throw xKRT_InvPage(); }), ErrorCode{372});
    static_assert(!std::is_base_of_v<xKRT_FieldError, xKRT_FailToBuild>);
}

TEST(ScopeGuard, ReportsTheFirstFailure) {
    const auto fail = [] { Throw(ErrorCode::kIndex); };
    EXPECT_EQ(ErrorOf([&] { ScopeGuard guard(fail); }), ErrorCode::kIndex);
    EXPECT_EQ(ErrorOf([&] { ScopeGuard{fail}.Dismiss(); }), ErrorCode::kNoError);
    // The guard fails while kField is already unwinding the stack. A second exception leaving the
    // destructor would end the program, so the guard must swallow its own.
    EXPECT_EQ(ErrorOf([&] {
                  ScopeGuard guard(fail);
                  Throw(ErrorCode::kField);
              }),
              ErrorCode::kField);
}

TEST(FirstFailure, HandsBackEachResultAndKeepsTheFirstFailure) {
    FirstFailure failure;
    const std::string kept = "kept";
    // A failed callable with a result yields nullopt, and a void one yields a bool; the second
    // failure, kField, does not displace kIndex in Rethrow.
    EXPECT_EQ(failure.Run([]() -> std::string_view { Throw(ErrorCode::kIndex); }), std::nullopt);
    EXPECT_EQ(failure.Run([&] { return std::string_view(kept); }), "kept");
    EXPECT_FALSE(failure.Run([] { Throw(ErrorCode::kField); }));
    EXPECT_TRUE(failure.Run([] {}));
    EXPECT_EQ(ErrorOf([&] { failure.Rethrow(); }), ErrorCode::kIndex);

    EXPECT_EQ(IgnoreFailure([]() -> int { Throw(ErrorCode::kIndex); }), std::nullopt);
    EXPECT_EQ(IgnoreFailure([] { return 2; }), 2);
    EXPECT_FALSE(IgnoreFailure([] { Throw(ErrorCode::kField); }));
}

TEST(Numbers, AreStoredInEitherOrderAndNarrowedSafely) {
    uint8_t bytes[4];
    Store(bytes, 1.0F, ByteOrder::kBigEndian);
    EXPECT_THAT(bytes, testing::ElementsAre(0x3F, 0x80, 0, 0));
    // Bytes 3F 80 read low byte first are 0x803F, 32831, which as a signed 16-bit number is 32831
    // - 65536 = -32705.
    EXPECT_EQ(Load<int16_t>(bytes, ByteOrder::kLittleEndian), -32705);

    EXPECT_EQ(SaturatingCast<int32_t>(-2.9), -2);
    // 2^63 is one above INT64_MAX and is clamped to it, while -2^63 below is exactly the lowest
    // int64_t and fits.
    EXPECT_EQ(SaturatingCast<int64_t>(0x1p63), INT64_MAX);
    EXPECT_EQ(SaturatingCast<uint32_t>(-1.0), 0U);
    EXPECT_EQ(SaturatingCast<int32_t>(NAN), 0);
    EXPECT_TRUE(FitsIn<int64_t>(-0x1p63));
}

TEST(PartitionPoint, AnnouncesEachProbeAStepBeforeMakingIt) {
    for (uint32_t count = 0; count <= 70; ++count) {
        for (uint32_t point = 0; point <= count; ++point) {
            std::vector<uint32_t> forThisProbe;
            std::vector<uint32_t> forTheNext;
            uint32_t probes = 0;
            const auto isBefore = [&](uint32_t i) {
                EXPECT_LT(i, count);
                // The first probe has no step before it to announce it.
                if (probes++ != 0) {
                    EXPECT_THAT(forThisProbe, testing::Contains(i)) << count << " " << point;
                }
                // What was announced before this probe becomes the list for the one after it. An
                // index thus has to be announced before the preceding probe is made, which leaves
                // a whole step to fetch it.
                forThisProbe = std::exchange(forTheNext, {});
                return i < point;
            };
            const auto willProbe = [&](uint32_t i) {
                EXPECT_LT(i, count);
                forTheNext.push_back(i);
            };
            EXPECT_EQ(PartitionPoint(count, isBefore, willProbe), point);
            EXPECT_EQ(PartitionPoint(count, [&](uint32_t i) { return i < point; }), point);
        }
    }
}

TEST(Mutex, IsRecursiveAndExcludesOtherThreads) {
    KRT_Mutex mutex;
    {
        const MutexLock outer(mutex);
        const MutexLock inner(mutex);
        std::thread([&] {
            EXPECT_FALSE(mutex.Lock(0));
            EXPECT_EQ(ErrorOf([&] { mutex.Unlock(); }), ErrorCode::kAssertionFail);
        }).join();
    }
    // This thread takes the mutex and ends without unlocking it, so the next Lock must throw
    // instead of waiting for an owner that is gone.
    std::thread([&] { EXPECT_TRUE(mutex.Lock(0)); }).join();
    EXPECT_EQ(ErrorOf([&] { mutex.Lock(); }), ErrorCode::kAssertionFail) << "its owner ended";
}

#ifdef _WIN32
// A Windows thread that cannot keep a handle to itself could not be told from a later thread of its id once
// it ended.
TEST(Mutex, AThreadThatCannotKnowItselfTakesNone) {
    KRT_Mutex mutex;
    platform::FailThreadHandles(true);
    std::thread([&] { EXPECT_EQ(ErrorOf([&] { mutex.Lock(); }), ErrorCode::kAssertionFail); }).join();
    platform::FailThreadHandles(false);
    EXPECT_TRUE(mutex.Lock(0));
    std::thread([&] { EXPECT_FALSE(mutex.Lock(0)); }).join();
}
#endif

TEST(Task, IsDeletedWhenItFails) {
    struct Failing : KRT_Task {
        explicit Failing(std::shared_ptr<int> held) : KRT_Task("Failing"), token(std::move(held)) {}
        void Run() override { throw xKRT_FailToBuild(); }
        std::shared_ptr<int> token;
    };
    const auto token = std::make_shared<int>();
    EXPECT_THROW(KRT_RunTask(std::make_unique<Failing>(token)), xKRT_FailToBuild);
    // The task held a second reference; a count of 1 proves that KRT_RunTask destroyed it although
    // Run threw.
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace quenlo
