#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "support/temp_dir.h"
#include "tools/host/host.h"

namespace quenlo::standin {

/// The loaded library with a running engine and a QDataBase that has no files yet. Every test ends with the
/// check that no host object or string is left.
class HostFixture : public testing::Test {
protected:
    using Rows = std::vector<std::string>;

    // The bits of a field constructor's `inFlags`, and the deletion controls.
    static constexpr int kIndexed = 1, kUnique = 2, kNullable = 4, kByWords = 8, kCompressed = 16;
    static constexpr int kSetNull = 0, kCascade = 1, kRestrict = 2;

    explicit HostFixture(HostOptions options = {}) : host(std::move(options)) {
        host.Call("QuenloInit", 1 << 20);
        db = host.New("QDataBase");
        mErrorReader = db;
    }

    ~HostFixture() override {
        db = mErrorReader = {};
        host.Call("QuenloShutDown");
        EXPECT_EQ(host.Leaks(), "");
    }

    /// The last error. Releasing an object can clear it, so ask before the statement's temporaries die.
    int Error() const { return mErrorReader.Get<int>("ErrNumber"); }

    /// The last error right after a call or an assignment.
    template <class... Arguments>
    int ErrorOfCall(const Object& object, std::string_view method, const Arguments&... arguments) const {
        object.Call(method, arguments...);
        return Error();
    }
    template <class T>
    int ErrorOfSet(const Object& object, std::string_view property, const T& value) const {
        object.Set(property, value);
        return Error();
    }

    /// For the members that keep the last error.
    void ClearError() const { mErrorReader.Get<bool>("Encrypted"); }

    Object File(std::string_view name = "test") const { return FolderItem(dir.Path(name)); }

    void Create() { ASSERT_TRUE(db.Call<bool>("Create", File(), 4, 4096)) << "error " << Error(); }

    /// Closes the files and opens them in a new QDataBase, which has no declarations.
    void Reopen() {
        ASSERT_EQ(ErrorOfCall(db, "Close"), 0);
        db = host.New("QDataBase");
        ASSERT_TRUE(db.Call<bool>("Open", File())) << "error " << Error();
    }

    Object Table(std::string_view name) const { return db.Call<Object>("BaseObject", name); }
    Object Select(std::string_view query) const { return db.Call<Object>("SqlSelect", query); }

    /// Adds a record whose fields, in their order, are parsed from `texts`.
    void Add(const Object& table, const std::vector<std::string>& texts) const {
        table.Call("SetBlank");
        int position = 0;
        for (const std::string& text : texts)
            table.Field(++position).Call("SetString", text);
        EXPECT_EQ(ErrorOfCall(table, "AddRecord"), 0);
    }

    /// The result of a query that must succeed: for each row its values as text, joined by "|".
    Rows Query(std::string_view query) const {
        const Object cursor = Select(query);
        EXPECT_EQ(Error(), 0) << query;
        Rows rows;
        for (bool more = cursor.Call<bool>("FirstRecord"); more; more = cursor.Call<bool>("NextRecord")) {
            std::string& row = rows.emplace_back();
            for (int column = 1; column <= cursor.Get<int>("FieldCount"); ++column)
                row += (column > 1 ? "|" : "") + cursor.Field(column).Call<std::string>("GetString");
        }
        return rows;
    }

    TempDir dir;
    Host host;
    Object db;

private:
    Object mErrorReader;
};

}  // namespace quenlo::standin
