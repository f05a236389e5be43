#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/fixture.h"

namespace quenlo::standin {

/// A database with the sample table t (id Long UNIQUE, a Long, s String(10)) of two records.
class Statements : public HostFixture {
protected:
    // The diagnose report goes to the current directory.
    Statements() { std::filesystem::current_path(dir.Path()); }
    ~Statements() override { std::filesystem::current_path(mFormerDirectory); }

    void SetUp() override {
        Create();
        Run("CREATE TABLE t (id Long UNIQUE, a Long, s String(10))");
        Run("INSERT INTO t VALUES (1, 10, 'one')");
        Run("insert into T (s, ID) values (two, 2)");
    }

    int Run(const std::string& statement, std::vector<String> binds = {}) {
        const Object array = StringArray(std::move(binds));
        const int count = db.Call<int>("SqlExecute", statement, array);
        EXPECT_EQ(Error(), 0) << statement;
        return count;
    }

    int ErrorOf(const std::string& statement) { return ErrorOfCall(db, "SqlExecute", statement); }

    /// Each statement must give its code and leave the sample table as it was.
    void ExpectHarmless(const std::vector<std::pair<const char*, int>>& cases) {
        for (const auto& [statement, code] : cases) {
            EXPECT_EQ(ErrorOf(statement), code) << statement;
            ASSERT_EQ(Query("SELECT * FROM t"), (Rows{"1|10|one", "2||two"})) << statement;
        }
    }

    std::string Report(const std::string& scope) {
        Run("DIAGNOSE " + scope);
        return ReadWholeFile("diagnose report.txt");
    }

private:
    const std::filesystem::path mFormerDirectory = std::filesystem::current_path();
};

}  // namespace quenlo::standin
