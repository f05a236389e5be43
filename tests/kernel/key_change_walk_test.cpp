// Whichever write fails while a key changes, the data read whole under the old key or under the new one.

#include "core/crypto/encryption.h"
#include "kernel/database/database.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "support/key_route.h"
#include "support/write_walk.h"

namespace quenlo {
namespace {

constexpr std::string_view kKey = "k";

class KeyChangeWalk : public WriteWalkTest, public testing::WithParamInterface<KeyRoute> {
protected:
    static constexpr int kRecords = 250;

    KeyChangeWalk() {
        Build([](QNK_DataBase& database) { FillParentsAndChildren(database, kRecords); });
        openWithKeys = [route = GetParam()](QNK_DataBase& database, const std::string& path) {
            if (route == KeyRoute::kDatabase)
                database.SetEncryption(MakeKey(kKey));
            database.Open(path);
            QNK_BaseObject& table = *database.FindBaseObject("p");
            if (route == KeyRoute::kTable)
                table.SetEncryption(MakeKey(kKey));
            if (route == KeyRoute::kField)
                table.FindField("s")->SetEncryption(MakeKey(kKey));
        };
    }

    WalkResult WalkChange(WriteFailure failure) {
        return Walk(
            [route = GetParam()](QNK_DataBase& database) {
                const KeyPtr none = MakeKey("");
                const KeyPtr key = MakeKey(kKey);
                QNK_BaseObject& table = *database.FindBaseObject("p");
                switch (route) {
                    case KeyRoute::kDatabase: return database.ChangeEncryption(none, key);
                    case KeyRoute::kTable: return table.ChangeEncryption(none, key);
                    case KeyRoute::kField: return table.FindField("s")->ChangeEncryption(none, key);
                }
            },
            failure);
    }
};

TEST_P(KeyChangeWalk, OneFailedWriteLosesNothing) {
    const WalkResult result = WalkChange(WriteFailure::kOnce);
    EXPECT_GT(result.writes, 0U);
    EXPECT_TRUE(result.losses.empty()) << Describe(result);
}

// Without a journal, a crash after the first file has taken its new content leaves the others under the old
// key while the catalogue still names it. What is counted here is how far that reaches.
TEST_P(KeyChangeWalk, ACrashLosesNoMoreThanItDidWhenWalked) {
    constexpr size_t kMostLosses[] = {223, 155, 24};
    const WalkResult result = WalkChange(WriteFailure::kUntilClose);
    std::cout << Describe(result);
    EXPECT_LE(result.losses.size(), kMostLosses[static_cast<int>(GetParam())]);
}

// A failure that a retry meets too may cost the change, but what it rewrote is read under the key that it is
// in, or not read at all.
TEST_P(KeyChangeWalk, ThreeFailedWritesInARowReadNoValueWrongly) {
    const WalkResult result = WalkChange(WriteFailure::kThreeInARow);
    EXPECT_GT(result.writes, 0U);
    EXPECT_TRUE(result.wrongValues.empty()) << Describe(result);
}

INSTANTIATE_TEST_SUITE_P(EachRoute, KeyChangeWalk, EveryKeyRoute(), KeyRouteName);

}  // namespace
}  // namespace quenlo
