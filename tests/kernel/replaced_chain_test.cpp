// The chains that updates give up: they come back to later values, so that a long run of updates keeps the
// BLOB file the size of what its records hold.

#include <string>

#include <gtest/gtest.h>

#include "fields/blob/blob_field.h"
#include "fields/blob/blob_file.h"
#include "kernel/cursor/cursor.h"
#include "kernel/fields/field.h"
#include "kernel/kernel_test.h"
#include "kernel/table/base_object.h"

namespace quenlo {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

class ReplacedChains : public KernelTest {
protected:
    /// The length of the BLOB file of the chained column `name` of `p`.
    uint64_t BlobFileLength(const char* name) {
        QNK_BaseObject& table = *db->FindBaseObject("p");
        return static_cast<BF_BLOB&>(*table.FindField(name)->GetStored()).GetBlobFile()->GetLength();
    }
};

// A host program that updates a record again and again flushes nothing, and the chains that its slots
// named only in the cache are never on the disk for a crash to keep.
TEST_F(ReplacedChains, AHostUpdateLoopKeepsTheBlobFileSmall) {
    db->SqlExecute("CREATE TABLE p (id Long, x Text(256), b BLOB)");
    for (int i = 1; i <= 10; ++i)
        db->SqlExecute("INSERT INTO p VALUES (" + std::to_string(i) + ", 'x', 'b')");
    QNK_BaseObject& table = *db->FindBaseObject("p");
    for (int k = 0; k < 2000; ++k) {
        table.GoToRecID(1 + k % 10);
        const char c = static_cast<char>('a' + k % 26);
        table.FindField("x")->SetString(std::string(3000, c));
        table.FindField("b")->SetString(std::string(2500, c));
        table.UpdateRecord();
    }
    EXPECT_LT(BlobFileLength("x"), kMiB / 2);
    EXPECT_LT(BlobFileLength("b"), kMiB / 2);
    table.GoToRecID(7);
    EXPECT_EQ(static_cast<BF_BLOB&>(*table.FindField("b")->GetStored()).ReadAll(), std::string(2500, 'u'));

    const std::string path = db->GetName();
    db->Close();
    EXPECT_LT(platform::FileSize(path).value(), kMiB);
    db->Open(path);
    EXPECT_LT(BlobFileLength("x") + BlobFileLength("b"), kMiB);
}

// The old values of a long UPDATE are on the disk, and wait for their slots to be stored; the UPDATE stores
// them on the way rather than let the file take a second copy of every value.
TEST_F(ReplacedChains, AnUpdateOfEveryRecordReusesTheChainsThatItGaveUp) {
    db->SqlExecute("CREATE TABLE p (id Long, x Text(256))");
    for (int i = 1; i <= 400; ++i)
        db->SqlExecute("INSERT INTO p VALUES (" + std::to_string(i) + ", '" + std::string(3000, 'o') + "')");
    db->Flush();
    const uint64_t before = BlobFileLength("x");
    db->SqlExecute("UPDATE p SET x = '" + std::string(3000, 'n') + "'");
    EXPECT_LT(BlobFileLength("x"), before + before / 2);
    EXPECT_EQ(db->SqlSelect("SELECT id FROM p WHERE x = '" + std::string(3000, 'n') + "'")->GetRecordCount(),
              400);
}

}  // namespace
}  // namespace quenlo
