// The records of a table, and the making and changing of its fields.

#include "host/fixture.h"

namespace quenlo::standin {
namespace {

// The type codes that CreateField and ChangeType take and that a field's Type returns.
constexpr int kLong = 6, kString = 10, kObjectPtr = 15, kText = 17, kBlob = 21, kVarBinary = 25;

class Tables : public HostFixture {
protected:
    explicit Tables(HostOptions options = {}) : HostFixture(std::move(options)) {}
    ~Tables() override { table = {}; }

    void SetUp() override {
        Create();
        table = db.Call<Object>("CreateBaseObject", "t");
    }

    // Reopen replaces the database object, so the table must be fetched from the new one.
    void ReopenTable() {
        Reopen();
        table = Table("t");
    }

    Object table;
};

TEST_F(Tables, RecordsAreWalkedChangedAndDeleted) {
    const Object n = table.Call<Object>("CreateLongField", "n", "");
    for (const char* value : {"10", "20", "30"})
        Add(table, {value});
    EXPECT_EQ(table.Get<Object>("DataBase"), db);
    // The record added last is the current one, so this steps from record 3 to record 2, which is
    // then deleted.
    EXPECT_TRUE(table.Call<bool>("PrevRecord"));
    EXPECT_TRUE(table.Call<bool>("DeleteRecord"));
    EXPECT_FALSE(table.Call<bool>("GoToRecID", 2));
    EXPECT_TRUE(table.Call<bool>("FirstRecord"));
    EXPECT_TRUE(table.Call<bool>("NextRecord"));
    // Record numbers are not closed up after a deletion: the walk goes from 1 straight to 3.
    EXPECT_EQ(table.Call<int>("GetRecID"), 3);
    n.Set("Value", 31);
    table.Call("UpdateRecord");
    EXPECT_EQ(ErrorOfCall(table, "Flush"), 0);
    EXPECT_EQ(Query("SELECT n FROM t"), (Rows{"10", "31"}));
    // The deleted record still counts as a physical one, although the query returns two rows.
    EXPECT_EQ(table.Get<int>("PhysicalRecordCount"), 3);
    table.Call("DeleteAllRecords");
    EXPECT_EQ(table.Get<int>("RecordCount"), 0);
}

TEST_F(Tables, EachTypedCreatorMakesAFieldOfItsClass) {
    const std::pair<std::string, int> fixedWidth[] = {
        {"Boolean", 2},  {"Byte", 3},   {"Short", 4}, {"UShort", 5}, {"Medium", 22},
        {"UMedium", 23}, {"Long", 6},   {"ULong", 7}, {"LLong", 27}, {"ULLong", 28},
        {"Float", 8},    {"Double", 9}, {"Date", 12}, {"Time", 13},  {"DateTime", 14},
    };
    const auto expectMade = [&](const std::string& type, int code, const auto&... arguments) {
        // The field is named after its type, so the checks below can find it by that name and the
        // VarChar's method can refer to the field "String".
        const Object field = table.Call<Object>("Create" + type + "Field", type, arguments...);
        ASSERT_TRUE(field) << type << ": error " << Error();
        EXPECT_EQ(field.GetClass().name, 'Q' + type);
        EXPECT_EQ(field.Get<int>("Type"), code);
    };
    for (const auto& [type, code] : fixedWidth)
        expectMade(type, code, "");
    expectMade("String", 10, 11, "German", "");
    expectMade("VarChar", 26, 12, "", "concat(String, '!')");
    expectMade("FixedBinary", 24, 13);
    expectMade("VarBinary", 25, 14);
    expectMade("BLOB", 21, 256);
    expectMade("Text", 17, 512, "French", "");
    expectMade("Picture", 19, 1024);
    expectMade("ObjectPtr", 15, table, kRestrict);

    ReopenTable();
    // The 15 fixed-width types and the eight created one by one. Counted after reopening, so they
    // come from the files and not from the objects made above.
    EXPECT_EQ(table.Get<int>("FieldCount"), 23);
    for (const auto& [name, length] :
         {std::pair{"String", 11}, {"VarChar", 12}, {"FixedBinary", 13}, {"VarBinary", 14}})
        EXPECT_EQ(table.Field(name).Get<int>("MaxLength"), length);
    for (const auto& [name, size] : {std::pair{"BLOB", 256}, {"Text", 512}, {"Picture", 1024}})
        EXPECT_EQ(table.Field(name).Get<int>("SegmentSize"), size);
    EXPECT_EQ(table.Field("String").Get<std::string>("Language"), "German");
    EXPECT_EQ(table.Field("Text").Get<std::string>("Language"), "French");
    EXPECT_EQ(table.Field("VarChar").Call<std::string>("GetMethod"), "concat(String, '!')");
    EXPECT_EQ(table.Field("ObjectPtr").Get<int>("DeletionControl"), kRestrict);
}

TEST_F(Tables, EachFormOfCreateFieldPassesItsParameters) {
    const auto create = [&](const auto&... arguments) {
        return table.Call<Object>("CreateField", String(), arguments...);
    };
    // After the type, the parameters are a length or segment size, then a language by number or
    // name, then a method; a pointer takes its target and deletion control instead.
    EXPECT_EQ(create(kVarBinary).Get<int>("MaxLength"), 0);
    EXPECT_EQ(create(kBlob, 300).Get<int>("SegmentSize"), 300);
    EXPECT_EQ(create(kString, 20, 1).Get<std::string>("Language"), "ASCII");
    EXPECT_EQ(create(kText, 300, "German").Get<std::string>("Language"), "German");
    EXPECT_TRUE(create(kLong, 0, 0, "RecID + 1").Get<bool>("IsMethod"));
    EXPECT_EQ(create(kString, 5, "French", "'x'").Get<std::string>("Language"), "French");
    EXPECT_EQ(create(kObjectPtr, table, kCascade).Get<Object>("Target"), table);
    EXPECT_FALSE(create(kObjectPtr, Object(), kCascade).Get<Object>("Target"));

    // A type called with a form that does not suit it gives 1001: a String without a length, or a
    // Long with a target. A code that names no type gives 349.
    EXPECT_EQ(ErrorOfCall(table, "CreateField", "x", kString), 1001);
    EXPECT_EQ(ErrorOfCall(table, "CreateField", "x", kLong, table, kCascade), 1001);
    for (const int noType : {0, 11, 31})
        EXPECT_EQ(ErrorOfCall(table, "CreateField", "x", noType), 349) << noType;
    // One field for each of the eight accepted calls; the refused ones added none.
    EXPECT_EQ(table.Get<int>("FieldCount"), 8);
}

TEST_F(Tables, ChangesToAFieldAreStoredAtOnce) {
    const Object s = table.Call<Object>("CreateVarCharField", "s", 20, "", "");
    const Object m = table.Call<Object>("CreateLongField", "m", "1");
    const Object x = table.Call<Object>("CreateTextField", "x", 256, "", "");
    Add(table, {"two words"});
    // The table is found as "u" after reopening, and the query there uses the new field name as
    // well.
    table.Set("Name", "u");
    s.Set("Name", "renamed");
    s.Set("Unique", true);
    s.Set("Unique", false);
    s.Set("Nullable", true);
    s.Set("IndexByWords", true);
    s.Set("Language", "German");
    m.Call("SetMethod", "RecID * 7");
    x.Set("IndexByWords", true);
    x.Set("Compressed", true);
    x.Set("Language", "French");

    Reopen();
    table = Table("u");
    // Three changes show in this one query: the new name, the index by words, which finds "words"
    // in "two words", and the new method, 1 * 7.
    EXPECT_EQ(Query("SELECT m FROM u WHERE renamed = 'words'"), Rows{"7"});
    EXPECT_TRUE(table.Field(1).Get<bool>("Nullable"));
    EXPECT_FALSE(table.Field(1).Get<bool>("Unique"));
    EXPECT_EQ(table.Field(1).Get<std::string>("Language"), "German");
    EXPECT_TRUE(table.Field(3).Get<bool>("IndexByWords"));
    EXPECT_TRUE(table.Field(3).Get<bool>("Compressed"));
    EXPECT_EQ(table.Field(3).Get<std::string>("Language"), "French");
}

TEST_F(Tables, ChangeTypeGivesANewObjectInTheSamePlace) {
    const Object n = table.Call<Object>("CreateLongField", "n", "");
    const Object blob = table.Call<Object>("CreateBLOBField", "blob", 256);
    Add(table, {"42"});
    const Object text = table.Call<Object>("ChangeType", n, kString, 0);
    // The old object is cut off from the table and reports type 0. Code that still holds it has to
    // switch to the returned one.
    EXPECT_EQ(n.Get<int>("Type"), 0);
    EXPECT_EQ(table.Field(1), text);
    // The length was given as 0, and the new String field gets 20.
    EXPECT_EQ(text.Get<int>("MaxLength"), 20);
    EXPECT_EQ(Query("SELECT n FROM t"), Rows{"42"});
    // A refused change must leave the old object in its place, as the comparison below checks.
    EXPECT_EQ(ErrorOfCall(table, "ChangeType", blob, kString, 0), 300);
    EXPECT_EQ(table.Field(2), blob);
}

TEST_F(Tables, APointerIsFilledFromKeysAndZeroedByANewTarget) {
    const Object key = table.Call<Object>("CreateLongField", "key", "");
    const Object boss = table.Call<Object>("CreateLongField", "boss", "");
    const Object pointer = table.Call<Object>("CreateObjectPtrField", "p", table, kSetNull);
    Add(table, {"50", "60"});
    Add(table, {"60", "60"});
    // Each record's boss is looked up among the keys. Both have 60, the key of record 2, so both
    // pointers become 2, and record 2 points to itself.
    EXPECT_EQ(ErrorOfCall(pointer, "ConvertFromRDB", key, boss), 0);
    EXPECT_EQ(Query("SELECT p FROM t"), (Rows{"2", "2"}));

    const Object other = db.Call<Object>("CreateBaseObject", "other");
    // The control is accepted with 256 added, and 2 alone is read back. The old pointers were
    // record numbers of t and would mean nothing in "other", so none above 0 may remain.
    pointer.Call("SetTarget", other, 256 + kRestrict);
    ReopenTable();
    EXPECT_EQ(table.Field("p").Get<Object>("PointedObject"), Table("other"));
    EXPECT_EQ(table.Field("p").Get<int>("DeletionControl"), kRestrict);
    EXPECT_EQ(Query("SELECT RecID FROM t WHERE p > 0"), Rows{});
}

TEST_F(Tables, ADeletionControlOutsideTheThreeIsRefusedAndStoresNothing) {
    const Object pointer = table.Call<Object>("CreateObjectPtrField", "p", table, kCascade);
    const Object other = db.Call<Object>("CreateBaseObject", "other");
    for (const int control : {3, -1}) {
        EXPECT_EQ(ErrorOfCall(table, "CreateObjectPtrField", "q", table, control), 310);
        EXPECT_EQ(ErrorOfSet(pointer, "DeletionControl", control), 310);
        EXPECT_EQ(ErrorOfCall(pointer, "SetTarget", other, control), 310);
        // The object is kept in a variable while the error is read, since releasing it could clear
        // the error.
        const Object declared = host.New("QObjectPtr", "r", table, control);
        EXPECT_EQ(Error(), 310);
    }
    ReopenTable();
    // Neither "q" nor "r" was stored, and "p" keeps its target and control, so the control is
    // checked before anything is written.
    EXPECT_EQ(table.Get<int>("FieldCount"), 1);
    EXPECT_EQ(table.Field("p").Get<Object>("Target"), table);
    EXPECT_EQ(table.Field("p").Get<int>("DeletionControl"), kCascade);
}

class TablesInDevelopment : public Tables {
protected:
    TablesInDevelopment() : Tables({.inRuntime = false}) {}
};

TEST_F(TablesInDevelopment, TheTargetPropertyMakesNoObjectAndChangesNothing) {
    table.Call("CreateObjectPtrField", "p", db.Call<Object>("CreateBaseObject", "u"), kSetNull);
    ReopenTable();
    const Object pointer = table.Field("p");
    // Has to come before Table("u"): until then there is no object for the target, and with
    // inRuntime off the property does not make one. Once the object exists, the property returns
    // it.
    EXPECT_FALSE(pointer.Get<Object>("Target"));
    const Object target = Table("u");
    // Has no effect in this mode: the target read next is still u, not t.
    pointer.Set("Target", table);
    EXPECT_EQ(pointer.Get<Object>("Target"), target);
}

}  // namespace
}  // namespace quenlo::standin
