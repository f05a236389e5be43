/*
 * Stores one row, reopens the database read-only and tries to change settings, key and text.
 * Flags, language and value must stay as they were, a search must still find record 1, and the
 * files must end up byte for byte the same.
 */
#include "core/text/language.h"
#include "fields/blob/text_field.h"
#include "fields/string/string_field.h"
#include "platform/file.h"
#include "support/test_database.h"

namespace quenlo {
namespace {

using ReadOnlyFieldTest = TestDatabase;

TEST_F(ReadOnlyFieldTest, NoSettingOrValueChangesButASearchWorks) {
    AddRow(AddTable("t", {{"s", FieldType::kVarChar, FieldFlag::kNullable}, {"x", FieldType::kText}}),
           {"abc", "text"});
    ReopenReadOnly();
    // Taken after the reopening, so that a difference can come only from what is tried below.
    const std::string before = ReadAllFiles();
    auto& string = static_cast<BF_STRING&>(Field("t", "s"));
    auto& text = static_cast<BF_TEXT&>(Field("t", "x"));
    ASSERT_TRUE(Table("t").GoTo(1));

    string.SetName("other", true);
    string.SetMaxLength(1, true);
    string.SetLanguageByName("English", true);
    string.SetFlags(FieldFlag::kUnique, true);
    string.ClearFlags(FieldFlag::kNullable, true);
    // A key change says that it could not encipher anything.
    EXPECT_EQ(ErrorOf([&] { string.ChangeEncryptionKey(nullptr, MakeKey("key")); }),
              ErrorCode{platform::kAccessDenied});
    text.SetFlags(FieldFlag::kCompressed, true);
    text.WriteData(AsBytes("more"), 4);
    text.Truncate(1);

    EXPECT_EQ(Field("t", "s").GetFlags(), FieldFlag::kStored | FieldFlag::kNullable);
    EXPECT_EQ(&string.GetLanguage(), &KRT_GetDefaultLanguage());
    EXPECT_EQ(text.ReadAll(), "text");
    EXPECT_EQ(Members(string.FindValue("abc")), std::vector<RecID>{1});
    // The files are compared after the close, so that a write held back until then would show too.
    Db().Close();
    EXPECT_TRUE(ReadAllFiles() == before);
}

}  // namespace
}  // namespace quenlo
